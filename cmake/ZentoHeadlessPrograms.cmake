# The command line and the headless host run on servers without a desktop:
# they may load the C and C++ runtimes and the libraries of the platform
# layer's own dependencies, and nothing else, directly or through another
# library. A library that is not named here (Qt, the keyring through GLib, OCR
# with its image codecs, X11, or whatever comes next) fails the check until
# someone decides it belongs. Names are sonames without ".so" and version
# ("libldap-2.5.so.0" is "libldap").
# Run as a script too (below), where no project has set the policies.
cmake_policy(VERSION 3.25)
set(ZENTO_HEADLESS_ALLOWED_LIBRARIES
    # the loader, the C library and the C++ runtime
    linux-vdso ld-linux-x86-64 ld-linux-aarch64 libc libm libpthread libdl librt libresolv libstdc++ libgcc_s
    # the sanitizers of the test build, and the servers' allocator
    libasan libubsan libjemalloc
    # OpenSSL
    libssl libcrypto
    # libcurl and what Debian's build of it loads
    libcurl libnghttp2 libidn2 libunistring librtmp libssh2 libpsl libgssapi_krb5 libkrb5 libk5crypto libcom_err
    libkrb5support libkeyutils libldap liblber libsasl2 libbrotlidec libbrotlicommon libz libzstd libgnutls libhogweed
    libnettle libgmp libp11-kit libtasn1 libffi
    # RE2
    libre2
    # sd-bus and what libsystemd loads
    libsystemd libcap libgcrypt libgpg-error liblzma liblz4
    # ICU
    libicuuc libicudata)

# The libraries of ldd's listing that are not on the allow-list, in <out>.
function(zento_libraries_not_allowed out listing)
    string(REPLACE "\n" ";" lines "${listing}")
    set(refused)
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        if(line STREQUAL "" OR line MATCHES "^statically linked")
            continue()
        endif()
        # "libfoo.so.1 => /usr/lib/libfoo.so.1 (0x...)", "/lib64/ld-linux-x86-64.so.2 (0x...)"
        string(REGEX REPLACE "[ \t].*$" "" name "${line}")
        get_filename_component(name "${name}" NAME)
        string(REGEX REPLACE "\\.so($|\\.).*$" "" stem "${name}")
        string(REGEX REPLACE "-[0-9]+\\.[0-9.]*$" "" stem "${stem}")
        if(NOT stem IN_LIST ZENTO_HEADLESS_ALLOWED_LIBRARIES)
            list(APPEND refused "${name}")
        endif()
    endforeach()
    set(${out} "${refused}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    # cmake -DPROGRAM=<file> -P ZentoHeadlessPrograms.cmake
    # ldd names every library the loader maps for the program, those its
    # libraries need included.
    execute_process(COMMAND ldd "${PROGRAM}"
        OUTPUT_VARIABLE loaded ERROR_VARIABLE failure RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        message(FATAL_ERROR "ldd ${PROGRAM}: ${failure}")
    endif()
    zento_libraries_not_allowed(refused "${loaded}")
    if(refused)
        list(JOIN refused ", " refused)
        message(FATAL_ERROR "${PROGRAM} loads libraries that the command line and the headless host may not "
            "load (${refused}); cmake/ZentoHeadlessPrograms.cmake lists those they may:\n${loaded}")
    endif()
    return()
endif()

# Every build of <target> (Release included, where no test runs) checks the
# libraries the built program loads.
function(zento_load_only_allowed_libraries target)
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND "${CMAKE_COMMAND}" "-DPROGRAM=$<TARGET_FILE:${target}>" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}"
        VERBATIM)
endfunction()
