# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Builds the library with NETWORKOPERATION_VELMORALOG=system against a fake
# VelmoraLog installed in a temporary prefix, found through its CMake package
# (FIND=config) or given as a header directory and a library (FIND=paths).
# Then checks that the library needs the host's libVelmoraLog and carries
# nothing of the stand-in, that nothing of VelmoraLog is installed with it,
# and that a host built against the installed library sees the library's
# line arrive through the fake, once, and not in Qt's "velmora" category.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DCXX_COMPILER=...
#         -DQT_VERSION_MAJOR=5 -DFIND=config|paths -P system_velmoralog.cmake

include(${CMAKE_CURRENT_LIST_DIR}/scriptsupport.cmake)

unset(ENV{LD_LIBRARY_PATH})
file(REMOVE_RECURSE "${WORK_DIR}")
set(fake "${WORK_DIR}/fake")
set(prefix "${WORK_DIR}/prefix")
set(common -G "${GENERATOR}" -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
           -DQT_VERSION_MAJOR=${QT_VERSION_MAJOR} -DCMAKE_BUILD_TYPE=Release)

if(FIND STREQUAL "config")
    set(with_config ON)
    set(find_velmoralog "-DCMAKE_PREFIX_PATH=${fake}")
elseif(FIND STREQUAL "paths")
    set(with_config OFF)
    set(find_velmoralog "-DVELMORALOG_INCLUDE_DIR=${fake}/include"
                        "-DVELMORALOG_LIBRARY=${fake}/lib/libVelmoraLog.so")
else()
    message(FATAL_ERROR "FIND must be config or paths, not '${FIND}'")
endif()

run(COMMAND ${CMAKE_COMMAND} -S "${CMAKE_CURRENT_LIST_DIR}/fakevelmoralog"
            -B "${WORK_DIR}/fake-build" ${common} -DWITH_CONFIG=${with_config})
run(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/fake-build")
run(COMMAND ${CMAKE_COMMAND} --install "${WORK_DIR}/fake-build" --prefix "${fake}")

run(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${WORK_DIR}/build" ${common}
            -DNETWORKOPERATION_VELMORALOG=system ${find_velmoralog}
            -DBUILD_TESTING=OFF -DNETWORKOPERATION_BUILD_EXAMPLES=OFF)
run(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/build" --target NetworkOperation)
foreach(component runtime development)
    run(COMMAND ${CMAKE_COMMAND} --install "${WORK_DIR}/build" --prefix "${prefix}"
                --component ${component})
endforeach()

expect_no_velmoralog("${prefix}")
file(GLOB library "${prefix}/lib*/libNetworkOperation*.so.*.*")
run(COMMAND readelf -d "${library}")
expect("${run_output}" "\\(NEEDED\\)[^\n]*\\[libVelmoraLog\\.so\\.1\\]")
run(COMMAND nm -C "${library}")
expect("${run_output}" " U VelmoraLog::writeLog\\(VelmoraLog::LOG_LEVEL, QString\\)")
if(run_output MATCHES "lcVelmora")
    message(FATAL_ERROR "the stand-in is in ${library} beside the system's VelmoraLog")
endif()

# The library's run path does not lead to the fake, as none leads to another
# prefix; the linker and the loader find it as they would find any library.
set(ENV{LD_LIBRARY_PATH} "${fake}/lib")
file(GLOB package_dir "${prefix}/lib*/cmake/NetworkOperation*")
get_filename_component(package_name "${package_dir}" NAME)
run(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/hello-download"
            -B "${WORK_DIR}/hello-download" ${common} -DCMAKE_PREFIX_PATH=${prefix}
            -DNETWORKOPERATION_PACKAGE=${package_name})
run(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/hello-download")

# A refused connection is a network error, which downloadFile logs at level 1.
file(MAKE_DIRECTORY "${WORK_DIR}/downloads")
set(ENV{QT_LOGGING_RULES} "velmora=true")
run(COMMAND "${WORK_DIR}/hello-download/hello-download" "http://127.0.0.1:1/hello.txt"
            "${WORK_DIR}/downloads" EXPECT 3)
set(line "【NetworkDownloads】downloadFile--->network error!")
expect("${run_output}" "(^|\n)fake VelmoraLog \\[1\\] ${line}\n")
string(REPLACE "${line}" "" rest "${run_output}")
string(LENGTH "${run_output}" with)
string(LENGTH "${rest}" without)
string(LENGTH "${line}" once)
math(EXPR count "(${with} - ${without}) / ${once}")
if(NOT count EQUAL 1)
    message(FATAL_ERROR "the line arrived ${count} times, not once:\n${run_output}")
endif()

file(REMOVE_RECURSE "${WORK_DIR}")
