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
