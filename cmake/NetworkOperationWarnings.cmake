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
endfunction()
