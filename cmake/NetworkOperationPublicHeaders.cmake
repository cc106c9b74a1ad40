# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# networkoperation_public_headers(<variable>): the full paths of the library's
# written public headers (its PUBLIC_HEADER property without the generated
# export header), which the API reference documents and docs/examples/ follows.
function(networkoperation_public_headers variable)
    get_target_property(headers NetworkOperation PUBLIC_HEADER)
    get_target_property(source_dir NetworkOperation SOURCE_DIR)
    set(written)
    foreach(header IN LISTS headers)
        if(NOT IS_ABSOLUTE "${header}")
            list(APPEND written "${source_dir}/${header}")
        endif()
    endforeach()
    set(${variable} ${written} PARENT_SCOPE)
endfunction()
