#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Runs clang-tidy with the committed .clang-tidy over the project's own sources
# of each configured build directory (its compile_commands.json), findings as
# errors. Builds first, since the tests include moc's output.
#   scripts/tidy.sh [BUILD_DIR...]        (default: build)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ $# -eq 0 ] && set -- "$root/build"

"$root/scripts/setup.sh" clang-tidy

status=0
for build in "$@"; do
    build=$(cd "$build" && pwd)
    # Switching the database on changes no compile flag, so nothing is rebuilt.
    cmake -S "$root" -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
    cmake --build "$build" --parallel "$(nproc)"

    # Our own translation units: moc's are left out, and so is anything that
    # lies outside the source tree.
    mapfile -t sources < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' \
        "$build/compile_commands.json" | grep "^$root/" | grep -v '_autogen/' | sort -u)
    echo "clang-tidy: ${#sources[@]} sources of $build" >&2
    # clang counts the warnings it suppressed in Qt's headers; only findings matter.
    printf '%s\n' "${sources[@]}" \
        | xargs -P "$(nproc)" -n 1 clang-tidy -p "$build" --quiet 2>&1 \
        | { grep -v -E '^[0-9]+ warnings? generated\.$' || true; } || status=1
done
exit $status
