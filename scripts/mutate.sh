#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Checks that the suite catches the faults of scripts/mutations.txt: small
# changes that a developer could make by mistake. Each is applied alone to a
# copy of the tree, which is built and tested, and then taken back. A fault is
# caught when a test it names fails; with --full the whole suite runs for each
# and every failing test is listed. A fault whose text no longer appears in
# its file, or appears more than once, is reported as such, never skipped;
# --check only applies the faults, each to a scratch copy of its file, and
# says whether it "applies", building nothing. Works in a clone (the files
# git knows) and in a plain copy of the tree (every file but the builds).
#   scripts/mutate.sh [--full | --check] [--jobs N] [NAME-REGEX]
# NAME-REGEX (grep -E) picks faults by name. The copy and its build live in
# $NETWORKOPERATION_BUILD_DIR (default: build-mutate), kept between runs so
# that a run rebuilds only what changed; the table goes to stdout and to
# mutations.md there. Exits 1 when a fault was not caught.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=${NETWORKOPERATION_BUILD_DIR:-$root/build-mutate}
full=false
check=false
jobs=$(nproc)
[ "$jobs" -lt 8 ] && jobs=8
only=
while [ $# -gt 0 ]; do
    case $1 in
    --full) full=true ;;
    --check) check=true ;;
    --jobs) jobs=$2 && shift ;;
    -*) echo "usage: scripts/mutate.sh [--full | --check] [--jobs N] [NAME-REGEX]" >&2 && exit 64 ;;
    *) only=$1 ;;
    esac
    shift
done
# These build the library again each: the packaging is not what a fault breaks.
slow='^(installed_package|system_velmoralog_.*)$'

tree=$work/tree
build=$work/build
mkdir -p "$work"

# The project's files, NUL-separated: git's list in a clone, else every file
# of the copy but its builds.
project_files() {
    if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git -C "$root" ls-files -z --cached --others --exclude-standard
    else
        (cd "$root" && find . \( -path './build*' -o -path './.git' \) -prune -o -type f -print0)
    fi
}
if $check; then
    # Looked for in a scratch copy of each file, the tree left alone.
    tree=$work/check
    rm -rf "$tree"
    mkdir -p "$tree"
    (cd "$root" && project_files \
        | tar --create --null --files-from=- --ignore-failed-read 2>/dev/null) | tar -xf - -C "$tree"
else
    "$root/scripts/setup.sh"
    # The files of a clean checkout. Only those whose bytes differ from the
    # copy's are written, and then with a new time, so that a second run
    # rebuilds what changed and nothing else, even after a run that stopped
    # with a fault in place.
    incoming=$work/incoming
    rm -rf "$incoming"
    mkdir -p "$incoming" "$tree"
    (cd "$root" && project_files \
        | tar --create --null --files-from=- --ignore-failed-read 2>/dev/null) \
        | tar -xf - -C "$incoming"
    (cd "$incoming" && find . -type f -print0) | while IFS= read -r -d '' file; do
        if ! cmp -s "$incoming/$file" "$tree/$file"; then
            mkdir -p "$(dirname "$tree/$file")"
            cp "$incoming/$file" "$tree/$file"
        fi
    done
    (cd "$tree" && find . -type f -print0) | while IFS= read -r -d '' file; do
        [ -e "$incoming/$file" ] || rm -f "$tree/$file"
    done
    rm -rf "$incoming"
    cmake -S "$tree" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    echo "mutate.sh: building the copy in $build" >&2
    cmake --build "$build" --parallel "$(nproc)" >"$work/build.log" 2>&1 \
        || { echo "mutate.sh: the unchanged tree does not build, see $work/build.log" >&2; exit 1; }
    echo "mutate.sh: the suite on the unchanged tree" >&2
    ctest --test-dir "$build" --parallel "$jobs" -E "$slow" >"$work/baseline.log" 2>&1 \
        || { echo "mutate.sh: the suite fails without a fault, see $work/baseline.log" >&2; exit 1; }
fi

# Replaces the one place where FIND stands in the file with REPLACE; \n in
# either is a line break, \\ a backslash. Exits 3 when FIND is missing, 4 when
# it stands in more than one place.
apply() {
    FIND=$2 REPLACE=$3 perl -0777 -i -pe '
        BEGIN {
            sub unescape { my $s = shift; $s =~ s/\\(.)/$1 eq "n" ? "\n" : $1/ge; return $s }
            $find = unescape($ENV{FIND});
            $replace = unescape($ENV{REPLACE});
        }
        my $count = () = /\Q$find\E/g;
        if ($count != 1) { $status = $count == 0 ? 3 : 4; }
        else { s/\Q$find\E/$replace/; }
        END { exit($status // 0) }' "$1"
}

# The copy's list: edits to the tree's meanwhile change nothing of this run.
list=$tree/scripts/mutations.txt
table=$work/mutations.md
{
    echo "| # | fault | file | outcome | failing tests |"
    echo "|---|---|---|---|---|"
} >"$table"
number=0
ran=0
missed=0

# Applies the fault gathered so far, tests it, takes it back and adds its row.
run_fault() {
    [ -n "$name" ] || return 0
    number=$((number + 1))
    if [ -n "$only" ] && ! grep -qE -- "$only" <<<"$name"; then
        return 0
    fi
    local outcome= failed= status=0 i
    ran=$((ran + 1))
    echo "mutate.sh: $number. $name" >&2
    if [ ! -f "$tree/$file" ]; then
        outcome="file gone"
    else
        cp -p "$tree/$file" "$work/pristine"
        for i in "${!finds[@]}"; do
            apply "$tree/$file" "${finds[$i]}" "${replaces[$i]}" || status=$?
            if [ "$status" -ne 0 ]; then
                outcome=$([ "$status" -eq 3 ] && echo "text not found: \`${finds[$i]}\`" \
                          || echo "text found more than once: \`${finds[$i]}\`")
                break
            fi
        done
        if [ -z "$outcome" ] && $check; then
            outcome=applies
        elif [ -z "$outcome" ]; then
            if ! cmake --build "$build" --parallel "$(nproc)" >"$work/fault.log" 2>&1; then
                outcome="does not build"
            else
                local select=(-R "$tests")
                $full && select=(-E "$slow")
                if ctest --test-dir "$build" --parallel "$jobs" --no-tests=error \
                        "${select[@]}" >"$work/fault.log" 2>&1; then
                    outcome=survived
                else
                    failed=$(sed -n 's/^[[:space:]]*[0-9]* - \([^ ]*\) .*/\1/p' "$work/fault.log" \
                             | paste -sd ' ')
                    if grep -q 'No tests were found' "$work/fault.log"; then
                        outcome="no test matches \`$tests\`"
                    elif $full && ! grep -qE "$tests" <<<"${failed// /$'\n'}"; then
                        outcome="caught, not by \`$tests\`"
                    else
                        outcome=caught
                    fi
                fi
            fi
        fi
        # A new time, so that the build sees the file change back.
        cp "$work/pristine" "$tree/$file"
    fi
    case $outcome in
    caught | applies) ;;
    *) missed=$((missed + 1)) ;;
    esac
    echo "| $number | $name | \`$file\` | $outcome | $failed |" >>"$table"
    echo "mutate.sh:    $outcome${failed:+ ($failed)}" >&2
}

name=
while IFS= read -r line || [ -n "$line" ]; do
    case $line in
    '#'*) continue ;;
    '')
        run_fault
        name=
        ;;
    'name: '*)
        name=${line#name: }
        file=
        tests=
        finds=()
        replaces=()
        ;;
    'file: '*) file=${line#file: } ;;
    'find: '*) finds+=("${line#find: }") ;;
    'find:') finds+=("") ;;
    'replace: '*) replaces+=("${line#replace: }") ;;
    'replace:') replaces+=("") ;;
    'tests: '*) tests=${line#tests: } ;;
    *) echo "mutate.sh: scripts/mutations.txt: cannot read: $line" >&2 && exit 1 ;;
    esac
done <"$list"
run_fault

if $check; then
    rm -rf "$tree"
    echo "mutate.sh: $missed of $ran faults cannot be applied" >&2
else
    # The copy as it was, built, for the next run.
    cmake --build "$build" --parallel "$(nproc)" >/dev/null 2>&1 || true
    cat "$table"
    echo "mutate.sh: $missed of $ran faults not caught; the table is in $table" >&2
fi
[ "$missed" -eq 0 ]
