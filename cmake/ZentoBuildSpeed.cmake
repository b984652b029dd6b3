# How the build stays quick on a small machine (CI may have two cores):
#  - unity builds: each target's sources are compiled in batches, so the
#    headers and the template instances they share (Asio's coroutines,
#    nlohmann::json, GoogleTest) are parsed and generated once per batch
#    instead of once per file;
#  - precompiled headers: the heavy library headers are parsed once per
#    group of targets whose compiler settings agree, and reused by the rest.
# Both can be turned off for a build of one's own (-DZENTOQUARN_UNITY_BUILD=OFF,
# -DZENTOQUARN_PCH=OFF), e.g. to check that each file includes what it uses.
option(ZENTOQUARN_UNITY_BUILD "Compile each target's sources in batches" ON)
option(ZENTOQUARN_PCH "Precompile the heavy library headers" ON)
# A batch of eight keeps an edit of one file from recompiling much more than
# itself, while most of the shared work is still done once.
set(ZENTOQUARN_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")

# The standard library, JSON and the parts of Asio that the product's headers
# pull into nearly every file.
set(zento_pch_common
    <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <filesystem> <functional> <map>
    <memory> <mutex> <optional> <set> <stdexcept> <string> <string_view> <system_error>
    <thread> <utility> <vector>
    <nlohmann/json.hpp>
    <asio/any_io_executor.hpp> <asio/awaitable.hpp> <asio/co_spawn.hpp> <asio/detached.hpp>
    <asio/experimental/as_tuple.hpp> <asio/io_context.hpp> <asio/ip/tcp.hpp> <asio/ip/udp.hpp>
    <asio/post.hpp> <asio/steady_timer.hpp> <asio/this_coro.hpp> <asio/use_awaitable.hpp>)
set(zento_pch_qt <QObject> <QString> <QWidget> <QPainter> <QLabel> <QHBoxLayout> <QVBoxLayout>)
set(zento_pch_tests <gtest/gtest.h> <gmock/gmock.h>)

# zento_build_fast(<target> [PCH <header>... | PCH_FROM <target>])
# Puts <target> in unity batches and gives it precompiled headers: its own
# (PCH), those of another target (PCH_FROM), or none (neither). GCC takes another target's
# only when the code-generation options agree (-fPIC, -pthread) and every
# macro defined for that target is defined alike here; more macros are fine.
# Files of one target may share a batch, so a name in one file's anonymous
# namespace must not be reused by another file of the same target.
function(zento_build_fast target)
    cmake_parse_arguments(ARG "" "PCH_FROM" "PCH" ${ARGN})
    # The parsers' harnesses take from the static libraries only the objects
    # they need; a batch would bring along files whose dependencies the
    # fuzzing build leaves out. That build batches nothing.
    if(ZENTOQUARN_UNITY_BUILD AND NOT ZENTOQUARN_FUZZ)
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZENTOQUARN_UNITY_BATCH_SIZE})
        # GCC reports a type of one file's anonymous namespace (a lambda a
        # coroutine keeps in its frame, say) held by a type with linkage only
        # when the code sits in an included file, as a warning meant for
        # headers; in a batch every source is an included file.
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
            target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
    endif()
    if(NOT ZENTOQUARN_PCH OR (NOT ARG_PCH AND NOT ARG_PCH_FROM))
        return()
    endif()
    # A precompiled header the compiler cannot use is said so (an error with
    # ZENTOQUARN_WERROR) instead of silently parsing the headers again.
    target_compile_options(${target} PRIVATE -Winvalid-pch)
    # clang refuses a precompiled header made with other macro definitions
    # than the file's own, so there (the fuzzing build) each target makes its own.
    if(ARG_PCH_FROM AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_precompile_headers(${target} REUSE_FROM ${ARG_PCH_FROM})
    elseif(ARG_PCH_FROM)
        get_target_property(headers ${ARG_PCH_FROM} ZENTO_PCH_HEADERS)
        target_precompile_headers(${target} PRIVATE ${headers})
        set_target_properties(${target} PROPERTIES ZENTO_PCH_HEADERS "${headers}")
    else()
        target_precompile_headers(${target} PRIVATE ${ARG_PCH})
        set_target_properties(${target} PROPERTIES ZENTO_PCH_HEADERS "${ARG_PCH}")
    endif()
endfunction()
