#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Runs a command while a CPU hog keeps every core busy, as another build on a
# CI machine or a packager's would, and exits with the command's status. A
# test that holds only on an idle machine fails here. Installs stress-ng when
# missing.
#   scripts/under-load.sh COMMAND [ARGUMENT...]
# For instance the suite, three times over and three tests a core:
#   scripts/under-load.sh ctest --test-dir build --parallel $((3 * $(nproc))) \
#       --repeat until-fail:3 --output-on-failure
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -eq 0 ]; then
    echo "usage: scripts/under-load.sh COMMAND [ARGUMENT...]" >&2
    exit 64
fi
"$root/scripts/setup.sh" stress-ng

# One worker a core, at the command's own priority, so that the two compete.
stress-ng --cpu "$(nproc)" --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null || true; wait "$hog" 2>/dev/null || true' EXIT
"$@"
