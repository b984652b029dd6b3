# Every target takes the sources of its own folders, so adding a type means
# adding its .hpp/.cpp pair in the right folder and nothing else.
function(zento_collect_sources out)
    set(result)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS
            "${PROJECT_SOURCE_DIR}/${dir}/*.cpp"
            "${PROJECT_SOURCE_DIR}/${dir}/*.hpp")
        list(APPEND result ${found})
    endforeach()
    set(${out} ${result} PARENT_SCOPE)
endfunction()

# Stops the configuration when a source file under one of the folders
# includes a header of one of the given libraries directly ("re2/" stands
# for <re2/...>): those libraries belong to a lower layer, which offers them
# through types of its own.
function(zento_forbid_includes)
    cmake_parse_arguments(ARG "" "" "FOLDERS;LIBRARIES" ${ARGN})
    set(alternatives)
    foreach(library IN LISTS ARG_LIBRARIES)
        string(REPLACE "." "\\." escaped "${library}")
        list(APPEND alternatives "${escaped}")
    endforeach()
    list(JOIN alternatives "|" pattern)
    foreach(folder IN LISTS ARG_FOLDERS)
        file(GLOB_RECURSE files CONFIGURE_DEPENDS
            "${PROJECT_SOURCE_DIR}/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/${folder}/*.hpp")
        foreach(file IN LISTS files)
            file(STRINGS "${file}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*<(${pattern})")
            if(hits)
                file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${file}")
                message(FATAL_ERROR "${shown} includes ${hits} directly; use the platform layer's type instead.")
            endif()
        endforeach()
    endforeach()
endfunction()

# zento_desktop_split(<headless out> <desktop out> <folder>...)
# Parts the sources of the folders by where they sit: those under a folder
# named "Desktop" (Sources/Platform/Desktop/, Sources/ZentoKit/Vision/Desktop/)
# need a library of the desktop's services (the keyring through GLib, OCR and
# its image codecs, X11) and build the layer's desktop library; the rest build
# the library that the command line and the headless host link. A static
# library gives a program whole objects, and a unity batch is one object, so
# only a library of its own keeps the desktop's code out of those programs.
function(zento_desktop_split headless_out desktop_out)
    set(headless)
    set(desktop)
    foreach(dir IN LISTS ARGN)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
            "${PROJECT_SOURCE_DIR}/${dir}/*.cpp" "${PROJECT_SOURCE_DIR}/${dir}/*.hpp")
        foreach(file IN LISTS found)
            if(file MATCHES "/Desktop/")
                list(APPEND desktop "${PROJECT_SOURCE_DIR}/${file}")
            else()
                list(APPEND headless "${PROJECT_SOURCE_DIR}/${file}")
            endif()
        endforeach()
    endforeach()
    set(${headless_out} "${headless}" PARENT_SCOPE)
    set(${desktop_out} "${desktop}" PARENT_SCOPE)
endfunction()

# zento_keep_desktop_apart(LAYERS <folder>... HEADLESS <folder>... LIBRARIES <header prefix>...)
# Stops the configuration when a source that the command line or the headless
# host links includes a header of one of the desktop's libraries ("xcb/"
# stands for <xcb/...>) or a header from a Desktop folder: those programs
# could not link it. They link the LAYERS outside their Desktop folders (see
# zento_desktop_split) and the HEADLESS folders whole. The message names the
# file that wrote the include, which is the one to mend.
function(zento_keep_desktop_apart)
    cmake_parse_arguments(ARG "" "" "LAYERS;HEADLESS;LIBRARIES" ${ARGN})
    set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$")
    list(TRANSFORM ARG_LIBRARIES REPLACE "\\." "\\\\." OUTPUT_VARIABLE escaped)
    list(JOIN escaped "|" library_pattern)
    foreach(folder IN LISTS ARG_LAYERS ARG_HEADLESS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${PROJECT_SOURCE_DIR}"
            "${PROJECT_SOURCE_DIR}/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/${folder}/*.hpp")
        if(folder IN_LIST ARG_LAYERS)
            list(FILTER found EXCLUDE REGEX "/Desktop/")
        endif()
        foreach(file IN LISTS found)
            file(STRINGS "${PROJECT_SOURCE_DIR}/${file}" lines REGEX "${include_line}")
            list(TRANSFORM lines REPLACE "${include_line}" "\\1")
            foreach(name IN LISTS lines)
                if(name MATCHES "^(${library_pattern})" OR name MATCHES "(^|/)Desktop/")
                    message(FATAL_ERROR "${file} includes ${name}, which only the desktop links: the command line "
                        "and the headless host must not need it. Move ${file} into a Desktop folder beside its "
                        "concern (Sources/Platform/Desktop/, Sources/ZentoKit/<concern>/Desktop/), or keep the "
                        "desktop's part of it in a file there.")
                endif()
            endforeach()
        endforeach()
    endforeach()
endfunction()
