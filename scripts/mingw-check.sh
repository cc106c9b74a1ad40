#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Compiles, syntax only, every source of the library, the QML plugin and
# netop-get as a Windows build would: MinGW-w64's g++ against the installed
# Qt 5 headers, with the Windows units of each platform seam in place of the
# POSIX and Linux ones. Proves that the code builds for Windows; linking and
# running need a Windows machine (docs/development.md).
#   scripts/mingw-check.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/scripts/setup.sh" g++-mingw-w64-x86-64-posix qtbase5-dev qtdeclarative5-dev
compiler=x86_64-w64-mingw32-g++-posix
qt=$(pkg-config --variable=includedir Qt5Core)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# What generate_export_header writes for a Windows DLL.
cat >"$work/networkoperation_export.h" <<'EOF'
#ifndef NETWORKOPERATION_EXPORT_H
#define NETWORKOPERATION_EXPORT_H
#ifdef NetworkOperation_EXPORTS
#  define NETWORKOPERATION_EXPORT __declspec(dllexport)
#else
#  define NETWORKOPERATION_EXPORT __declspec(dllimport)
#endif
#define NETWORKOPERATION_NO_EXPORT
#endif
EOF

version=$(sed -n 's/^project(NetworkOperation VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
flags=(-std=c++17 -fsyntax-only -Wall -Wextra -Wpedantic
       # Qt 5's headers redeclare their exports in ways MinGW warns about.
       -Wno-attributes -Wno-ignored-attributes
       -DQT_NO_CAST_FROM_ASCII -DQT_NO_URL_CAST_FROM_STRING
       -DQT_NO_NARROWING_CONVERSIONS_IN_CONNECT -DQT_NO_KEYWORDS
       -DNETWORKOPERATION_FILE_ENGINE_PORTABLE
       -DNETOPGET_NAME='"netop-get"' -DNETOPGET_VERSION="\"$version\""
       -I"$work" -I"$root/download" -I"$root/velmoralog" -I"$root/tools/netop-get"
       -I"$qt" -I"$qt/QtCore" -I"$qt/QtNetwork" -I"$qt/QtQml")

# A platform unit goes to the build of its platform: _unix and _linux are not
# Windows's.
sources=()
for directory in download velmoralog qml tools/netop-get; do
    for source in "$root/$directory"/*.cpp; do
        case $source in
        *_unix.cpp | *_linux.cpp) continue ;;
        esac
        sources+=("$source")
    done
done

moc="$(pkg-config --variable=host_bins Qt5Core)/moc"
failed=0
for source in "${sources[@]}"; do
    # A class declared in its .cpp includes what moc makes of it.
    if grep -q '^#include "[a-z_]*\.moc"' "$source"; then
        "$moc" -I"$qt" -I"$qt/QtCore" -I"$qt/QtQml" -I"$root/download" \
            -o "$work/$(basename "${source%.cpp}").moc" "$source"
    fi
    defines=()
    case $source in
    */download/*) defines=(-DNetworkOperation_EXPORTS) ;;
    esac
    if ! "$compiler" "${flags[@]}" "${defines[@]}" "$source" 2>"$work/errors"; then
        echo "mingw-check: ${source#"$root"/} does not compile for Windows:" >&2
        grep -E 'error' "$work/errors" | head -20 >&2
        failed=$((failed + 1))
    elif grep -q 'warning:' "$work/errors"; then
        echo "mingw-check: ${source#"$root"/} has warnings for Windows:" >&2
        grep -A3 'warning:' "$work/errors" | head -20 >&2
        failed=$((failed + 1))
    fi
done
echo "mingw-check: ${#sources[@]} sources, $failed failed"
[ "$failed" -eq 0 ]
