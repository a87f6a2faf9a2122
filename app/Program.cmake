# The Korvalt program: start-up over the user interface.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
include(GNUInstallDirs)

# Start-up, and what it keeps beside the settings: the recent songs, the window's geometry.
add_library(korvalt_app STATIC ${CMAKE_CURRENT_SOURCE_DIR}/Startup.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/RecentSongs.cpp
            ${CMAKE_CURRENT_SOURCE_DIR}/StoredWindowGeometry.cpp)
target_link_libraries(korvalt_app PUBLIC korvalt_ui)

add_executable(korvalt ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(korvalt PRIVATE korvalt_app)

install(TARGETS korvalt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/resources/korvalt.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The song file type (*.zelproj) that the desktop entry opens.
install(FILES ${PROJECT_SOURCE_DIR}/resources/korvalt-mime.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME korvalt.xml)
install(FILES ${PROJECT_SOURCE_DIR}/resources/korvalt.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# What software centres list; its launchable is the desktop entry above.
install(FILES ${PROJECT_SOURCE_DIR}/resources/org.korvalt.Korvalt.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${PROJECT_SOURCE_DIR}/doc/korvalt.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/COPYING ${PROJECT_SOURCE_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
