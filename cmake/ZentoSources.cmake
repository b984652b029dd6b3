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

# zento_desktop_sources(<out> FOLDERS <folder>... LIBRARIES <header prefix>...
#                       [HEADLESS_FOLDERS <folder>...])
# Sets <out> to the sources under the folders that only the desktop may link:
# those that include a header of one of the libraries ("xcb/" stands for
# <xcb/...>), and, at any depth, those that include the header of such a
# source. The layers build them into libraries of their own, so that the
# command line and the headless host neither link those libraries nor load
# them, whatever code a unity batch puts side by side. A source under the
# HEADLESS_FOLDERS that includes one of those headers stops the configuration:
# the headless programs could not link it.
function(zento_desktop_sources out)
    cmake_parse_arguments(ARG "" "" "FOLDERS;LIBRARIES;HEADLESS_FOLDERS" ${ARGN})
    set(include_line "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$")
    list(TRANSFORM ARG_LIBRARIES REPLACE "\\." "\\\\." OUTPUT_VARIABLE escaped)
    list(JOIN escaped "|" library_pattern)

    # Paths as the product's includes spell them: rooted at Sources/.
    set(sources_root "${PROJECT_SOURCE_DIR}/Sources")
    set(pending)
    set(desktop)
    foreach(folder IN LISTS ARG_FOLDERS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${sources_root}"
            "${PROJECT_SOURCE_DIR}/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/${folder}/*.hpp")
        foreach(file IN LISTS found)
            file(STRINGS "${sources_root}/${file}" lines REGEX "${include_line}")
            list(TRANSFORM lines REPLACE "${include_line}" "\\1")
            set("includes_of_${file}" "${lines}")
            if(lines MATCHES "(^|;)(${library_pattern})")
                list(APPEND desktop "${file}")
            else()
                list(APPEND pending "${file}")
            endif()
        endforeach()
    endforeach()

    # A source's header declares what the source defines: who includes it may
    # call into it.
    set(desktop_headers)
    set(added "${desktop}")
    while(added)
        foreach(file IN LISTS added)
            string(REGEX REPLACE "\\.cpp$" ".hpp" header "${file}")
            list(APPEND desktop_headers "${header}")
        endforeach()
        set(added)
        set(still_pending)
        foreach(file IN LISTS pending)
            set(needs_desktop FALSE)
            foreach(name IN LISTS "includes_of_${file}")
                if(name IN_LIST desktop_headers)
                    set(needs_desktop TRUE)
                    break()
                endif()
            endforeach()
            if(needs_desktop)
                list(APPEND added "${file}")
            else()
                list(APPEND still_pending "${file}")
            endif()
        endforeach()
        list(APPEND desktop ${added})
        set(pending "${still_pending}")
    endwhile()
    # The header of a desktop source goes with it.
    foreach(file IN LISTS pending)
        if(file IN_LIST desktop_headers)
            list(APPEND desktop "${file}")
        endif()
    endforeach()

    foreach(folder IN LISTS ARG_HEADLESS_FOLDERS)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE "${sources_root}"
            "${PROJECT_SOURCE_DIR}/${folder}/*.cpp" "${PROJECT_SOURCE_DIR}/${folder}/*.hpp")
        foreach(file IN LISTS found)
            file(STRINGS "${sources_root}/${file}" lines REGEX "${include_line}")
            list(TRANSFORM lines REPLACE "${include_line}" "\\1")
            foreach(name IN LISTS lines)
                if(name IN_LIST desktop_headers OR name MATCHES "^(${library_pattern})")
                    message(FATAL_ERROR "Sources/${file} includes ${name}, which only the desktop links; "
                        "the command line and the headless host must not need it.")
                endif()
            endforeach()
        endforeach()
    endforeach()

    list(TRANSFORM desktop PREPEND "${sources_root}/")
    set(${out} "${desktop}" PARENT_SCOPE)
endfunction()
