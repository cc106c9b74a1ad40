# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# The `docs` target: the API reference in HTML, from the library's public
# headers, with docs/mainpage.md as its front page, the guides of docs/ as
# pages of their own and the snippets of docs/examples/. A new public header is documented once it is in the
# library's PUBLIC_HEADER list; nothing here changes. Every warning fails the
# build, so an undocumented public member cannot slip in.

find_package(Doxygen 1.9.2 REQUIRED)
include(${CMAKE_CURRENT_LIST_DIR}/NetworkOperationPublicHeaders.cmake)
networkoperation_public_headers(networkoperation_documented_headers)

set(DOXYGEN_PROJECT_NAME NetworkOperation)
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/docs/mainpage.md)
set(DOXYGEN_IMAGE_PATH ${PROJECT_SOURCE_DIR}/docs)
set(DOXYGEN_EXAMPLE_PATH ${PROJECT_SOURCE_DIR}/docs/examples)
set(DOXYGEN_EXTRACT_ALL NO)
set(DOXYGEN_EXTRACT_PRIVATE NO)
set(DOXYGEN_WARN_IF_UNDOCUMENTED YES)
set(DOXYGEN_WARN_IF_DOC_ERROR YES)
set(DOXYGEN_WARN_NO_PARAMDOC NO)
# Reports every warning, then fails.
set(DOXYGEN_WARN_AS_ERROR FAIL_ON_WARNINGS)
set(DOXYGEN_QUIET YES)
set(DOXYGEN_ENABLE_PREPROCESSING YES)
set(DOXYGEN_MACRO_EXPANSION YES)
set(DOXYGEN_EXPAND_ONLY_PREDEF YES)
set(DOXYGEN_PREDEFINED NETWORKOPERATION_EXPORT=)
set(DOXYGEN_FULL_PATH_NAMES NO)
# The guides link to each other as a repository browser follows links; the
# filter turns those links into references to the reference's pages.
find_package(Perl REQUIRED)
set(DOXYGEN_FILTER_PATTERNS
    "*.md=${PERL_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/NetworkOperationDocsFilter.pl")
# The d-pointers' friends are no part of the API.
set(DOXYGEN_HIDE_FRIEND_COMPOUNDS YES)

# netop-get's manual page, as man shows it, on a page of its own.
set(networkoperation_manual_page ${PROJECT_BINARY_DIR}/docs/netop-get-manual.md)
set(networkoperation_manual_source ${PROJECT_SOURCE_DIR}/tools/netop-get/netop-get.1)
add_custom_command(OUTPUT ${networkoperation_manual_page}
    COMMAND ${CMAKE_COMMAND} -DMANPAGE=${networkoperation_manual_source}
            -DOUTPUT=${networkoperation_manual_page}
            -P ${CMAKE_CURRENT_LIST_DIR}/NetworkOperationManualPage.cmake
    DEPENDS ${networkoperation_manual_source}
            ${CMAKE_CURRENT_LIST_DIR}/NetworkOperationManualPage.cmake
    COMMENT "Rendering the manual page of netop-get")
add_custom_target(docs_manual_page DEPENDS ${networkoperation_manual_page})

doxygen_add_docs(docs
    ${networkoperation_documented_headers}
    ${PROJECT_SOURCE_DIR}/docs/mainpage.md
    ${PROJECT_SOURCE_DIR}/docs/library.md
    ${PROJECT_SOURCE_DIR}/docs/netop-get.md
    ${PROJECT_SOURCE_DIR}/docs/development.md
    ${networkoperation_manual_page}
    COMMENT "Generating the API reference in ${PROJECT_BINARY_DIR}/docs/html")
add_dependencies(docs docs_manual_page)
# Every link and picture of the reference leads to one of its pages.
add_custom_command(TARGET docs POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DHTML_DIR=${PROJECT_BINARY_DIR}/docs/html
            -P ${CMAKE_CURRENT_LIST_DIR}/NetworkOperationDocsLinks.cmake
    VERBATIM)
