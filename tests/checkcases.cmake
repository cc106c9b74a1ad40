# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Checks that the ctest cases listed for a test executable (one a line in
# CASES_FILE, each a test function or function:row) name only functions and
# rows that exist, and that together they run every one of them.
#   cmake -DEXECUTABLE=path/to/tst_x -DCASES_FILE=path/to/tst_x.cases -P checkcases.cmake

execute_process(COMMAND "${EXECUTABLE}" -datatags
    OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EXECUTABLE} -datatags failed")
endif()
file(STRINGS "${CASES_FILE}" cases)

# "Class function" or "Class function row"; rows may contain blanks.
string(REPLACE "\n" ";" lines "${listing}")
set(functions)
set(rows)
foreach(line IN LISTS lines)
    if(line MATCHES "^[^ ]+ ([^ ]+) (.+)$")
        list(APPEND rows "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
        list(APPEND functions "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[^ ]+ ([^ ]+)$")
        list(APPEND rows "${CMAKE_MATCH_1}")
        list(APPEND functions "${CMAKE_MATCH_1}")
    endif()
endforeach()

set(failures)
foreach(case IN LISTS cases)
    list(FIND rows "${case}" row)
    list(FIND functions "${case}" function)
    if(row EQUAL -1 AND function EQUAL -1)
        list(APPEND failures "listed, but no such function or row: ${case}")
    endif()
endforeach()
foreach(row IN LISTS rows)
    string(REGEX REPLACE ":.*" "" function "${row}")
    list(FIND cases "${row}" asRow)
    list(FIND cases "${function}" asFunction)
    if(asRow EQUAL -1 AND asFunction EQUAL -1)
        list(APPEND failures "never run: ${row}")
    endif()
endforeach()

if(failures)
    string(REPLACE ";" "\n  " text "${failures}")
    message(FATAL_ERROR "ctest cases of ${EXECUTABLE}:\n  ${text}")
endif()
