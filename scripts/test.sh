#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Installs what is missing, then configures, builds and runs the test suite.
# Arguments are passed to CMake's configure step.
#   scripts/test.sh [-DOPTION=VALUE...]
# NETWORKOPERATION_BUILD_DIR chooses the build directory (default: build).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NETWORKOPERATION_BUILD_DIR:-$root/build}

# A Qt 6 build (-DQT_VERSION_MAJOR=6) needs Qt 6 as well, its Qt Quick included.
packages=()
for argument in "$@"; do
    [[ $argument =~ ^-DQT_VERSION_MAJOR(:[A-Z]+)?=6$ ]] \
        && packages=(qt6-base-dev qt6-declarative-dev qml6-module-qtquick
                     qml6-module-qtquick-controls qml6-module-qtquick-layouts
                     qml6-module-qtquick-window qml6-module-qtqml-workerscript
                     qml6-module-qtquick-templates)
done
"$root/scripts/setup.sh" "${packages[@]}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build" --parallel "$(nproc)"

# Most slow tests sleep on a 10 s watchdog, so run more of them than there are cores.
jobs=$(nproc)
[ "$jobs" -lt 8 ] && jobs=8
ctest --test-dir "$build" --output-on-failure --parallel "$jobs"
