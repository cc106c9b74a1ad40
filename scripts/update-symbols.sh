#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Rewrites debian/*.symbols from what the libraries export now, after a change
# that adds public API (the package build fails until they agree). Builds the
# binary packages without tests into OUT_DIR (default: build-symbols) with the
# symbols check off, then lists every exported symbol of each library package:
# those already listed keep the version they first appeared in, new ones get
# the upstream version of debian/changelog, all in demangled (c++) form. A
# symbol that is gone stays listed as #MISSING#: removing one breaks the ABI
# and needs a new SONAME, not an update here (one that only moved to another
# version node of a linker version script is not gone, and is listed anew).
# Review the diff, then commit it.
#   scripts/update-symbols.sh [OUT_DIR]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$root/build-symbols}

DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" DPKG_GENSYMBOLS_CHECK_LEVEL=0 \
    "$root/scripts/package.sh" "$out" -us -uc -b
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -SVersion)
upstream=${version%-*}
tree=$out/networkoperation-$upstream

# Mangled names become (c++) ones, which read as the header does and stay the
# same across architectures where the mangling of a type differs.
demangle() {
    while IFS= read -r line; do
        if [[ $line =~ ^\ (_Z[^@[:space:]]+)@([^[:space:]]+)\ (.+)$ ]]; then
            printf ' (c++)"%s@%s" %s\n' "$(c++filt "${BASH_REMATCH[1]}")" \
                "${BASH_REMATCH[2]}" "${BASH_REMATCH[3]}"
        else
            printf '%s\n' "$line"
        fi
    done
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for symbols in "$root"/debian/*.symbols; do
    package=$(basename "$symbols" .symbols)
    dpkg-gensymbols -q -c0 -p"$package" -P"$tree/debian/$package" -v"$upstream" \
        -I"$symbols" -O | demangle >"$work/generated"
    # A symbol that only changed its version node (a version script that
    # names one) is not gone.
    awk '
        match($0, /\(c\+\+\)"[^"]*@/) { name = substr($0, RSTART, RLENGTH) }
        NR == FNR { if ($0 ~ /^ / && RSTART) present[name] = 1; next }
        /^#MISSING/ && RSTART && (name in present) { next }
        { print }
    ' "$work/generated" "$work/generated" >"$work/kept"
    # The header lines first, then one line per name, in order: constructors
    # and destructors have several mangled names but one demangled one.
    { grep -v '^ ' "$work/kept" || true; grep '^ ' "$work/kept" | sort -u; } >"$symbols"
    if grep -q '#MISSING' "$symbols"; then
        echo "update-symbols.sh: $package lost symbols (marked #MISSING#): that needs a new SONAME" >&2
    fi
done
git -C "$root" diff --stat -- debian/ >&2 || true
