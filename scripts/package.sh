#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Builds the Debian source package and the binary packages of both Qt
# flavours into OUT_DIR (default: build-deb), from a clean copy of the tree:
# the upstream tarball networkoperation_VERSION.orig.tar.xz is made of the
# files git tracks (or would track) without debian/, unpacked with debian/
# beside it into OUT_DIR/networkoperation-VERSION, and dpkg-buildpackage runs
# there. Installs what the build needs first, when it is missing. Arguments
# after OUT_DIR go to dpkg-buildpackage (default: -us -uc); the environment's
# DEB_BUILD_OPTIONS apply ("nocheck" builds and runs no tests).
#   scripts/package.sh [OUT_DIR [dpkg-buildpackage options...]]
# scripts/package-test.sh checks the result.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build-deb}
[ $# -gt 0 ] && shift
options=("$@")
[ ${#options[@]} -gt 0 ] || options=(-us -uc)

# The tools, then the Build-Depends of debian/control.
"$root/scripts/setup.sh" debhelper devscripts lintian dpkg-dev \
    cmake qtbase5-dev qt6-base-dev man-db openssl pkg-config
(cd "$root" && dpkg-checkbuilddeps)

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
upstream=${version%-*}
project=$(sed -n 's/^project(NetworkOperation VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
if [ "$upstream" != "$project" ]; then
    echo "package.sh: debian/changelog is at $version, CMakeLists.txt at $project:" \
         "add a changelog entry (dch -v $project-1)" >&2
    exit 1
fi
# File times in the tarball, like dpkg's own, come from the changelog's date.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$root/debian/changelog" -STimestamp)
export SOURCE_DATE_EPOCH

# The files of a clean checkout: tracked or new, never ignored (build
# directories), and still present.
list_files() {
    if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
        git -C "$root" ls-files -z --cached --others --exclude-standard
    else
        (cd "$root" && find . -path ./.git -prune -o -path './build*' -prune -o -type f -print0 \
            | sed -z 's|^\./||')
    fi | while IFS= read -r -d '' file; do
        [ -f "$root/$file" ] && printf '%s\0' "$file"
    done
}

tree=networkoperation-$upstream
rm -rf "$out"
mkdir -p "$out/$tree"
out=$(cd "$out" && pwd)
list_files | grep -zv '^debian/' \
    | (cd "$root" && tar --create --null --files-from=- --sort=name --format=gnu \
           --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
           --mode=go=rX,u+rw,a-s --transform="s|^|$tree/|") \
    | xz -6 -T1 >"$out/networkoperation_$upstream.orig.tar.xz"
tar -xf "$out/networkoperation_$upstream.orig.tar.xz" -C "$out"
list_files | grep -z '^debian/' | (cd "$root" && tar --create --null --files-from=-) \
    | tar -xf - -C "$out/$tree"

cd "$out/$tree"
# Before the caller's options, so that their -j or -J wins.
dpkg-buildpackage --jobs-try="$(nproc)" "${options[@]}"
echo "package.sh: packages in $out" >&2
