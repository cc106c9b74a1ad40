#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Installs the Debian packages that building and testing need, if any are
# missing. Extra package names given as arguments are checked too.
#   scripts/setup.sh [package...]
set -euo pipefail

# nginx-light: the server of the HTTP/2 tests.
# The QML module and its example's test need Qt Quick and its controls.
packages=(cmake g++ make binutils qtbase5-dev openssl pkg-config man-db nginx-light
          qtdeclarative5-dev qml-module-qtquick2 qml-module-qtquick-controls2
          qml-module-qtquick-layouts qml-module-qtquick-window2 "$@")

missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
        sudo=(sudo)
    else
        echo "Missing Debian packages: ${missing[*]}" >&2
        echo "Install them with: sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
        exit 1
    fi
else
    sudo=()
fi

echo "Installing missing Debian packages: ${missing[*]}" >&2
"${sudo[@]}" apt-get update
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
