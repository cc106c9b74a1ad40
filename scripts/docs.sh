#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Installs Doxygen if it is missing, then builds the API reference (the `docs`
# target) into BUILD_DIR/docs/html. Any Doxygen warning, an undocumented public
# member for instance, fails it. Arguments are passed to CMake's configure step.
#   scripts/docs.sh [-DOPTION=VALUE...]
# NETWORKOPERATION_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NETWORKOPERATION_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" doxygen
cmake -S "$root" -B "$build" -DNETWORKOPERATION_BUILD_DOCS=ON "$@"
cmake --build "$build" --target docs
echo "$build/docs/html/index.html"
