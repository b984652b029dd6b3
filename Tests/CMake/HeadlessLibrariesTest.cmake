# cmake -DZENTO_SOURCE_DIR=<checkout> -DHEADLESS_PROGRAMS=<file>,<file>... -DDESKTOP_PROGRAM=<file>
#       -P HeadlessLibrariesTest.cmake
# The headless programs' link check takes what its allow-list names and
# refuses every other library, including one that no one thought to forbid.
cmake_minimum_required(VERSION 3.25)
include("${ZENTO_SOURCE_DIR}/cmake/ZentoHeadlessPrograms.cmake")

set(failures 0)
macro(fail what)
    message(SEND_ERROR "${what}")
    math(EXPR failures "${failures} + 1")
endmacro()

# ldd's own lines, as it prints them: each listing and the names refused.
set(tab "\t")
set(allowed_listing "${tab}linux-vdso.so.1 (0x00007ffd1b5f2000)
${tab}libcurl.so.4 => /lib/x86_64-linux-gnu/libcurl.so.4 (0x00007f0e4a1c0000)
${tab}libldap-2.5.so.0 => /lib/x86_64-linux-gnu/libldap-2.5.so.0 (0x00007f0e49f00000)
${tab}libp11-kit.so.0 => /lib/x86_64-linux-gnu/libp11-kit.so.0 (0x00007f0e49e00000)
${tab}libstdc++.so.6 => /lib/x86_64-linux-gnu/libstdc++.so.6 (0x00007f0e49c00000)
${tab}libc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x00007f0e49a00000)
${tab}/lib64/ld-linux-x86-64.so.2 (0x00007f0e4a2c0000)
")
zento_libraries_not_allowed(refused "${allowed_listing}")
if(NOT refused STREQUAL "")
    fail("the runtimes and the platform's libraries refused: ${refused}")
endif()

set(desktop_listing "${allowed_listing}${tab}libxkbcommon.so.0 => /lib/x86_64-linux-gnu/libxkbcommon.so.0 (0x00007f0e48000000)
${tab}libQt6Core.so.6 => /lib/x86_64-linux-gnu/libQt6Core.so.6 (0x00007f0e47000000)
${tab}libsecret-1.so.0 => not found
")
zento_libraries_not_allowed(refused "${desktop_listing}")
if(NOT refused STREQUAL "libxkbcommon.so.0;libQt6Core.so.6;libsecret-1.so.0")
    fail("refused ${refused}, expected libxkbcommon.so.0, libQt6Core.so.6 and libsecret-1.so.0")
endif()

# The check itself, as every link of the headless programs runs it.
function(check_program program out_result out_output)
    execute_process(COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=${program}"
            -P "${ZENTO_SOURCE_DIR}/cmake/ZentoHeadlessPrograms.cmake"
        OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE result)
    set(${out_result} "${result}" PARENT_SCOPE)
    set(${out_output} "${out}${err}" PARENT_SCOPE)
endfunction()

string(REPLACE "," ";" headless_programs "${HEADLESS_PROGRAMS}")
foreach(program IN LISTS headless_programs)
    check_program("${program}" result output)
    if(NOT result EQUAL 0)
        fail("${program} refused:\n${output}")
    endif()
endforeach()

# An X client: libxcb, and libXau and libXdmcp through it, none on the list.
check_program("${DESKTOP_PROGRAM}" result output)
# CMake wraps a message's long lines.
string(REGEX REPLACE "[ \n]+" " " joined "${output}")
string(REGEX MATCH "may not load \\(([^)]*)\\)" named "${joined}")
set(named "${CMAKE_MATCH_1}")
if(result EQUAL 0 OR NOT named MATCHES "libxcb\\.so\\.1" OR NOT named MATCHES "libXau\\.so\\.6"
        OR named MATCHES "libc\\.so")
    fail("${DESKTOP_PROGRAM} (exit code ${result}) not refused for its X libraries alone:\n${output}")
endif()

if(failures GREATER 0)
    message(FATAL_ERROR "${failures} expectation(s) not met")
endif()
