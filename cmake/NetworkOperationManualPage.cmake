# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Writes netop-get's manual page, as man shows it, into a Markdown page of
# the API reference.
#   cmake -DMANPAGE=netop-get.1 -DOUTPUT=netop-get-manual.md -P NetworkOperationManualPage.cmake

execute_process(
    COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=80 LC_ALL=C.UTF-8 man --no-hyphenation --no-justification -l ${MANPAGE}
    OUTPUT_VARIABLE text
    ERROR_VARIABLE errors
    RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR text STREQUAL "")
    message(FATAL_ERROR "man could not show ${MANPAGE}: ${errors}")
endif()
file(WRITE ${OUTPUT} "# netop-get(1)

The manual page of the command-line tool, as `man netop-get` shows it; the
[guide to netop-get](netop-get.md) says the same with examples.

```text
${text}```
")
