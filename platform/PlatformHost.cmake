# The host's services behind the platform interfaces: the wave drivers (PortAudio, and a
# scripted one for tests), the per-user settings store and the documents folder. Qt Core
# carries the wave drivers' done events to the UI thread and keeps the settings.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
pkg_check_modules(JACK IMPORTED_TARGET jack)

add_library(korvalt_platform STATIC
    ${CMAKE_CURRENT_LIST_DIR}/WaveDoneDelivery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScriptedWaveDriver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ScriptedWaveStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortAudioWaveDriver.cpp
    ${CMAKE_CURRENT_LIST_DIR}/PortAudioWaveStream.cpp
    ${CMAKE_CURRENT_LIST_DIR}/SettingsKey.cpp
    ${CMAKE_CURRENT_LIST_DIR}/DocumentsFolder.cpp
)
target_link_libraries(korvalt_platform
    PUBLIC Qt6::Core korvalt_platform_core
    PRIVATE PkgConfig::PORTAUDIO PkgConfig::ALSA)
# JACK only to quiet its messages while PortAudio probes for a JACK server.
if(JACK_FOUND)
    target_link_libraries(korvalt_platform PRIVATE PkgConfig::JACK)
    target_compile_definitions(korvalt_platform PRIVATE KORVALT_HAVE_JACK=1)
else()
    target_compile_definitions(korvalt_platform PRIVATE KORVALT_HAVE_JACK=0)
endif()
