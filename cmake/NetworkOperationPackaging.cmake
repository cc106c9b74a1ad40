# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Debian packages, one per install component, made by `cpack -G DEB` in a build
# configured with -DCMAKE_INSTALL_PREFIX=/usr. Their names derive from
# NETWORKOPERATION_PACKAGE_NAME like every installed name, so that the packages
# of a Qt 5 and a Qt 6 build install side by side.

set(NETWORKOPERATION_PACKAGE_MAINTAINER
    "The NetworkOperation developers <maintainers@networkoperation.invalid>" CACHE STRING
    "Maintainer field of the Debian packages: whoever publishes them puts their own address here")
# The project has no public web page; a publisher who has one names it here,
# and without it the packages carry no Homepage field rather than an invented one.
set(NETWORKOPERATION_PACKAGE_HOMEPAGE "" CACHE STRING
    "Homepage field of the Debian packages (left out when empty)")

# Debian's library package naming: the SONAME's name and version, with a dash
# between them when the name ends in a digit ("libnetworkoperation-qt6-1").
set(_networkoperation_lib "lib${NETWORKOPERATION_PKGCONFIG_NAME}")
if(_networkoperation_lib MATCHES "[0-9]$")
    set(NETWORKOPERATION_DEB_RUNTIME "${_networkoperation_lib}-${PROJECT_VERSION_MAJOR}")
else()
    set(NETWORKOPERATION_DEB_RUNTIME "${_networkoperation_lib}${PROJECT_VERSION_MAJOR}")
endif()
set(NETWORKOPERATION_DEB_DEVELOPMENT "${_networkoperation_lib}-dev")
set(NETWORKOPERATION_DEB_TOOL "netop-get${NETWORKOPERATION_NAME_SUFFIX}")
if(QT_VERSION_MAJOR EQUAL 5)
    set(_networkoperation_qt_dev qtbase5-dev)
else()
    set(_networkoperation_qt_dev qt${QT_VERSION_MAJOR}-base-dev)
endif()

# Debian wants the licence and a changelog in every package's documentation
# folder. The date honours SOURCE_DATE_EPOCH, for reproducible packages.
string(TIMESTAMP NETWORKOPERATION_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in
    ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
foreach(_component runtime development tool)
    string(TOUPPER ${_component} _upper)
    set(_doc ${CMAKE_INSTALL_DATADIR}/doc/${NETWORKOPERATION_DEB_${_upper}})
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${_doc} RENAME copyright COMPONENT ${_component} EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_BINARY_DIR}/debian/changelog
        DESTINATION ${_doc} COMPONENT ${_component} EXCLUDE_FROM_ALL)
endforeach()

set(CPACK_PACKAGE_NAME ${NETWORKOPERATION_PACKAGE_NAME})
set(CPACK_PACKAGE_VENDOR "The NetworkOperation developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${NETWORKOPERATION_PACKAGE_MAINTAINER}")
if(NETWORKOPERATION_PACKAGE_HOMEPAGE)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${NETWORKOPERATION_PACKAGE_HOMEPAGE}")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the package's own libraries here instead of on the system.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
    "${PROJECT_BINARY_DIR}/download;${PROJECT_BINARY_DIR}/velmoralog")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# A shlibs file for the package that has libraries; any later 1.x will do for
# what was built against this one.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${NETWORKOPERATION_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
# Summary line first, then the text as Debian shows it, wrapped by hand.
string(CONCAT _networkoperation_about
    "NetworkOperation fetches one URL over HTTP or HTTPS with a single blocking\n"
    "GET, either into a file, with progress reports, or as text, under a 10 second\n"
    "watchdog.")
string(CONCAT CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "Blocking HTTP/HTTPS downloads for Qt ${QT_VERSION_MAJOR} applications\n"
    "${_networkoperation_about} This package holds the shared library and the\n"
    "logging library it writes its log lines through.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${NETWORKOPERATION_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The headers and the link only work with exactly the libraries they came with.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${NETWORKOPERATION_DEB_RUNTIME} (= ${PROJECT_VERSION}), ${_networkoperation_qt_dev}")
string(CONCAT CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Blocking HTTP/HTTPS downloads for Qt ${QT_VERSION_MAJOR} applications (development files)\n"
    "${_networkoperation_about} This package holds the headers, the CMake package\n"
    "${NETWORKOPERATION_PACKAGE_NAME} and the pkg-config file ${NETWORKOPERATION_PKGCONFIG_NAME}.pc.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ${NETWORKOPERATION_DEB_TOOL})
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION net)
# dpkg-shlibdeps knows nothing of a library that is not installed yet.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${NETWORKOPERATION_DEB_RUNTIME} (= ${PROJECT_VERSION})")
string(CONCAT CPACK_DEBIAN_TOOL_DESCRIPTION
    "Command-line downloader built on NetworkOperation (Qt ${QT_VERSION_MAJOR})\n"
    "${NETWORKOPERATION_DEB_TOOL} downloads one URL over HTTP or HTTPS into a file, showing\n"
    "its progress, or writes its body as text to standard output, with exit\n"
    "statuses that tell a timeout, a file error and a network error apart.")

# The install destinations are fixed at configuration, so only a build
# configured for /usr makes packages that install where Debian's do.
set(NETWORKOPERATION_PACKAGE_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/NetworkOperationCPackOptions.cmake)
configure_file(${CMAKE_CURRENT_LIST_DIR}/NetworkOperationCPackOptions.cmake.in
    ${CPACK_PROJECT_CONFIG_FILE} @ONLY)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/NetworkOperationDebCompress.cmake)

include(CPack)
