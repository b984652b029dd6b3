# The command line and the headless host run on servers without a desktop:
# neither may load Qt nor a library of the desktop's services (the keyring
# through GLib, OCR with its image codecs and helpers, X11), directly or
# through another library.
set(ZENTO_DESKTOP_ONLY_LIBRARIES
    libQt6 libsecret-1 libglib-2.0 libgio-2.0 libgobject-2.0 libgmodule-2.0
    libtesseract liblept libarchive libgomp libpng libjpeg libtiff libwebp libgif libopenjp2
    libxcb libX11)

if(CMAKE_SCRIPT_MODE_FILE)
    # cmake -DPROGRAM=<file> -P ZentoHeadlessPrograms.cmake
    # ldd names every library the loader maps for the program, those its
    # libraries need included.
    execute_process(COMMAND ldd "${PROGRAM}"
        OUTPUT_VARIABLE loaded ERROR_VARIABLE failure RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ldd ${PROGRAM}: ${failure}")
    endif()
    set(found)
    foreach(library IN LISTS ZENTO_DESKTOP_ONLY_LIBRARIES)
        string(FIND "${loaded}" "\t${library}" at)
        if(at GREATER_EQUAL 0)
            list(APPEND found "${library}")
        endif()
    endforeach()
    if(found)
        list(JOIN found ", " found)
        message(FATAL_ERROR "${PROGRAM} loads desktop libraries (${found}):\n${loaded}")
    endif()
    return()
endif()

# Every build of <target> (Release included, where no test runs) checks the
# libraries the built program loads.
function(zento_load_no_desktop_library target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        VERBATIM)
endfunction()
