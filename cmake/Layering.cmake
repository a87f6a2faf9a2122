# Stops the configure step when a plain layer (core, audio, model) links Qt or PortAudio,
# directly or through another of our targets.

function(_korvalt_collect_links target out)
    set(seen "${${out}}")
    if(NOT TARGET ${target} OR "${target}" IN_LIST seen)
        set(${out} "${seen}" PARENT_SCOPE)
        return()
    endif()
    list(APPEND seen ${target})
    get_target_property(type ${target} TYPE)
    set(props INTERFACE_LINK_LIBRARIES)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        list(APPEND props LINK_LIBRARIES)
    endif()
    foreach(prop IN LISTS props)
        get_target_property(links ${target} ${prop})
        if(links)
            foreach(link IN LISTS links)
                if(NOT "${link}" IN_LIST seen)
                    if(TARGET ${link})
                        _korvalt_collect_links(${link} seen)
                    else()
                        list(APPEND seen ${link})
                    endif()
                endif()
            endforeach()
        endif()
    endforeach()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(korvalt_forbid_gui_and_audio_io)
    foreach(target IN LISTS ARGN)
        set(all "")
        _korvalt_collect_links(${target} all)
        foreach(link IN LISTS all)
            string(TOLOWER "${link}" lower)
            if(lower MATCHES "qt[0-9]*::|^qt|portaudio")
                message(FATAL_ERROR "${target} must not link ${link}: the audio and model "
                                    "layers stay free of Qt and PortAudio")
            endif()
        endforeach()
    endforeach()
endfunction()

# The layers' own libraries and the ones each may link directly (with the outside libraries
# its sources name). An arrow that is not here stops the configure step.
set(KORVALT_LAYER_LINKS
    "korvalt_core:"
    "korvalt_audio:korvalt_core"
    "korvalt_platform_core:korvalt_core"
    "korvalt_model:korvalt_audio,korvalt_core,korvalt_platform_core"
    "korvalt_platform:korvalt_platform_core,korvalt_core"
    "korvalt_device:korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_convert:korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_peaks:korvalt_convert,korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_export:korvalt_convert,korvalt_model,korvalt_audio,korvalt_core"
    # The import: audio files of other programs read through libsndfile, rates through libsoxr.
    "korvalt_import:korvalt_convert,korvalt_model,korvalt_audio,korvalt_core"
    # Each engine folder's worker: its plain library handed back through platform's worker.
    "korvalt_convert_worker:korvalt_convert,korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_peaks_worker:korvalt_peaks,korvalt_convert,korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_export_worker:korvalt_export,korvalt_convert,korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_import_worker:korvalt_import,korvalt_convert,korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_transport:korvalt_peaks_worker,korvalt_convert_worker,korvalt_peaks,korvalt_convert,korvalt_device,korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
    # The whole engine.
    "korvalt_engine:korvalt_transport,korvalt_peaks_worker,korvalt_convert_worker,korvalt_export_worker,korvalt_import_worker,korvalt_peaks,korvalt_convert,korvalt_export,korvalt_import,korvalt_device,korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_session:korvalt_engine,korvalt_transport,korvalt_peaks_worker,korvalt_convert_worker,korvalt_export_worker,korvalt_import_worker,korvalt_peaks,korvalt_convert,korvalt_export,korvalt_import,korvalt_device,korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
    "korvalt_ui:korvalt_session,korvalt_engine,korvalt_peaks,korvalt_convert,korvalt_export,korvalt_import,korvalt_device,korvalt_platform,korvalt_model,korvalt_platform_core,korvalt_audio,korvalt_core"
    "korvalt_app:korvalt_ui,korvalt_session,korvalt_engine,korvalt_convert,korvalt_import,korvalt_device,korvalt_platform,korvalt_model,korvalt_audio,korvalt_core"
)

function(korvalt_check_layer_links)
    set(ours "")
    foreach(entry IN LISTS KORVALT_LAYER_LINKS)
        string(REGEX REPLACE ":.*" "" target "${entry}")
        list(APPEND ours ${target})
    endforeach()
    foreach(entry IN LISTS KORVALT_LAYER_LINKS)
        string(REGEX REPLACE ":.*" "" target "${entry}")
        string(REGEX REPLACE "^[^:]*:" "" allowed "${entry}")
        string(REPLACE "," ";" allowed "${allowed}")
        if(NOT TARGET ${target})
            continue()
        endif()
        foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
            get_target_property(links ${target} ${prop})
            if(NOT links)
                continue()
            endif()
            foreach(link IN LISTS links)
                if(link IN_LIST ours AND NOT link IN_LIST allowed)
                    message(FATAL_ERROR "${target} must not link ${link}: the layers' arrows "
                                        "point down only")
                endif()
            endforeach()
        endforeach()
    endforeach()
    # The sources' includes obey the same arrows.
    execute_process(COMMAND ${CMAKE_COMMAND} -DKORVALT_SOURCE_DIR=${PROJECT_SOURCE_DIR}
                            -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake
                    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(failed)
        message(FATAL_ERROR "${out}")
    endif()
endfunction()
