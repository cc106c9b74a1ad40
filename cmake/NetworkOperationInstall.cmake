# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# What `cmake --install` lays out under a prefix: libraries, public headers,
# netop-get, a CMake package and a pkg-config file. Every installed name derives
# from NETWORKOPERATION_PACKAGE_NAME, so that builds against different Qt
# versions can be installed side by side under different names.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A Qt 6 build installs as NetworkOperation-qt6 by default, so that it can sit
# beside the Qt 5 one in the same prefix.
if(QT_VERSION_MAJOR EQUAL 5)
    set(_networkoperation_default_name NetworkOperation)
else()
    set(_networkoperation_default_name NetworkOperation-qt${QT_VERSION_MAJOR})
endif()
set(NETWORKOPERATION_PACKAGE_NAME ${_networkoperation_default_name} CACHE STRING
    "Name of the installed package; library, header folder and pkg-config names derive from it")

# "NetworkOperation-qt6" gives "-qt6", which VelmoraLog's file name carries too.
string(REGEX REPLACE "^NetworkOperation" "" NETWORKOPERATION_NAME_SUFFIX
       "${NETWORKOPERATION_PACKAGE_NAME}")
string(TOLOWER "${NETWORKOPERATION_PACKAGE_NAME}" NETWORKOPERATION_PKGCONFIG_NAME)
set(NETWORKOPERATION_INCLUDE_SUBDIR "${CMAKE_INSTALL_INCLUDEDIR}/${NETWORKOPERATION_PACKAGE_NAME}")
set(NETWORKOPERATION_CMAKE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/${NETWORKOPERATION_PACKAGE_NAME}")

# Relative run paths, so that an installed prefix works wherever it is moved,
# without LD_LIBRARY_PATH.
file(RELATIVE_PATH _networkoperation_bin_to_lib
     "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${CMAKE_INSTALL_LIBDIR}")
set(NETWORKOPERATION_LIB_RPATH "$ORIGIN")
set(NETWORKOPERATION_BIN_RPATH "$ORIGIN/${_networkoperation_bin_to_lib}")

install(EXPORT NetworkOperationTargets
    NAMESPACE NetworkOperation::
    FILE ${NETWORKOPERATION_PACKAGE_NAME}Targets.cmake
    DESTINATION ${NETWORKOPERATION_CMAKE_DIR}
    COMPONENT development)

configure_package_config_file(
    ${CMAKE_CURRENT_LIST_DIR}/NetworkOperationConfig.cmake.in
    ${PROJECT_BINARY_DIR}/${NETWORKOPERATION_PACKAGE_NAME}Config.cmake
    INSTALL_DESTINATION ${NETWORKOPERATION_CMAKE_DIR})
write_basic_package_version_file(
    ${PROJECT_BINARY_DIR}/${NETWORKOPERATION_PACKAGE_NAME}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${PROJECT_BINARY_DIR}/${NETWORKOPERATION_PACKAGE_NAME}Config.cmake
    ${PROJECT_BINARY_DIR}/${NETWORKOPERATION_PACKAGE_NAME}ConfigVersion.cmake
    DESTINATION ${NETWORKOPERATION_CMAKE_DIR}
    COMPONENT development)

# The prefix is written in as the install makes it, since
# `cmake --install --prefix` chooses it after configuration: the template
# keeps its placeholder until then. pkg-config --define-prefix finds a moved
# prefix from the file's place.
set(NETWORKOPERATION_INSTALL_PREFIX "@NETWORKOPERATION_INSTALL_PREFIX@")
set(networkoperation_pc ${PROJECT_BINARY_DIR}/${NETWORKOPERATION_PKGCONFIG_NAME}.pc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/networkoperation.pc.in ${networkoperation_pc}.in @ONLY)
install(CODE "set(NETWORKOPERATION_INSTALL_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
    configure_file(\"${networkoperation_pc}.in\" \"${networkoperation_pc}\" @ONLY)"
    COMPONENT development)
install(FILES ${networkoperation_pc}
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT development)
