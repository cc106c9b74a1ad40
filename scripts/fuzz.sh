#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Installs clang if missing, builds the libFuzzer targets in a build of their
# own and runs each one for SECONDS (default 60; 0 runs until stopped), side by
# side, starting from the committed seeds. Fails when a target finds a crash;
# the input that caused it is kept in the build directory's artifacts/.
# Arguments after SECONDS are passed to CMake's configure step (for instance
# -DQT_VERSION_MAJOR=6).
#   scripts/fuzz.sh [SECONDS] [-DOPTION=VALUE...]
# NETWORKOPERATION_BUILD_DIR chooses the build directory (default: build-fuzz).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${NETWORKOPERATION_BUILD_DIR:-$root/build-fuzz}
seconds=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    seconds=$1
    shift
fi

packages=(clang libclang-rt-dev)
for argument in "$@"; do
    [[ $argument =~ ^-DQT_VERSION_MAJOR(:[A-Z]+)?=6$ ]] && packages+=(qt6-base-dev)
done
"$root/scripts/setup.sh" "${packages[@]}"

targets=(fuzz_textdecoder fuzz_namebyurl fuzz_savename fuzz_contentrange)
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DNETWORKOPERATION_BUILD_FUZZERS=ON -DBUILD_TESTING=OFF -DNETWORKOPERATION_BUILD_EXAMPLES=OFF \
    "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target "${targets[@]}"

# A new input that adds coverage goes into the first folder, so the committed
# seeds stay as they are. The seeds stay in the run even where they add no
# coverage: most of what the name target drives lies in Qt, which is not
# instrumented, and would otherwise be reached only from a bare mutated input.
pids=()
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    mkdir -p "$build/corpus/$name" "$build/artifacts"
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -keep_seed=1 -print_final_stats=1 -dict="$root/fuzz/$name.dict" \
        -artifact_prefix="$build/artifacts/$name-" \
        "$build/corpus/$name" "$root/fuzz/corpus/$name" >"$build/$name.log" 2>&1 &
    pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
    name=${targets[$i]#fuzz_}
    if wait "${pids[$i]}"; then
        echo "$name: no crash in ${seconds}s" >&2
        grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::average_exec_per_sec)' \
            "$build/$name.log" >&2 || true
    else
        echo "$name: FAILED, see $build/$name.log" >&2
        tail -n 60 "$build/$name.log" >&2
        status=1
    fi
done
exit $status
