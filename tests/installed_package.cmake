# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT

# Installs the build into a temporary prefix, moves the prefix elsewhere, and
# checks that what is installed works from there without LD_LIBRARY_PATH:
# nothing of the logging stand-in is installed, the installed netop-get runs,
# its manual page renders and is indexed under the tool's name, its bash
# completion loads, examples/hello-download configures, builds and runs against
# the CMake package, examples/progress-window and examples/multi-download
# configure and build against it (and examples/qml-download, with QMLDIR, the
# QML module's folder), and a host compiled with the pkg-config flags
# links and runs.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=...
#         -DCXX_COMPILER=... -DBINDIR=bin -DLIBDIR=lib -DMANDIR=share/man
#         -DDATADIR=share -DPACKAGE_NAME=NetworkOperation
#         -DPKGCONFIG_NAME=networkoperation -DNETOPGET_NAME=netop-get -DVERSION=x.y.z
#         -DQT_VERSION_MAJOR=5 [-DHOST_FLAGS="-fsanitize=..."] [-DSKIP_INSTALL_RPATH=ON]
#         -P installed_package.cmake
# HOST_FLAGS are compiler and linker flags for the hosts built here: a sanitizer
# build's libraries need hosts that load the sanitizer runtimes first.

include(${CMAKE_CURRENT_LIST_DIR}/scriptsupport.cmake)

unset(ENV{LD_LIBRARY_PATH})
file(REMOVE_RECURSE "${WORK_DIR}")

run(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${WORK_DIR}/staging")

# A closed port on this host: the run reaches the network code and reports the
# refusal, so both libraries and Qt's network module were found and loaded.
set(refused_url "http://127.0.0.1:1/hello.txt")

# pkg-config: the flags alone must be enough to compile, link and run a host.
# The .pc file names the prefix it was installed into, absolute: it is read
# there, before the move below.
set(ENV{PKG_CONFIG_PATH} "${WORK_DIR}/staging/${LIBDIR}/pkgconfig")
run(COMMAND pkg-config --dont-define-prefix --variable=prefix ${PKGCONFIG_NAME})
expect("${run_output}" "^${WORK_DIR}/staging\n$")
run(COMMAND pkg-config --cflags --libs ${PKGCONFIG_NAME})
string(STRIP "${run_output}" flags)
expect("${flags}" "-I[^ ]*/include/${PACKAGE_NAME}( |$)")
expect("${flags}" "-l${PACKAGE_NAME}( |$)")
expect("${flags}" "-lQt[0-9]Core")
# The public headers use Qt's network classes.
expect("${flags}" "-lQt[0-9]Network")
run(COMMAND pkg-config --variable=libdir ${PKGCONFIG_NAME})
string(STRIP "${run_output}" libdir)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(host_flags UNIX_COMMAND "${HOST_FLAGS}")
# Qt is built with -reduce-relocations, so hosts must compile position-independent.
run(COMMAND ${CXX_COMPILER} -std=c++17 -fPIC ${host_flags}
            "${SOURCE_DIR}/examples/hello-download/main.cpp" ${flags} "-Wl,-rpath,${libdir}"
            -o "${WORK_DIR}/hello-pkgconfig")
if(SKIP_INSTALL_RPATH)
    set(ENV{LD_LIBRARY_PATH} "${WORK_DIR}/staging/${LIBDIR}")
endif()
run(COMMAND "${WORK_DIR}/hello-pkgconfig" "${refused_url}" EXPECT 3)
expect("${run_output}" "^name: hello.txt\nresult: 3\nConnection refused\n$")
unset(ENV{LD_LIBRARY_PATH})
unset(ENV{PKG_CONFIG_PATH})

# Run paths relative to $ORIGIN keep working after a move; absolute ones would not.
file(RENAME "${WORK_DIR}/staging" "${WORK_DIR}/prefix")
set(prefix "${WORK_DIR}/prefix")
# A build for a system prefix (Debian's) installs no run path at all, and its
# programs find the libraries as the system's would.
if(SKIP_INSTALL_RPATH)
    set(ENV{LD_LIBRARY_PATH} "${prefix}/${LIBDIR}")
endif()

# The logging stand-in lives inside the library, so that it never meets the
# host's own VelmoraLog: nothing of it is installed.
expect_no_velmoralog("${prefix}")

run(COMMAND "${prefix}/${BINDIR}/${NETOPGET_NAME}" --version)
expect("${run_output}" "^${NETOPGET_NAME} ${VERSION}\n$")
# An empty entry of a run path is the current directory to the loader: a
# library planted where the tool is run would be loaded.
foreach(binary "${prefix}/${BINDIR}/${NETOPGET_NAME}"
        "${prefix}/${LIBDIR}/lib${PACKAGE_NAME}.so.${VERSION}")
    run(COMMAND readelf --dynamic "${binary}")
    string(REGEX MATCHALL "\\((RPATH|RUNPATH)\\)[^\n]*" paths "${run_output}")
    foreach(path IN LISTS paths)
        string(REGEX REPLACE ".*\\[(.*)\\]$" "\\1" entries "${path}")
        if(entries STREQUAL "" OR entries MATCHES "^:|::|:$")
            message(FATAL_ERROR "${binary}: an empty entry in its run path [${entries}]")
        endif()
    endforeach()
endforeach()

# The manual page renders without warnings and the completion loads, with or
# without the bash-completion package.
set(manpage "${prefix}/${MANDIR}/man1/${NETOPGET_NAME}.1")
run(COMMAND env MANWIDTH=80 man --warnings -l "${manpage}")
expect("${run_output}" "--ca-certificate")
expect("${run_output}" "EXIT STATUS")
if(run_output MATCHES "warning")
    message(FATAL_ERROR "the manual page renders with warnings:\n${run_output}")
endif()
# whatis and apropos index the page under the tool's own name.
run(COMMAND lexgrog "${manpage}")
expect("${run_output}" ": \"${NETOPGET_NAME} - download ")
set(completion "${prefix}/${DATADIR}/bash-completion/completions/${NETOPGET_NAME}")
run(COMMAND bash --norc -c "source '${completion}' && complete -p ${NETOPGET_NAME}")
expect("${run_output}" "^complete -F _netop_get ${NETOPGET_NAME}\n$")


run(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/hello-download"
            -B "${WORK_DIR}/hello-download" -G "${GENERATOR}"
            -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
            -DNETWORKOPERATION_PACKAGE=${PACKAGE_NAME}
            "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
run(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/hello-download")
run(COMMAND "${WORK_DIR}/hello-download/hello-download" "${refused_url}" EXPECT 3)
expect("${run_output}" "^name: hello.txt\nresult: 3\nConnection refused\n$")

# The Widgets hosts build the same way, and so does the QML one where the QML
# module was built and installed; their windows are tested in the tree.
set(examples progress-window multi-download)
if(QMLDIR)
    foreach(file IN ITEMS qmldir libnetworkoperationqmlplugin.so)
        if(NOT EXISTS "${prefix}/${QMLDIR}/NetworkOperation/${file}")
            message(FATAL_ERROR "not installed: ${QMLDIR}/NetworkOperation/${file}")
        endif()
    endforeach()
    list(APPEND examples qml-download)
endif()
foreach(example IN LISTS examples)
    run(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/examples/${example}"
                -B "${WORK_DIR}/${example}" -G "${GENERATOR}"
                -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_PREFIX_PATH=${prefix}
                -DQT_VERSION_MAJOR=${QT_VERSION_MAJOR} -DNETWORKOPERATION_PACKAGE=${PACKAGE_NAME}
                "-DCMAKE_CXX_FLAGS=${HOST_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${HOST_FLAGS}")
    run(COMMAND ${CMAKE_COMMAND} --build "${WORK_DIR}/${example}")
endforeach()


file(REMOVE_RECURSE "${WORK_DIR}")
