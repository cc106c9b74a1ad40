#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Makes the Debian packages of one build: configures BUILD_DIR for /usr as a
# Release build without tests or examples, builds it and runs `cpack -G DEB`
# there. Arguments after BUILD_DIR are passed to CMake's configure step.
#   scripts/package.sh BUILD_DIR [-DOPTION=VALUE...]
# scripts/package-test.sh checks the result.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ $# -lt 1 ]; then
    echo "usage: scripts/package.sh BUILD_DIR [-DOPTION=VALUE...]" >&2
    exit 64
fi
build=$1
shift

# dpkg-shlibdeps (dpkg-dev) computes the dependencies; cpack runs `file` on
# what it packs.
packages=(dpkg-dev file)
for argument in "$@"; do
    [[ $argument =~ ^-DQT_VERSION_MAJOR(:[A-Z]+)?=6$ ]] && packages+=(qt6-base-dev)
done
"$root/scripts/setup.sh" "${packages[@]}"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DNETWORKOPERATION_BUILD_EXAMPLES=OFF "$@"
cmake --build "$build" --parallel "$(nproc)"
# Only this run's packages, so that the test never checks a stale one.
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)
