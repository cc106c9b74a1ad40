#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Runs netop-get from the build, installing what is missing and building it
# first when needed. Arguments go to netop-get. It runs an installed copy (in
# netop-get-prefix/ of the build), not the build tree's program: CMake pads
# the run paths of installable programs with empty entries, which the loader
# reads as the current directory, so the build tree's netop-get run in a
# download directory would load a library planted there.
#   scripts/netop-get.sh [options] URL [DIR]
# NETWORKOPERATION_BUILD_DIR chooses the build directory (default: build), as
# for scripts/test.sh. All output of the set-up and the build goes to stderr,
# so that stdout carries only what netop-get prints.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NETWORKOPERATION_BUILD_DIR:-$root/build}

# Not 1 to 3 or 64: those are netop-get's own statuses.
fail() {
    echo "netop-get.sh: $1" >&2
    exit 70
}

"$root/scripts/setup.sh" >&2 || fail "could not install the packages needed"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 || fail "configuring failed"
fi
# Named after the package: netop-get-qt6 in a Qt 6 build.
package=$(sed -n 's/^NETWORKOPERATION_PACKAGE_NAME:STRING=//p' "$build/CMakeCache.txt")
bindir=$(sed -n 's/^CMAKE_INSTALL_BINDIR:PATH=//p' "$build/CMakeCache.txt")
prefix=$build/netop-get-prefix
tool=$prefix/${bindir:-bin}/netop-get${package#NetworkOperation}
targets=(netop-get netopget_completion_file)
if [ -x "$tool" ]; then
    # Up to date in most runs: stay silent unless something goes wrong.
    if ! log=$(cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc)" 2>&1); then
        echo "$log" >&2
        fail "building netop-get failed"
    fi
else
    cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc)" >&2 \
        || fail "building netop-get failed"
fi
# Copies only what changed since the last run; the copies get the installed
# run paths, relative to where they are.
for component in runtime tool; do
    if ! log=$(cmake --install "$build" --component "$component" --prefix "$prefix" 2>&1); then
        echo "$log" >&2
        fail "installing netop-get into $prefix failed"
    fi
done

exec "$tool" "$@"
