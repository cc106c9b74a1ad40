# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

#[=======================================================================[.rst:
FindVelmoraLog
--------------

Finds the host system's VelmoraLog logging library and provides the imported
target ``VelmoraLog::VelmoraLog``.

A CMake package of VelmoraLog that provides that target is used as it is.
Otherwise the header ``velmoralog.h`` and the library ``VelmoraLog`` are
searched for under ``CMAKE_PREFIX_PATH`` and the system's places, or taken
from the cache variables ``VELMORALOG_INCLUDE_DIR`` (the directory holding
the header) and ``VELMORALOG_LIBRARY`` (the library file).

Sets ``VelmoraLog_FOUND``.
#]=======================================================================]

find_package(VelmoraLog CONFIG QUIET)
if(TARGET VelmoraLog::VelmoraLog)
    include(FindPackageHandleStandardArgs)
    find_package_handle_standard_args(VelmoraLog CONFIG_MODE)
    return()
endif()

find_path(VELMORALOG_INCLUDE_DIR NAMES velmoralog.h
    DOC "Directory holding VelmoraLog's header velmoralog.h")
find_library(VELMORALOG_LIBRARY NAMES VelmoraLog
    DOC "VelmoraLog's library")
mark_as_advanced(VELMORALOG_INCLUDE_DIR VELMORALOG_LIBRARY)

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(VelmoraLog
    REQUIRED_VARS VELMORALOG_LIBRARY VELMORALOG_INCLUDE_DIR)

if(VelmoraLog_FOUND AND NOT TARGET VelmoraLog::VelmoraLog)
    add_library(VelmoraLog::VelmoraLog UNKNOWN IMPORTED)
    set_target_properties(VelmoraLog::VelmoraLog PROPERTIES
        IMPORTED_LOCATION "${VELMORALOG_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${VELMORALOG_INCLUDE_DIR}")
endif()
