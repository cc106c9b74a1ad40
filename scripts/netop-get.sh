#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Runs netop-get from the build tree, installing what is missing and building
# it first when needed. Arguments go to netop-get.
#   scripts/netop-get.sh [options] URL [DIR]
# NETWORKOPERATION_BUILD_DIR chooses the build directory (default: build), as
# for scripts/test.sh. All output of the set-up and the build goes to stderr,
# so that stdout carries only what netop-get prints.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NETWORKOPERATION_BUILD_DIR:-$root/build}
tool=$build/tools/netop-get/netop-get

# Not 1 to 3 or 64: those are netop-get's own statuses.
fail() {
    echo "netop-get.sh: $1" >&2
    exit 70
}

"$root/scripts/setup.sh" >&2 || fail "could not install the packages needed"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >&2 || fail "configuring failed"
fi
if [ -x "$tool" ]; then
    # Up to date in most runs: stay silent unless something goes wrong.
    if ! log=$(cmake --build "$build" --target netop-get --parallel "$(nproc)" 2>&1); then
        echo "$log" >&2
        fail "building netop-get failed"
    fi
else
    cmake --build "$build" --target netop-get --parallel "$(nproc)" >&2 || fail "building netop-get failed"
fi

exec "$tool" "$@"
