# The Debian package of what `cmake --install` installs: `cpack -G DEB` in a build folder (or
# `make deb`) writes korvalt_<version>_<arch>.deb there.
set(CPACK_PACKAGE_NAME korvalt)
set(CPACK_PACKAGE_VENDOR "The Korvalt developers")
set(CPACK_PACKAGE_CONTACT "The Korvalt developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pocket multitrack studio")
set(CPACK_PACKAGE_DESCRIPTION
    "Korvalt records takes onto tracks while the song plays back with a metronome click, and \
mixes every unmuted track at its own volume. Songs are XML project files beside a folder of \
WAV takes. korvalt-render mixes a song down into a WAV file from the command line; \
korvalt-latency measures the audio devices' round trip, so that overdubs line up.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/COPYING)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# The libraries the programs link (Qt, PortAudio, expat, the C++ run time) with the versions
# dpkg-shlibdeps finds; libsndfile and libsoxr, for export, import and rate conversion, by name;
# Qt's Wayland platform by name too, since no program links it: Linux phones run Wayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsndfile1, libsoxr0, qt6-wayland")
# PortAudio reaches a PulseAudio or PipeWire desktop through ALSA's default device.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libasound2-plugins | pipewire-alsa")

include(CPack)
