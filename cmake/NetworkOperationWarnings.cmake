# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Warnings and strict Qt defines for the project's own targets only, so that a
# host that adds this project as a subdirectory keeps its own flags.
function(networkoperation_set_strict target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(NETWORKOPERATION_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
    target_compile_definitions(${target} PRIVATE
        QT_NO_CAST_FROM_ASCII
        QT_NO_URL_CAST_FROM_STRING
        QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
        QT_NO_KEYWORDS)
    networkoperation_set_sanitize(${target})
endfunction()

# With NETWORKOPERATION_SANITIZE, the target is instrumented and linked with
# GCC's sanitizer runtimes. Undefined behaviour aborts at its first report, as
# a memory error does, so that no report can scroll past in a passing test.
function(networkoperation_set_sanitize target)
    if(NOT NETWORKOPERATION_SANITIZE)
        return()
    endif()
    target_compile_options(${target} PRIVATE ${NETWORKOPERATION_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${NETWORKOPERATION_SANITIZER_FLAGS})
endfunction()

set(NETWORKOPERATION_SANITIZER_FLAGS
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# The same, as one string, for the hosts that the installed-package test builds.
set(NETWORKOPERATION_SANITIZER_HOST_FLAGS)
if(NETWORKOPERATION_SANITIZE)
    string(JOIN " " NETWORKOPERATION_SANITIZER_HOST_FLAGS ${NETWORKOPERATION_SANITIZER_FLAGS})
endif()

# The runtime options every test of a sanitizer build runs with, as a list for
# the ENVIRONMENT test property. Leak reports are suppressed only for
# allocations made inside Qt and the system libraries (see the file's comments).
# Qt is built without frame pointers, so only the slow unwinder records whole
# allocation stacks: the reports need them, and so do the suppressions.
set(NETWORKOPERATION_SANITIZER_ENVIRONMENT)
if(NETWORKOPERATION_SANITIZE)
    set(NETWORKOPERATION_SANITIZER_ENVIRONMENT
        "ASAN_OPTIONS=halt_on_error=1:abort_on_error=0:detect_leaks=1:fast_unwind_on_malloc=0:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
        "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
        "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizer/lsan.supp:print_suppressions=0")
endif()
