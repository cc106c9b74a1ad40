# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# What the examples share, included by each after its project(): C++17 with
# moc and rcc, the Qt version (-DQT_VERSION_MAJOR=5 or 6), and the library:
# the target of the NetworkOperation tree the example is built in, or else the
# installed package of that Qt version (NetworkOperation, or NetworkOperation-qt6
# beside it; the imported target is NetworkOperation::NetworkOperation in both).
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_AUTOMOC ON)
set(CMAKE_AUTORCC ON)

set(QT_VERSION_MAJOR 5 CACHE STRING "Qt major version to build against")
if(NOT TARGET NetworkOperation::NetworkOperation)
    if(QT_VERSION_MAJOR EQUAL 5)
        set(networkoperation_example_package NetworkOperation)
    else()
        set(networkoperation_example_package NetworkOperation-qt${QT_VERSION_MAJOR})
    endif()
    set(NETWORKOPERATION_PACKAGE ${networkoperation_example_package} CACHE STRING
        "Installed package to build against")
    find_package(${NETWORKOPERATION_PACKAGE} 1.0 REQUIRED)
endif()

# The tree's warnings and strict Qt defines where there is one.
function(networkoperation_example_strict)
    if(COMMAND networkoperation_set_strict)
        foreach(target IN LISTS ARGN)
            networkoperation_set_strict(${target})
        endforeach()
    endif()
endfunction()
