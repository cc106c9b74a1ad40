# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# The `docs` target: the API reference in HTML, from the public headers, with
# README.md as its front page. Every warning fails the build, so an
# undocumented public member cannot slip in.

find_package(Doxygen 1.9.2 REQUIRED)

set(DOXYGEN_PROJECT_NAME NetworkOperation)
set(DOXYGEN_PROJECT_NUMBER ${PROJECT_VERSION})
set(DOXYGEN_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/docs)
set(DOXYGEN_USE_MDFILE_AS_MAINPAGE ${PROJECT_SOURCE_DIR}/README.md)
set(DOXYGEN_IMAGE_PATH ${PROJECT_SOURCE_DIR}/docs)
find_program(NETWORKOPERATION_AWK NAMES awk REQUIRED)
set(DOXYGEN_FILTER_PATTERNS "*.md=${NETWORKOPERATION_AWK} -f ${CMAKE_CURRENT_LIST_DIR}/markdown-anchors.awk")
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
    ${PROJECT_SOURCE_DIR}/download/networkdownloads.h
    ${PROJECT_SOURCE_DIR}/download/networkdownloadtask.h
    ${PROJECT_SOURCE_DIR}/README.md
    COMMENT "Generating the API reference in ${PROJECT_BINARY_DIR}/docs/html")
