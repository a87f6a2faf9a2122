# No Qt and no PortAudio here: the model links this.
add_library(korvalt_platform_core STATIC
    ${CMAKE_CURRENT_SOURCE_DIR}/ColourTable.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/DialogUnits.cpp
)
