#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Checks the packages that scripts/package.sh made in OUT_DIR without
# installing them: the package files and their file lists (the QML modules
# where Qt looks for them, the reference with every link found, the examples),
# the control fields, declared dependencies and control files (symbols,
# ldconfig trigger), that no installed file has a run path, names the build
# tree or has anything of VelmoraLog, that the binaries are hardened and
# stripped with their debug symbols in the -dbgsym packages, and that lintian
# -I --pedantic reports no tag at all. Then, with the packages unpacked into a
# temporary directory: the manual pages render and are indexed under the
# tools' names, the tools run, and hosts build against the unpacked
# development packages with pkg-config and with CMake and run. Last, that the
# Qt 5 and Qt 6 packages share no file, so that they install side by side.
# With a second directory, its packages must be byte for byte the same as the
# first's.
#   scripts/package-test.sh OUT_DIR [OTHER_OUT_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
    echo "usage: scripts/package-test.sh OUT_DIR [OTHER_OUT_DIR]" >&2
    exit 64
fi
out=$(cd "$1" && pwd)
"$root/scripts/setup.sh" dpkg-dev lintian man-db pkg-config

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

control_file() {
    dpkg-deb --ctrl-tarfile "$1" | tar -xO "./$2" 2>/dev/null
}

elf_files() {
    find "$1" -type f -exec sh -c 'head -c 4 "$1" | grep -q "^.ELF"' sh {} \; -print | sort
}

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
upstream=${version%-*}
major=${upstream%%.*}
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
lib=usr/lib/$multiarch
refused_url=http://127.0.0.1:1/hello.txt
unset LD_LIBRARY_PATH

expected_files=(
    "networkoperation_$upstream.orig.tar.xz"
    "networkoperation_$version.debian.tar.xz"
    "networkoperation_$version.dsc"
)
for package in libnetworkoperation$major libnetworkoperation-dev netop-get \
               qml-module-networkoperation libnetworkoperation-qt6-$major \
               libnetworkoperation-qt6-dev netop-get-qt6 qml6-module-networkoperation; do
    expected_files+=("${package}_${version}_$arch.deb")
    [[ $package == *-dev ]] || expected_files+=("$package-dbgsym_${version}_$arch.deb")
done
expected_files+=("libnetworkoperation-doc_${version}_all.deb")
expect_equal "the packages in $out" "$(printf '%s\n' "${expected_files[@]}" | sort)" \
    "$(cd "$out" && ls -1 -- *.deb *.dsc *.tar.* | sort)"

# Every tag fails, down to the informational and pedantic ones (an override
# that no longer matches is one); what debian/source/lintian-overrides names
# is said there. lintian says that it runs as root.
lintian -I --pedantic --fail-on error,warning,info,pedantic \
    "$out/networkoperation_${version}_$arch.changes" \
    2> >(grep -v 'root privileges' >&2) || fail "lintian reports tags"

all_files=()
for qt in 5 6; do
    case $qt in
    5) suffix= runtime=libnetworkoperation$major qtcore=libqt5core5a qtnetwork=libqt5network5
       qtdev=qtbase5-dev qml=qml-module-networkoperation qtqml=libqt5qml5
       qmldir=$(/usr/lib/qt5/bin/qmake -query QT_INSTALL_QML) ;;
    6) suffix=-qt6 runtime=libnetworkoperation-qt6-$major qtcore=libqt6core6
       qtnetwork=libqt6network6 qtdev=qt6-base-dev qml=qml6-module-networkoperation
       qtqml=libqt6qml6 qmldir=$(/usr/lib/qt6/bin/qmake6 -query QT_INSTALL_QML) ;;
    esac
    name=NetworkOperation$suffix
    dev=libnetworkoperation$suffix-dev
    tool=netop-get$suffix
    echo "package-test: $runtime, $dev and $tool $version" >&2
    runtime_deb=$out/${runtime}_${version}_$arch.deb
    dev_deb=$out/${dev}_${version}_$arch.deb
    tool_deb=$out/${tool}_${version}_$arch.deb
    qml_deb=$out/${qml}_${version}_$arch.deb
    debs=("$runtime_deb" "$dev_deb" "$tool_deb" "$qml_deb")

    expect_equal "the files of $runtime" "$(sort <<EOF
$lib/libNetworkOperation$suffix.so.$major -> libNetworkOperation$suffix.so.$upstream
$lib/libNetworkOperation$suffix.so.$upstream
usr/share/doc/$runtime/changelog.Debian.gz
usr/share/doc/$runtime/copyright
usr/share/lintian/overrides/$runtime
EOF
)" "$(contents "$runtime_deb")"
    expect_equal "the files of $dev" "$(sort <<EOF
usr/include/$name/downloaddetails.h
usr/include/$name/downloadoptions.h
usr/include/$name/networkdownloadqueue.h
usr/include/$name/networkdownloads.h
usr/include/$name/networkdownloadtask.h
usr/include/$name/networkoperation_export.h
$lib/cmake/$name/${name}Config.cmake
$lib/cmake/$name/${name}ConfigVersion.cmake
$lib/cmake/$name/${name}Targets-none.cmake
$lib/cmake/$name/${name}Targets.cmake
$lib/libNetworkOperation$suffix.so -> libNetworkOperation$suffix.so.$major
$lib/pkgconfig/networkoperation$suffix.pc
usr/share/doc/$dev/changelog.Debian.gz
usr/share/doc/$dev/copyright
EOF
)" "$(contents "$dev_deb")"
    expect_equal "the files of $tool" "$(sort <<EOF
usr/bin/$tool
usr/share/bash-completion/completions/$tool
usr/share/doc/$tool/changelog.Debian.gz
usr/share/doc/$tool/copyright
usr/share/man/man1/$tool.1.gz
EOF
)" "$(contents "$tool_deb")"

    # The QML module where this Qt's QML looks for it.
    expect_equal "the files of $qml" "$(sort <<EOF
${qmldir#/}/NetworkOperation/libnetworkoperationqmlplugin.so
${qmldir#/}/NetworkOperation/qmldir
usr/share/doc/$qml/changelog.Debian.gz
usr/share/doc/$qml/copyright
EOF
)" "$(contents "$qml_deb")"
    expect_equal "Multi-Arch of $qml" same "$(dpkg-deb -f "$qml_deb" Multi-Arch)"
    depends=$(dpkg-deb -f "$qml_deb" Depends)
    for package in "$runtime" "$qtqml"; do
        expect_match "Depends of $qml" "$depends" "(^|, )$package \\(>= [^)]+\\)(,|$)"
    done
    expect_equal "the qmldir of $qml" "module NetworkOperation
plugin networkoperationqmlplugin
classname NetworkOperationQmlPlugin" "$(dpkg-deb --fsys-tarfile "$qml_deb" \
        | tar -xO "./${qmldir#/}/NetworkOperation/qmldir")"

    for deb in "${debs[@]}"; do
        expect_equal "Version of $deb" "$version" "$(dpkg-deb -f "$deb" Version)"
        expect_equal "Architecture of $deb" "$arch" "$(dpkg-deb -f "$deb" Architecture)"
        expect_equal "Source of $deb" networkoperation "$(dpkg-deb -f "$deb" Source)"
        for field in Maintainer Description Section Priority; do
            [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "$deb has no $field"
        done
    done
    expect_equal "Package of $runtime_deb" "$runtime" "$(dpkg-deb -f "$runtime_deb" Package)"
    expect_equal "Package of $dev_deb" "$dev" "$(dpkg-deb -f "$dev_deb" Package)"
    expect_equal "Package of $tool_deb" "$tool" "$(dpkg-deb -f "$tool_deb" Package)"
    expect_equal "Multi-Arch of $runtime" same "$(dpkg-deb -f "$runtime_deb" Multi-Arch)"
    expect_equal "Multi-Arch of $dev" same "$(dpkg-deb -f "$dev_deb" Multi-Arch)"

    # Computed dependencies name the Qt libraries; the development files need
    # exactly the runtime package they came with, the tool one that has its
    # symbols, as the symbols file says.
    depends=$(dpkg-deb -f "$runtime_deb" Depends)
    for package in libc6 'libstdc\+\+6' "$qtcore" "$qtnetwork"; do
        expect_match "Depends of $runtime" "$depends" "(^|, )$package \\(>= [^)]+\\)(,|$)"
    done
    expect_equal "Depends of $dev" "$runtime (= $version), $qtdev" \
        "$(dpkg-deb -f "$dev_deb" Depends)"
    depends=$(dpkg-deb -f "$tool_deb" Depends)
    # The symbols file asks for the version that brought the newest symbol the
    # tool uses, which need not be this one.
    expect_match "Depends of $tool" "$depends" "(^|, )$runtime \\(>= [0-9][^)]*\\)(,|$)"
    expect_match "Depends of $tool" "$depends" "(^|, )$qtcore \\(>= [^)]+\\)(,|$)"

    # The symbols file, which the build checked against the library, goes
    # with it; ldconfig runs from the trigger alone, not from scripts.
    symbols=$(control_file "$runtime_deb" symbols) || fail "$runtime has no symbols file"
    expect_equal "the first line of the symbols file of $runtime" \
        "libNetworkOperation$suffix.so.$major $runtime #MINVER#" "$(head -n 1 <<<"$symbols")"
    expect_equal "the symbols of $runtime" \
        "$(sed -n 's/^ (c++)"\(.*\)@Base" .*/\1/p' "$root/debian/$runtime.symbols" | sort -u)" \
        "$(sed -n 's/^ \(_Z[^@]*\)@Base .*/\1/p' <<<"$symbols" | c++filt | sort -u)"
    expect_match "the triggers file of $runtime" "$(control_file "$runtime_deb" triggers)" \
        "^activate-noawait ldconfig$"
    for script in preinst postinst prerm postrm; do
        if control_file "$runtime_deb" "$script" >/dev/null; then
            fail "$runtime has a $script"
        fi
    done

    unpacked=$work/qt$qt
    for deb in "${debs[@]}"; do
        dpkg-deb -x "$deb" "$unpacked"
    done
    if grep -rlF -- "$out" "$unpacked" >&2; then
        fail "these unpacked files name the build tree $out"
    fi
    if find "$unpacked" -iname '*velmora*' | grep . >&2; then
        fail "files of the logging stand-in are packaged"
    fi

    # No run path, no VelmoraLog, hardened (PIE, RELRO, bind now), stripped,
    # and each binary's debug symbols in the -dbgsym package under its build ID.
    dpkg-deb -x "$out/${runtime}-dbgsym_${version}_$arch.deb" "$work/dbgsym-qt$qt"
    dpkg-deb -x "$out/${tool}-dbgsym_${version}_$arch.deb" "$work/dbgsym-qt$qt"
    dpkg-deb -x "$out/${qml}-dbgsym_${version}_$arch.deb" "$work/dbgsym-qt$qt"
    elves=$(elf_files "$unpacked")
    expect_equal "the binaries of the Qt $qt packages" "$(sort <<EOF
$unpacked/usr/bin/$tool
$unpacked/$lib/libNetworkOperation$suffix.so.$upstream
$unpacked$qmldir/NetworkOperation/libnetworkoperationqmlplugin.so
EOF
)" "$elves"
    while IFS= read -r elf; do
        dynamic=$(readelf -d "$elf")
        if grep -E '\((RUNPATH|RPATH)\)' <<<"$dynamic" >&2; then
            fail "$elf has a run path"
        fi
        if grep -i 'velmora' <<<"$dynamic" >&2; then
            fail "$elf needs a VelmoraLog library"
        fi
        expect_match "the dynamic flags of $elf" "$dynamic" '\(FLAGS(_1)?\)[^\n]*\b(BIND_NOW|NOW)\b'
        expect_match "the file type of $elf" "$(readelf -h "$elf")" 'Type: +DYN '
        expect_match "the segments of $elf" "$(readelf -lW "$elf")" 'GNU_RELRO'
        if readelf -SW "$elf" | grep -E '\.(debug_info|symtab) ' >&2; then
            fail "$elf is not stripped"
        fi
        build_id=$(readelf -n "$elf" | sed -n 's/.*Build ID: *\([0-9a-f]*\).*/\1/p')
        [ -f "$work/dbgsym-qt$qt/usr/lib/debug/.build-id/${build_id:0:2}/${build_id:2}.debug" ] \
            || fail "no debug symbols for $elf (build ID $build_id) in the -dbgsym packages"
    done <<<"$elves"

    # The manual page renders without warnings and is indexed under the
    # tool's own name (what whatis and apropos show).
    page=$unpacked/usr/share/man/man1/$tool.1.gz
    rendered=$(MANWIDTH=80 man --warnings -l "$page" 2>&1)
    expect_match "the manual page of $tool" "$rendered" "EXIT STATUS"
    if grep -i 'warning' <<<"$rendered" >&2; then
        fail "the manual page of $tool renders with warnings"
    fi
    expect_match "the NAME of $tool's manual page" "$(lexgrog "$page")" ": \"$tool - download "

    # Without a run path the tool finds the unpacked library as it would find
    # the installed one, through the loader's path. The refused connection
    # shows that Qt's network module was loaded too.
    export LD_LIBRARY_PATH=$unpacked/$lib
    expect_equal "$tool --version" "$tool $upstream" "$("$unpacked/usr/bin/$tool" --version)"
    status=0
    "$unpacked/usr/bin/$tool" --quiet --text "$refused_url" 2>/dev/null || status=$?
    # 6: the tool's status for a refused connection.
    expect_equal "exit status of $tool for a refused connection" 6 "$status"

    # The .pc file names the prefix it is installed into, /usr; a copy that
    # names the unpacked tree instead builds a host against it.
    export PKG_CONFIG_PATH=$unpacked/$lib/pkgconfig
    expect_equal "the prefix of networkoperation$suffix.pc" /usr \
        "$(pkg-config --dont-define-prefix --variable=prefix "networkoperation$suffix")"
    mkdir -p "$work/pkgconfig-qt$qt"
    sed "s|^prefix=/usr$|prefix=$unpacked/usr|" "$unpacked/$lib/pkgconfig/networkoperation$suffix.pc" \
        >"$work/pkgconfig-qt$qt/networkoperation$suffix.pc"
    export PKG_CONFIG_PATH=$work/pkgconfig-qt$qt
    expect_equal "the include directory of networkoperation$suffix.pc" "$unpacked/usr/include" \
        "$(pkg-config --variable=includedir "networkoperation$suffix")"
    flags=$(pkg-config --cflags --libs "networkoperation$suffix")
    unset PKG_CONFIG_PATH
    # The public headers use Qt's network classes, so the flags bring them.
    expect_match "the flags of networkoperation$suffix.pc" "$flags" "-lQt${qt}Network( |$)"
    # shellcheck disable=SC2086 # the flags are meant to be split
    c++ -std=c++17 -fPIC "$root/examples/hello-download/main.cpp" $flags -o "$work/hello-pkgconfig-qt$qt"
    status=0
    output=$("$work/hello-pkgconfig-qt$qt" "$refused_url") || status=$?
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
    unset LD_LIBRARY_PATH

    mapfile -t -O "${#all_files[@]}" all_files < <(for deb in "${debs[@]}"; do contents "$deb"; done)
done

# The reference: its pages, registered with doc-base, every link found.
doc=libnetworkoperation-doc
doc_deb=$out/${doc}_${version}_all.deb
echo "package-test: $doc $version" >&2
expect_equal "Architecture of $doc" all "$(dpkg-deb -f "$doc_deb" Architecture)"
expect_equal "Section of $doc" doc "$(dpkg-deb -f "$doc_deb" Section)"
dpkg-deb -x "$doc_deb" "$work/doc"
for file in usr/share/doc/$doc/html/index.html usr/share/doc/$doc/html/classNetworkDownloads.html \
            usr/share/doc/$doc/html/classNetworkDownloadQueue.html \
            usr/share/doc-base/$doc.$doc; do
    [ -f "$work/doc/$file" ] || fail "$doc has no $file"
done
cmake -DHTML_DIR="$work/doc/usr/share/doc/$doc/html" \
    -P "$root/cmake/NetworkOperationDocsLinks.cmake" >/dev/null || fail "$doc has links that lead nowhere"
# The example programs as the sources have them, uncompressed, to build as they are.
diff -r "$root/examples" "$work/doc/usr/share/doc/$doc/examples" >&2 ||
    fail "$doc's examples are not the sources' examples/"
mapfile -t -O "${#all_files[@]}" all_files < <(contents "$doc_deb")

shared=$(printf '%s\n' "${all_files[@]}" | awk '{ print $1 }' | sort | uniq -d)
[ -z "$shared" ] || fail "files in more than one package: $shared"

if [ $# -eq 2 ]; then
    other=$(cd "$2" && pwd)
    expect_equal "the packages in $other" "$(printf '%s\n' "${expected_files[@]}" | sort)" \
        "$(cd "$other" && ls -1 -- *.deb *.dsc *.tar.* | sort)"
    for file in "${expected_files[@]}"; do
        cmp -- "$out/$file" "$other/$file" || fail "$file differs between $out and $other"
    done
    echo "package-test: the packages in $out and $other are identical" >&2
fi
echo "package-test: all packages in $out are as they must be" >&2
