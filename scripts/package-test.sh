#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Checks the Debian packages that scripts/package.sh made in each BUILD_DIR
# without installing them: the package files and their file lists, the control
# fields and declared dependencies, what lintian reports as errors; then, with
# the packages unpacked into a temporary directory, that netop-get runs from
# there and that hosts build against the unpacked development package with
# pkg-config and with CMake and run. Last, that the packages of the different
# builds (Qt 5 and Qt 6) share no file, so that they install side by side.
#   scripts/package-test.sh BUILD_DIR...
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -lt 1 ]; then
    echo "usage: scripts/package-test.sh BUILD_DIR..." >&2
    exit 64
fi
"$root/scripts/setup.sh" dpkg-dev lintian

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "package-test: $*" >&2
    exit 1
}

# expect_equal WHAT EXPECTED ACTUAL
expect_equal() {
    [ "$2" = "$3" ] && return 0
    diff -u <(printf '%s\n' "$2") <(printf '%s\n' "$3") >&2 || true
    fail "$1 differs from what it must be (- expected, + actual)"
}

# expect_match WHAT TEXT PATTERN (an extended regular expression)
expect_match() {
    grep -Eq -- "$3" <<<"$2" || fail "$1: '$2' does not match '$3'"
}

# The files and links of a package, without directories, sorted.
contents() {
    dpkg-deb -c "$1" | awk '$6 !~ /\/$/ { sub(/^\.\//, "", $6); print $6, $7, $8 }' \
        | sed 's/ *$//' | sort
}

version=$(sed -n 's/^project(NetworkOperation VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || fail "no version in CMakeLists.txt"
major=${version%%.*}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
refused_url=http://127.0.0.1:1/hello.txt
unset LD_LIBRARY_PATH

all_files=()
for build in "$@"; do
    build=$(cd "$build" && pwd)
    qt=$(sed -n 's/^QT_VERSION_MAJOR:STRING=//p' "$build/CMakeCache.txt")
    case $qt in
    5) suffix= runtime=libnetworkoperation$major qtcore=libqt5core5a qtnetwork=libqt5network5
       qtdev=qtbase5-dev ;;
    6) suffix=-qt6 runtime=libnetworkoperation-qt6-$major qtcore=libqt6core6
       qtnetwork=libqt6network6 qtdev=qt6-base-dev ;;
    *) fail "$build: not a configured build (QT_VERSION_MAJOR '$qt')" ;;
    esac
    name=NetworkOperation$suffix
    dev=libnetworkoperation$suffix-dev
    tool=netop-get$suffix
    lib=usr/lib/$multiarch
    echo "package-test: $runtime, $dev and $tool $version from $build" >&2

    expect_equal "the packages in $build" \
        "$(printf '%s\n' "${dev}_${version}_$arch.deb" "${runtime}_${version}_$arch.deb" \
                         "${tool}_${version}_$arch.deb" | sort)" \
        "$(cd "$build" && ls -1 -- *.deb | sort)"
    runtime_deb=$build/${runtime}_${version}_$arch.deb
    dev_deb=$build/${dev}_${version}_$arch.deb
    tool_deb=$build/${tool}_${version}_$arch.deb

    expect_equal "the files of $runtime" "$(sort <<EOF
$lib/libNetworkOperation$suffix.so.$major -> libNetworkOperation$suffix.so.$version
$lib/libNetworkOperation$suffix.so.$version
$lib/libVelmoraLog$suffix.so.$major -> libVelmoraLog$suffix.so.$version
$lib/libVelmoraLog$suffix.so.$version
usr/share/doc/$runtime/changelog.gz
usr/share/doc/$runtime/copyright
EOF
)" "$(contents "$runtime_deb")"
    expect_equal "the files of $dev" "$(sort <<EOF
usr/include/$name/downloaddetails.h
usr/include/$name/downloadoptions.h
usr/include/$name/networkdownloads.h
usr/include/$name/networkdownloadtask.h
usr/include/$name/networkoperation_export.h
usr/include/$name/velmoralog.h
usr/include/$name/velmoralog_export.h
$lib/cmake/$name/${name}Config.cmake
$lib/cmake/$name/${name}ConfigVersion.cmake
$lib/cmake/$name/${name}Targets-release.cmake
$lib/cmake/$name/${name}Targets.cmake
$lib/libNetworkOperation$suffix.so -> libNetworkOperation$suffix.so.$major
$lib/libVelmoraLog$suffix.so -> libVelmoraLog$suffix.so.$major
$lib/pkgconfig/networkoperation$suffix.pc
usr/share/doc/$dev/changelog.gz
usr/share/doc/$dev/copyright
EOF
)" "$(contents "$dev_deb")"
    expect_equal "the files of $tool" "$(sort <<EOF
usr/bin/netop-get$suffix
usr/share/bash-completion/completions/netop-get$suffix
usr/share/doc/$tool/changelog.gz
usr/share/doc/$tool/copyright
usr/share/man/man1/netop-get$suffix.1.gz
EOF
)" "$(contents "$tool_deb")"

    for deb in "$runtime_deb" "$dev_deb" "$tool_deb"; do
        expect_equal "Version of $deb" "$version" "$(dpkg-deb -f "$deb" Version)"
        expect_equal "Architecture of $deb" "$arch" "$(dpkg-deb -f "$deb" Architecture)"
        for field in Maintainer Description Section Priority; do
            [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "$deb has no $field"
        done
    done
    expect_equal "Package of $runtime_deb" "$runtime" "$(dpkg-deb -f "$runtime_deb" Package)"
    expect_equal "Package of $dev_deb" "$dev" "$(dpkg-deb -f "$dev_deb" Package)"
    expect_equal "Package of $tool_deb" "$tool" "$(dpkg-deb -f "$tool_deb" Package)"

    # Computed dependencies name the Qt libraries; the development files and
    # the tool need exactly the runtime package they were built with.
    depends=$(dpkg-deb -f "$runtime_deb" Depends)
    for package in libc6 'libstdc\+\+6' "$qtcore" "$qtnetwork"; do
        expect_match "Depends of $runtime" "$depends" "(^|, )$package \\(>= [^)]+\\)(,|$)"
    done
    expect_equal "Depends of $dev" "$runtime (= $version), $qtdev" \
        "$(dpkg-deb -f "$dev_deb" Depends)"
    depends=$(dpkg-deb -f "$tool_deb" Depends)
    expect_match "Depends of $tool" "$depends" "^$runtime \\(= $version\\), "
    expect_match "Depends of $tool" "$depends" "(^|, )$qtcore \\(>= [^)]+\\)(,|$)"
    # What hosts built against the -dev package will depend on.
    expect_equal "the shlibs file of $runtime" \
        "libNetworkOperation$suffix $major $runtime (>= $version)
libVelmoraLog$suffix $major $runtime (>= $version)" \
        "$(dpkg-deb --ctrl-tarfile "$runtime_deb" | tar -xO ./shlibs)"
    expect_equal "the triggers file of $runtime" "activate-noawait ldconfig" \
        "$(dpkg-deb --ctrl-tarfile "$runtime_deb" | tar -xO ./triggers)"

    # Warnings are shown; errors fail. lintian says that it runs as root.
    lintian --fail-on error "$runtime_deb" "$dev_deb" "$tool_deb" 2> >(grep -v 'root privileges' >&2) \
        || fail "lintian reports errors"

    unpacked=$work/qt$qt
    for deb in "$runtime_deb" "$dev_deb" "$tool_deb"; do
        dpkg-deb -x "$deb" "$unpacked"
    done
    if grep -rlF -- "$root" "$unpacked" >&2; then
        fail "these unpacked files name the source tree $root"
    fi

    # Relative run paths: the tool finds the unpacked libraries by itself. The
    # refused connection shows that Qt's network module was loaded too.
    expect_equal "netop-get$suffix --version" "netop-get $version" \
        "$("$unpacked/usr/bin/netop-get$suffix" --version)"
    status=0
    "$unpacked/usr/bin/netop-get$suffix" --quiet --text "$refused_url" 2>/dev/null || status=$?
    expect_equal "exit status of netop-get$suffix for a refused connection" 3 "$status"

    # The .pc file finds its prefix from where it lies, so it points into the
    # unpacked tree; the libraries come from there at run time.
    export PKG_CONFIG_PATH=$unpacked/$lib/pkgconfig
    expect_equal "the include directory of networkoperation$suffix.pc" "$unpacked/usr/include" \
        "$(realpath "$(pkg-config --variable=includedir "networkoperation$suffix")")"
    flags=$(pkg-config --cflags --libs "networkoperation$suffix")
    unset PKG_CONFIG_PATH
    # shellcheck disable=SC2086 # the flags are meant to be split
    c++ -std=c++17 -fPIC "$root/examples/hello-download/main.cpp" $flags -o "$work/hello-pkgconfig-qt$qt"
    status=0
    output=$(LD_LIBRARY_PATH=$unpacked/$lib "$work/hello-pkgconfig-qt$qt" "$refused_url") || status=$?
    expect_equal "exit status of the pkg-config host" 3 "$status"
    expect_equal "output of the pkg-config host" "name: hello.txt
result: 3
Connection refused" "$output"

    cmake -S "$root/examples/hello-download" -B "$work/hello-cmake-qt$qt" \
        -DCMAKE_PREFIX_PATH="$unpacked/usr" -DNETWORKOPERATION_PACKAGE="$name" >/dev/null
    cmake --build "$work/hello-cmake-qt$qt" >/dev/null
    status=0
    output=$("$work/hello-cmake-qt$qt/hello-download" "$refused_url") || status=$?
    expect_equal "exit status of the CMake host" 3 "$status"
    expect_equal "output of the CMake host" "name: hello.txt
result: 3
Connection refused" "$output"

    mapfile -t -O "${#all_files[@]}" all_files < <(contents "$runtime_deb"; contents "$dev_deb"; contents "$tool_deb")
done

shared=$(printf '%s\n' "${all_files[@]}" | awk '{ print $1 }' | sort | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"
echo "package-test: all packages of $* are as they must be" >&2
