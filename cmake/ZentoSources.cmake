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

# Same as above but without descending into the named sub-folders, for a target
# whose folder holds another target's folders.
function(zento_collect_flat_sources out dir)
    file(GLOB found CONFIGURE_DEPENDS
        "${PROJECT_SOURCE_DIR}/${dir}/*.cpp"
        "${PROJECT_SOURCE_DIR}/${dir}/*.hpp")
    set(${out} ${found} PARENT_SCOPE)
endfunction()
