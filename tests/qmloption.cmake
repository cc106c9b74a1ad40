# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Configure says whether the QML module is built and why not, and the choice
# follows Qt Quick's presence unless it was set: a build directory configured
# while Qt Quick was missing builds the module once it is there. Qt Quick is
# hidden with CMAKE_DISABLE_FIND_PACKAGE_Qt<N>Quick.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=...
#         -DQT_VERSION_MAJOR=5 -P qmloption.cmake

include(${CMAKE_CURRENT_LIST_DIR}/scriptsupport.cmake)

file(REMOVE_RECURSE "${WORK_DIR}")
set(configure ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}" -G "${GENERATOR}"
              -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DQT_VERSION_MAJOR=${QT_VERSION_MAJOR}
              -DBUILD_TESTING=OFF -DNETWORKOPERATION_BUILD_EXAMPLES=OFF)
set(hidden -DCMAKE_DISABLE_FIND_PACKAGE_Qt${QT_VERSION_MAJOR}Quick=TRUE)
set(shown -DCMAKE_DISABLE_FIND_PACKAGE_Qt${QT_VERSION_MAJOR}Quick=FALSE)

run(COMMAND ${configure} ${hidden})
expect("${run_output}" "QML module NetworkOperation: not built, Qt ${QT_VERSION_MAJOR}'s Qml and Quick were not found")
run(COMMAND ${configure} ${shown})
expect("${run_output}" "QML module NetworkOperation: built")

run(COMMAND ${configure} -DNETWORKOPERATION_BUILD_QML=OFF)
expect("${run_output}" "QML module NetworkOperation: not built, NETWORKOPERATION_BUILD_QML is OFF")
run(COMMAND ${configure} ${hidden} -DNETWORKOPERATION_BUILD_QML=ON EXPECT 1)
expect("${run_output}" "NETWORKOPERATION_BUILD_QML is ON, but")
