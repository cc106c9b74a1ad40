# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Run by cpack between staging and packing: Debian packages carry manual pages
# and changelogs gzipped, without a time stamp so that rebuilds give identical
# files, while `cmake --install` leaves the manual page plain.
file(GLOB_RECURSE _files "${CPACK_TEMPORARY_DIRECTORY}/*")
foreach(_file IN LISTS _files)
    if(_file MATCHES "/share/man/man[1-9]/[^/]+\\.[1-9]$" OR _file MATCHES "/share/doc/[^/]+/changelog$")
        execute_process(COMMAND gzip -9nf "${_file}" RESULT_VARIABLE _status)
        if(NOT _status EQUAL 0)
            message(FATAL_ERROR "gzip failed on ${_file}")
        endif()
    endif()
endforeach()
