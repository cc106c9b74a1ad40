# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# The `docs` target: the API reference in HTML, from the library's public
# headers, with docs/mainpage.md as its front page and the snippets of
# docs/examples/. A new public header is documented once it is in the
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

doxygen_add_docs(docs
    ${networkoperation_documented_headers}
    ${PROJECT_SOURCE_DIR}/docs/mainpage.md
    COMMENT "Generating the API reference in ${PROJECT_BINARY_DIR}/docs/html")
