# The layering check on sources: every #include between our folders points down the layers,
# and Qt and PortAudio headers appear only where their layer may use them. Run at configure
# time (cmake/Layering.cmake) and as a test:
#   cmake -DKORVALT_SOURCE_DIR=<root> -P cmake/CheckIncludes.cmake
#
#   ui -> engine -> device -> model -> audio -> core
#   platform's interfaces from device up; its plain parts (below) from model; platform -> core.
# Also: no ui/ file outside the window framework names a key code.
cmake_minimum_required(VERSION 3.25)
if(NOT KORVALT_SOURCE_DIR)
    message(FATAL_ERROR "usage: cmake -DKORVALT_SOURCE_DIR=<root> -P CheckIncludes.cmake")
endif()

# The folders each layer may include from, besides its own.
set(allowed_core "")
set(allowed_audio core)
set(allowed_model audio core platform-plain)
set(allowed_platform core)
set(allowed_device model audio core platform)
set(allowed_engine device model audio core platform)
set(allowed_ui engine device model audio core platform)
set(allowed_app ui engine device model audio core platform)
# The command-line tool stands beside the program, over the plain layers and the engine.
set(allowed_app/render engine device model audio core platform)
set(allowed_app/latency engine device model audio core platform)

# Inside a layer, folders that must not reach each other: a folder's own headers, then the
# folders it must not include. The window framework knows no song and no dialog, a dialog no
# song window; platform/core (what the model draws through) knows nothing of the host; the
# engine's plain libraries know neither the transport nor the session, the transport not the
# session.
set(inner_rules
    "ui/framework:ui/song,ui/dialogs"
    "ui/dialogs:ui/song"
    "platform/core:platform/host"
    "engine/convert:engine/peaks,engine/export,engine/import,engine/transport,engine/session"
    "engine/peaks:engine/export,engine/import,engine/transport,engine/session"
    "engine/export:engine/import,engine/transport,engine/session"
    "engine/import:engine/export,engine/transport,engine/session"
    "engine/transport:engine/session"
)

# System headers by layer: none of Qt or PortAudio in the plain layers; Qt Core's event and
# settings classes in device, engine and the latency tool; PortAudio only in platform.
set(qt_core_headers QObject QEvent QCoreApplication QTimer QString QByteArray QSettings
    QStandardPaths QThread QMetaObject QVariant QPointer QDir QFile QFileInfo QDateTime)
set(no_qt core audio model app/render)
set(qt_core_only device engine app/latency)

set(failures "")
file(GLOB_RECURSE sources RELATIVE ${KORVALT_SOURCE_DIR}
     ${KORVALT_SOURCE_DIR}/core/*.[ch]*
     ${KORVALT_SOURCE_DIR}/audio/*.[ch]*
     ${KORVALT_SOURCE_DIR}/model/*.[ch]*
     ${KORVALT_SOURCE_DIR}/platform/*.[ch]*
     ${KORVALT_SOURCE_DIR}/device/*.[ch]*
     ${KORVALT_SOURCE_DIR}/engine/*.[ch]*
     ${KORVALT_SOURCE_DIR}/ui/*.[ch]*
     ${KORVALT_SOURCE_DIR}/app/*.[ch]*)
foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(h|cpp)$")
        continue()
    endif()
    string(REGEX MATCH "^[a-z]+" layer "${source}")
    if(source MATCHES "^app/render/")
        set(layer app/render)
    elseif(source MATCHES "^app/latency/")
        set(layer app/latency)
    endif()
    file(STRINGS ${KORVALT_SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
        if(line MATCHES "#[ \t]*include[ \t]*\"([a-z]+)/([^\"]+)\"")
            set(folder ${CMAKE_MATCH_1})
            set(file ${CMAKE_MATCH_2})
            foreach(rule IN LISTS inner_rules)
                string(REGEX REPLACE ":.*" "" inner "${rule}")
                string(REGEX REPLACE "^[^:]*:" "" banned "${rule}")
                string(REPLACE "," ";" banned "${banned}")
                if(source MATCHES "^${inner}/")
                    foreach(other IN LISTS banned)
                        if("${folder}/${file}" MATCHES "^${other}/")
                            list(APPEND failures "${source}: ${inner}/ must not include ${folder}/${file}")
                        endif()
                    endforeach()
                endif()
            endforeach()
            if(folder STREQUAL "tests" OR "${layer}" STREQUAL "${folder}"
               OR ("${layer}" STREQUAL "app/render" AND folder STREQUAL "app"
                   AND file MATCHES "^render/"))
                continue()
            endif()
            set(ok FALSE)
            if(folder IN_LIST allowed_${layer})
                set(ok TRUE)
            elseif(folder STREQUAL "platform" AND "platform-plain" IN_LIST allowed_${layer}
                   AND file MATCHES "^core/")
                set(ok TRUE)
            endif()
            if(NOT ok)
                list(APPEND failures "${source}: ${layer}/ must not include ${folder}/${file}")
            endif()
        elseif(line MATCHES "#[ \t]*include[ \t]*<([A-Za-z_]+)[/.>]")
            set(header ${CMAKE_MATCH_1})
            set(isQt FALSE)
            if(header MATCHES "^(Q[A-Z][A-Za-z]*|Qt[A-Za-z]*)$")
                set(isQt TRUE)
            endif()
            set(isPortAudio FALSE)
            if(header MATCHES "^(portaudio|pa_[a-z_]+)$")
                set(isPortAudio TRUE)
            endif()
            if(isPortAudio AND NOT source MATCHES "^platform/host/")
                list(APPEND failures "${source}: only platform/host/ includes PortAudio (<${header}>)")
            endif()
            if(isQt AND "${layer}" IN_LIST no_qt)
                list(APPEND failures "${source}: ${layer}/ stays free of Qt (<${header}>)")
            elseif(isQt AND "${layer}" IN_LIST qt_core_only
                   AND NOT header IN_LIST qt_core_headers)
                list(APPEND failures "${source}: ${layer}/ uses Qt Core only (<${header}>)")
            endif()
        endif()
    endforeach()
    # A key the song window handles is declared once, as text, in its command table
    # (ui/song/SongCommands); only the window framework names key codes.
    if(source MATCHES "^ui/" AND NOT source MATCHES "^ui/framework/")
        file(STRINGS ${KORVALT_SOURCE_DIR}/${source} keyCodes REGEX "Qt::Key_")
        if(keyCodes)
            list(APPEND failures "${source}: names a Qt::Key_ (keys belong in ui/song/SongCommands)")
        endif()
    endif()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "includes that break the layers:\n  ${text}")
endif()
message(STATUS "layering: every include points down the layers")
