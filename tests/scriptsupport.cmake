# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Helpers of the tests written as CMake scripts.

# Runs a command; fails with its output unless it exits with EXPECT (default 0).
# The output is left in run_output, stdout and stderr together.
function(run)
    cmake_parse_arguments(ARG "" "EXPECT" "COMMAND" ${ARGN})
    if(NOT DEFINED ARG_EXPECT)
        set(ARG_EXPECT 0)
    endif()
    execute_process(COMMAND ${ARG_COMMAND}
        RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status STREQUAL "${ARG_EXPECT}")
        string(REPLACE ";" " " line "${ARG_COMMAND}")
        message(FATAL_ERROR "${line}\nexited with ${status}, not ${ARG_EXPECT}\n${out}${err}")
    endif()
    set(run_output "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect text pattern)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "expected to match '${pattern}':\n${text}")
    endif()
endfunction()

# Fails if anything under PREFIX is named after VelmoraLog: the library's
# stand-in is never installed, and a system VelmoraLog is the system's own.
function(expect_no_velmoralog prefix)
    file(GLOB_RECURSE installed RELATIVE "${prefix}" "${prefix}/*")
    foreach(file IN LISTS installed)
        if(file MATCHES "[Vv]elmora")
            message(FATAL_ERROR "installed under ${prefix}: ${file}")
        endif()
    endforeach()
endfunction()
