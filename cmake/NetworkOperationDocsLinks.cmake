# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Fails when a link or picture of the API reference leads nowhere: a page or
# an anchor that the reference does not have, or any other scheme than its
# own pages (Doxygen makes a link of every URL of the text, "file:" too).
#   cmake -DHTML_DIR=/path/to/build/docs/html -P NetworkOperationDocsLinks.cmake

cmake_minimum_required(VERSION 3.16)

file(GLOB pages RELATIVE "${HTML_DIR}" "${HTML_DIR}/*.html")
# Doxygen's own credit is the one page elsewhere.
set(foreign_allowed "https://www.doxygen.org/index.html")

set(failures)
set(checked 0)
foreach(page IN LISTS pages)
    file(READ "${HTML_DIR}/${page}" html)
    string(REGEX MATCHALL "(href|src)=\"[^\"]*\"" references "${html}")
    foreach(reference IN LISTS references)
        string(REGEX REPLACE "^(href|src)=\"([^\"]*)\"$" "\\2" target "${reference}")
        math(EXPR checked "${checked} + 1")
        if(target STREQUAL "" OR target MATCHES "^javascript:")
            continue()
        endif()
        if(target MATCHES "^[A-Za-z][A-Za-z0-9+.-]*:")
            if(NOT target IN_LIST foreign_allowed)
                list(APPEND failures "${page}: ${target}: not a page of the reference")
            endif()
            continue()
        endif()
        string(REGEX REPLACE "#.*$" "" file "${target}")
        string(REGEX MATCH "#(.*)$" anchor "${target}")
        set(anchor "${CMAKE_MATCH_1}")
        if(file STREQUAL "")
            set(file "${page}")
        endif()
        if(NOT EXISTS "${HTML_DIR}/${file}")
            list(APPEND failures "${page}: ${target}: no such file")
            continue()
        endif()
        if(anchor STREQUAL "" OR NOT file MATCHES "\\.html$")
            continue()
        endif()
        string(MAKE_C_IDENTIFIER "${file}" key)
        if(NOT DEFINED anchors_${key})
            file(READ "${HTML_DIR}/${file}" target_html)
            string(REGEX MATCHALL "(id|name)=\"[^\"]*\"" names "${target_html}")
            set(anchors_${key} "${names}")
        endif()
        if(NOT "id=\"${anchor}\"" IN_LIST anchors_${key}
           AND NOT "name=\"${anchor}\"" IN_LIST anchors_${key})
            list(APPEND failures "${page}: ${target}: no such anchor")
        endif()
    endforeach()
endforeach()

list(LENGTH pages page_count)
if(failures)
    list(REMOVE_DUPLICATES failures)
    string(REPLACE ";" "\n  " text "${failures}")
    message(FATAL_ERROR "Links of the API reference that lead nowhere:\n  ${text}")
endif()
message(STATUS "API reference: ${checked} links of ${page_count} pages, all found")
