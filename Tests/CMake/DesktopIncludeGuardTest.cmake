# cmake -DZENTO_SOURCE_DIR=<checkout> -DWORK=<empty folder> -P DesktopIncludeGuardTest.cmake
# Configures small trees with the layout's own functions: which sources build
# the desktop's libraries follows the folders, and an include of desktop code
# from anywhere else stops the configuration naming the file that wrote it.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
set(failures 0)

# A tree under WORK/<name> with the given files ("path|line|line..." each),
# configured; its output in <name>_output and exit code in <name>_result.
function(configure_tree name)
    set(root "${WORK}/${name}")
    if(name STREQUAL "clean")
        # The checkout's own path may hold a folder named Desktop.
        set(root "${WORK}/Desktop/clean")
    endif()
    foreach(entry IN LISTS ARGN)
        string(REPLACE "|" ";" parts "${entry}")
        list(POP_FRONT parts path)
        list(JOIN parts "\n" text)
        file(WRITE "${root}/${path}" "${text}\n")
    endforeach()
    file(WRITE "${root}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(LayoutCase NONE)
include(\"${ZENTO_SOURCE_DIR}/cmake/ZentoSources.cmake\")
zento_keep_desktop_apart(
    LAYERS Sources/Platform Sources/ZentoKit/Cloud HEADLESS Sources/ZentoQuarnCore
    LIBRARIES libsecret/ glib leptonica/ allheaders.h xcb/)
zento_desktop_split(headless desktop Sources/Platform Sources/ZentoKit/Cloud)
foreach(kind headless desktop)
    set(shown)
    foreach(file IN LISTS \${kind})
        file(RELATIVE_PATH relative \"\${PROJECT_SOURCE_DIR}\" \"\${file}\")
        list(APPEND shown \"\${relative}\")
    endforeach()
    list(SORT shown)
    message(STATUS \"\${kind}: \${shown}\")
endforeach()
")
    execute_process(COMMAND "${CMAKE_COMMAND}" -S "${root}" -B "${root}/build"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
    # CMake wraps a message's long lines; the checks read it as one line.
    string(REGEX REPLACE "\n *" " " joined "${out}${err}")
    set(${name}_output "${joined}" PARENT_SCOPE)
    set(${name}_result "${result}" PARENT_SCOPE)
endfunction()

# Checks of one tree's output; a failed one is reported and counted.
macro(fail what)
    message(SEND_ERROR "${what}")
    math(EXPR failures "${failures} + 1")
endmacro()
macro(expect_result name expected)
    if(NOT ${name}_result EQUAL ${expected})
        fail("${name}: exit code ${${name}_result}, expected ${expected}:\n${${name}_output}")
    endif()
endmacro()
macro(expect_output name regex)
    if(NOT ${name}_output MATCHES "${regex}")
        fail("${name}: no match for ${regex} in:\n${${name}_output}")
    endif()
endmacro()
macro(expect_no_output name regex)
    if(${name}_output MATCHES "${regex}")
        fail("${name}: unexpected ${regex} in:\n${${name}_output}")
    endif()
endmacro()

# A platform file that takes in a desktop library is named, not the core file
# that includes its header further along.
configure_tree(library_in_platform
    "Sources/Platform/Text.hpp|#pragma once"
    "Sources/Platform/Text.cpp|#include \"Platform/Text.hpp\"|#include <leptonica/allheaders.h>"
    "Sources/ZentoQuarnCore/Engine/Routing.cpp|#include \"Platform/Text.hpp\"")
expect_result(library_in_platform 1)
expect_output(library_in_platform
    "Sources/Platform/Text\\.cpp includes leptonica/allheaders\\.h, which only the desktop links")
expect_no_output(library_in_platform "Routing")

# A header of a Desktop folder, included from the kit or the core; an include
# spelled with spaces and quotes is one too.
configure_tree(desktop_header_in_kit
    "Sources/Platform/Desktop/Clipboard.hpp|#pragma once"
    "Sources/Platform/Desktop/Clipboard.cpp|#include \"Platform/Desktop/Clipboard.hpp\"|#include <leptonica/allheaders.h>"
    "Sources/ZentoKit/Cloud/Feedback.cpp|  #  include \"Platform/Desktop/Clipboard.hpp\"")
expect_result(desktop_header_in_kit 1)
expect_output(desktop_header_in_kit "Sources/ZentoKit/Cloud/Feedback\\.cpp includes Platform/Desktop/Clipboard\\.hpp")

configure_tree(quoted_library_in_core
    "Sources/ZentoQuarnCore/Services/Keys.cpp|#include \"xcb/xcb.h\"")
expect_result(quoted_library_in_core 1)
expect_output(quoted_library_in_core "Sources/ZentoQuarnCore/Services/Keys\\.cpp includes xcb/xcb\\.h")

# The core is headless whole: a folder of its own named Desktop is no way out.
configure_tree(desktop_folder_in_core
    "Sources/ZentoQuarnCore/Desktop/Tray.cpp|#include <glib.h>")
expect_result(desktop_folder_in_core 1)
expect_output(desktop_folder_in_core "Sources/ZentoQuarnCore/Desktop/Tray\\.cpp includes glib\\.h")

# Desktop folders may include what they need; everything else may include the
# plain platform.
configure_tree(clean
    "Sources/Platform/Text.hpp|#pragma once"
    "Sources/Platform/Text.cpp|#include \"Platform/Text.hpp\"|// the Desktop/ folders hold the rest"
    "Sources/Platform/Desktop/Clipboard.hpp|#pragma once|#include \"Platform/Text.hpp\""
    "Sources/Platform/Desktop/Clipboard.cpp|#include \"Platform/Desktop/Clipboard.hpp\"|#include <leptonica/allheaders.h>"
    "Sources/ZentoKit/Cloud/Feedback.hpp|#pragma once"
    "Sources/ZentoKit/Cloud/Feedback.cpp|#include \"ZentoKit/Cloud/Feedback.hpp\""
    "Sources/ZentoKit/Cloud/Desktop/FeedbackPasteboard.cpp|#include \"ZentoKit/Cloud/Feedback.hpp\"|#include \"Platform/Desktop/Clipboard.hpp\""
    "Sources/ZentoQuarnCore/Engine/Routing.cpp|#include \"Platform/Text.hpp\"")
expect_result(clean 0)
expect_output(clean "-- headless: Sources/Platform/Text\\.cpp;Sources/Platform/Text\\.hpp;Sources/ZentoKit/Cloud/Feedback\\.cpp;Sources/ZentoKit/Cloud/Feedback\\.hpp ")
expect_output(clean "-- desktop: Sources/Platform/Desktop/Clipboard\\.cpp;Sources/Platform/Desktop/Clipboard\\.hpp;Sources/ZentoKit/Cloud/Desktop/FeedbackPasteboard\\.cpp ")

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} expectation(s) not met")
endif()
