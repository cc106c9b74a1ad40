#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Installs Doxygen if it is missing, then builds the API reference (the `docs`
# target) into BUILD_DIR/docs/html. Any Doxygen warning, an undocumented public
# member for instance, fails it, and so does a link to another site. Arguments are passed to CMake's configure step.
#   scripts/docs.sh [-DOPTION=VALUE...]
# NETWORKOPERATION_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NETWORKOPERATION_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" doxygen
cmake -S "$root" -B "$build" -DNETWORKOPERATION_BUILD_DOCS=ON "$@"
rm -rf "$build/docs/html"
cmake --build "$build" --target docs
# Doxygen turns every URL of the text into a link; the texts' URLs are
# examples (user:password@host), so a link to anything but Doxygen's own page
# is a mistake.
if grep -o 'href="[a-z]*://[^"]*"' "$build"/docs/html/*.html | grep -v '"https://www.doxygen.org/index.html"$' >&2; then
    echo "docs.sh: the API reference links to these hosts; write the URL in backticks" >&2
    exit 1
fi
echo "$build/docs/html/index.html"
