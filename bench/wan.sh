#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2027 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Far and lossy links: the clients against the same nginx over the emulated
# links of shared/netlab (a lane: a server and a client namespace joined by a
# user-space link emulator). Every file's SHA-256 is checked. Prints a
# Markdown section per row, medians and ratios to the best peer of the run.
#   bench/wan.sh [--qt 5|6]
# Environment:
#   BENCH_QT        the Qt major version (default 5; --qt wins)
#   BENCH_ROUNDS    rounds (default 5); BENCH_BIG_ROUNDS for the 200 MiB rows (3)
#   BENCH_WAN       the rows, by name (default all): limited lossy changing
#                   killed small queue
#   BENCH_BIG_MIB   size of the large file (default 200)
#   BENCH_BIG_CLIENTS  the clients of the large file's rows (default all):
#                   curl aria2c netop-get split (netop-get -s 8)
#   BENCH_LANE      the netlab lane (default 1); it is brought up and down here
#   NETLAB          the netlab folder (default ../shared/netlab beside the checkout)
#   BENCH_CLIENT_CPUS, BENCH_SERVER_CPUS  CPU lists for the clients, and for
#                   the lane's nginx and link emulator
#   NETOP_GET, BENCHHOST, BENCH_BUILD_DIR, BENCH_RESULTS  as bench/targets.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
unset SSL_CERT_FILE SSL_CERT_DIR
qt=${BENCH_QT:-5}
while [ $# -gt 0 ]; do
    case $1 in
    --qt) qt=${2:-}; shift 2 || shift ;;
    --qt=*) qt=${1#--qt=}; shift ;;
    -h | --help)
        sed -n '5,22p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        printf 'wan: unknown argument %s; see --help\n' "$1" >&2
        exit 2
        ;;
    esac
done
case $qt in
5) build=${BENCH_BUILD_DIR:-$root/build-bench} suffix= ;;
6) build=${BENCH_BUILD_DIR:-$root/build-bench-qt6} suffix=-qt6 ;;
*)
    printf 'wan: Qt version must be 5 or 6, not "%s"\n' "$qt" >&2
    exit 2
    ;;
esac
rounds=${BENCH_ROUNDS:-5}
big_rounds=${BENCH_BIG_ROUNDS:-3}
rows=${BENCH_WAN:-limited lossy changing killed small queue}
big_mib=${BENCH_BIG_MIB:-200}
big_clients=${BENCH_BIG_CLIENTS:-curl aria2c netop-get split}
lane=${BENCH_LANE:-1}
netlab=${NETLAB:-$(cd "$root/../shared/netlab" 2>/dev/null && pwd || echo /work/shared/netlab)}
wanted() { case " $rows " in *" $1 "*) return 0 ;; esac; return 1; }
big_wanted() { case " $big_clients " in *" $1 "*) return 0 ;; esac; return 1; }
client_pin=() server_cpus=${BENCH_SERVER_CPUS:-}
[ -n "${BENCH_CLIENT_CPUS:-}" ] && client_pin=(taskset -c "$BENCH_CLIENT_CPUS")
say() { printf '== %s\n' "$*" >&2; }
die() {
    printf 'wan: %s\n' "$*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || die "the lanes need root"
[ -x "$netlab/net.sh" ] || die "no netlab in $netlab (set NETLAB)"

qt_packages=()
[ "$qt" = 6 ] && qt_packages=(qt6-base-dev)
"$root/scripts/setup.sh" nginx-light curl wget2 aria2 time openssl iproute2 gcc "${qt_packages[@]}"
if [ -z "${NETOP_GET:-}" ] || [ -z "${BENCHHOST:-}" ]; then
    say "Qt $qt Release build in $build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQT_VERSION_MAJOR="$qt" \
        -DNETWORKOPERATION_BUILD_BENCH=ON -DBUILD_TESTING=OFF \
        -DNETWORKOPERATION_BUILD_EXAMPLES=OFF >/dev/null
    cmake --build "$build" --parallel "$(($(nproc) > 8 ? 8 : $(nproc)))" >/dev/null
fi
netop_get=${NETOP_GET:-$build/tools/netop-get/netop-get$suffix}
benchhost=${BENCHHOST:-$build/bench/benchhost}
[ -x "$netop_get" ] && [ -x "$benchhost" ] || die "no netop-get or benchhost in $build"
splits=
"$netop_get" --help 2>/dev/null | grep -q -e '--split' && splits=yes

export NETLAB_DIR=${NETLAB_DIR:-/tmp/netlab} NETLAB_WWW=${NETLAB_WWW:-/tmp/netlab/www}
www=$NETLAB_WWW
ca=$NETLAB_DIR/ca/ca.pem
mkdir -p "$build" "$www"
work=$(mktemp -d "$build/wan.XXXXXX")
results=${BENCH_RESULTS:-$build/wan.md}
cleanup() {
    local status=$?
    [ -n "${changer_pid:-}" ] && kill "$changer_pid" 2>/dev/null
    "$netlab/net.sh" down "$lane" >/dev/null 2>&1 || true
    rm -rf "$work" "$www/wan-bench"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$netlab/net.sh" down "$lane" >/dev/null 2>&1 || true
"$netlab/net.sh" up "$lane" >/dev/null
if [ -n "$server_cpus" ]; then
    for pid in $(cat "$NETLAB_DIR/nginx/lane$lane/wanem.pid") \
        $(pgrep -f "nginx.*lane$lane/nginx.conf" || true); do
        taskset -a -p -c "$server_cpus" "$pid" >/dev/null
    done
fi
client=(ip netns exec "wan-c$lane")
server=10.77.$lane.1
shape() { "$netlab/net.sh" shape "$lane" "$1"; }

files=$www/wan-bench
mkdir -p "$files/small"
random_bytes() {
    head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -pass pass:"${2:-networkoperation}" \
        -pbkdf2 2>/dev/null
}
random_bytes $((200 * 16384)) | split -b 16384 -a 3 -d --additional-suffix=.bin - "$files/small/"
random_bytes $((big_mib * 1024 * 1024)) >"$files/big.bin"
big_sum=$(sha256sum <"$files/big.bin" | cut -d' ' -f1)
mkdir -p "$files/q"
random_bytes $((60 * 262144)) | split -b 262144 -a 2 -d --additional-suffix=.bin - "$files/q/"
chmod -R a+rX "$files"

samples=$work/samples.tsv notes=$work/notes.tsv
: >"$samples"
: >"$notes"
out=$work/out
# measure ROW GROUP CLIENT COMMAND...: wall, CPU and peak RSS of one run in
# the client namespace, which must succeed.
measure() {
    local row=$1 group=$2 name=$3 start end user sys rss
    shift 3
    start=$(date +%s%N)
    "${client[@]}" "${client_pin[@]}" /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" \
        >"$work/stdout" 2>"$work/stderr" || {
        tail -5 "$work/stderr" >&2
        die "$group / $name failed: $*"
    }
    end=$(date +%s%N)
    read -r user sys rss < <(tail -n 1 "$work/time")
    printf '%s\t%s\t%s\t%.4f\t%.3f\t%s\n' "$row" "$group" "$name" \
        "$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')" \
        "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$rss" >>"$samples"
}
fresh() { rm -rf "$1" && mkdir -p "$1"; }
check_sum() { # FILE SUM WHO
    [ "$(sha256sum <"$1" | cut -d' ' -f1)" = "$2" ] || die "$3: the file's SHA-256 is wrong"
}
same_files() {
    diff -rq "$1" "$2" >/dev/null || die "$3: the downloaded files differ from the served ones"
    rm -rf "$2"
}

# One large file: a connection each, or 8.
big_round() { # ROW GROUP URL
    local row=$1 group=$2 url=$3
    if big_wanted curl; then
        fresh "$out"
        measure "$row" "$group" "curl" curl -s -o "$out/big.bin" "$url"
        check_sum "$out/big.bin" "$big_sum" curl
    fi
    if big_wanted aria2c; then
        fresh "$out"
        measure "$row" "$group" "aria2c -x 8 -s 8" aria2c -q -x 8 -s 8 -d "$out" -o big.bin "$url"
        check_sum "$out/big.bin" "$big_sum" aria2c
    fi
    if big_wanted netop-get; then
        fresh "$out"
        measure "$row" "$group" "netop-get" "$netop_get" -q -O big.bin "$url" "$out"
        check_sum "$out/big.bin" "$big_sum" netop-get
    fi
    if [ -n "$splits" ] && big_wanted split; then
        fresh "$out"
        measure "$row" "$group" "netop-get -s 8" "$netop_get" -q -s 8 -O big.bin "$url" "$out"
        check_sum "$out/big.bin" "$big_sum" "netop-get -s 8"
    fi
    rm -rf "$out"
}

if wanted limited; then
    shape "50 0 0 0 0 0 250"
    say "limited: $big_mib MiB from /limited/ (2 MiB/s a connection), 50 ms each way, $big_rounds rounds"
    for round in $(seq "$big_rounds"); do
        say "  round $round"
        big_round limited "$big_mib MiB, /limited/ (2 MiB/s a connection), 50 ms each way" \
            "http://$server/limited/wan-bench/big.bin"
    done
fi

if wanted lossy; then
    shape "100 20 0 1 0 0 250"
    say "lossy: $big_mib MiB, 100 ms ± 20 ms each way, 1 % loss, unlimited rate, $big_rounds rounds"
    for round in $(seq "$big_rounds"); do
        say "  round $round"
        big_round lossy "$big_mib MiB, 100 ms ± 20 ms each way, 1 % loss each way" \
            "http://$server/wan-bench/big.bin"
    done
fi

# The file changes on the server while its segments come: what each client
# ends with. aria2 resumes without If-Range; wget2 splits with --chunk-size.
if wanted changing; then
    shape "50 0 0 0 0 0 250"
    random_bytes $((big_mib * 1024 * 1024)) other >"$work/new.bin"
    new_sum=$(sha256sum <"$work/new.bin" | cut -d' ' -f1)
    say "changing: the file replaced 3 s into 8 segments from /limited/, $big_rounds rounds"
    changing_round() { # NAME COMMAND...
        local name=$1
        shift
        cp "$files/big.bin" "$files/change.bin"
        touch -d '2 days ago' "$files/change.bin"
        fresh "$out"
        (sleep 3 && cp "$work/new.bin" "$files/change.new" && chmod a+r "$files/change.new" \
            && mv "$files/change.new" "$files/change.bin") &
        changer_pid=$!
        local status=0
        "${client[@]}" "${client_pin[@]}" "$@" >/dev/null 2>&1 || status=$?
        wait "$changer_pid" || true
        changer_pid=
        local got=missing
        if [ -f "$out/change.bin" ]; then
            case $(sha256sum <"$out/change.bin" | cut -d' ' -f1) in
            "$big_sum") got="the old file whole" ;;
            "$new_sum") got="the new file whole" ;;
            *) got="a splice of both ($(stat -c %s "$out/change.bin") bytes)" ;;
            esac
        fi
        printf 'changing\t%s: exit %s, %s\n' "$name" "$status" "$got" >>"$notes"
    }
    url=http://$server/limited/wan-bench/change.bin
    for round in $(seq "$big_rounds"); do
        changing_round "aria2c -x 8 -s 8" aria2c -q -x 8 -s 8 -d "$out" -o change.bin "$url"
        # More segments than connections: the later ones are asked for after the change.
        changing_round "aria2c -x 8 -s 16 -k 1M" aria2c -q -x 8 -s 16 -k 1M -d "$out" \
            -o change.bin "$url"
        changing_round "wget2 --chunk-size=$((big_mib / 8))M --max-threads=8" wget2 -q \
            --chunk-size=$((big_mib / 8))M --max-threads=8 -O "$out/change.bin" "$url"
        if [ -n "$splits" ]; then
            changing_round "netop-get -s 8" "$netop_get" -q -s 8 -O change.bin "$url" "$out"
        fi
    done
    rm -f "$files/change.bin"
fi

# SIGKILL half-way through a segmented download, then -c: what was fetched twice.
# The lane's TUN counters, headers and all, against one whole run of the same
# file, so that TCP/IP's own bytes cancel out.
if wanted killed; then
    if [ -z "$splits" ]; then
        printf 'killed\tnot measured: this netop-get has no -s\n' >>"$notes"
    else
        shape "50 0 0 0 0 0 250"
        say "killed: SIGKILL at 50 %, then -c, $big_rounds rounds"
        url=http://$server/limited/wan-bench/big.bin
        sent() { ip netns exec "wan-s$lane" cat /proc/net/dev | awk '/wts/ { print $10 }'; }
        received() { ip netns exec "wan-c$lane" cat /proc/net/dev | awk '/wtc/ { print $2 }'; }
        mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
        for round in $(seq "$big_rounds"); do
            fresh "$out"
            tx0=$(sent) rx0=$(received)
            "${client[@]}" "${client_pin[@]}" "$netop_get" -q -s 8 -O big.bin "$url" "$out" \
                >/dev/null 2>&1 || die "killed: the whole run failed"
            whole_tx=$(($(sent) - tx0)) whole_rx=$(($(received) - rx0))
            fresh "$out"
            tx0=$(sent) rx0=$(received)
            "${client[@]}" "${client_pin[@]}" "$netop_get" -q -s 8 -c -O big.bin "$url" "$out" \
                >/dev/null 2>&1 &
            pid=$!
            # The server's bytes say how far it got: the partial file has its
            # whole size from the start.
            half=$((big_mib * 1024 * 512))
            while :; do
                [ $(($(sent) - tx0)) -ge "$half" ] && break
                kill -0 "$pid" 2>/dev/null || die "killed: netop-get ended before half-way"
                sleep 0.1
            done
            kill -KILL "$pid"
            kill_tx=$(($(sent) - tx0)) kill_rx=$(($(received) - rx0))
            wait "$pid" 2>/dev/null || true
            # What the link still held drains or is refused meanwhile.
            sleep 1
            tx1=$(sent) rx1=$(received)
            measure killed "$big_mib MiB, -s 8, SIGKILL at 50 %, then -c" "netop-get -s 8 -c" \
                "$netop_get" -q -s 8 -c -O big.bin "$url" "$out"
            resume_tx=$(($(sent) - tx1)) resume_rx=$(($(received) - rx1))
            check_sum "$out/big.bin" "$big_sum" "netop-get -c"
            printf 'killed\tround %s: received twice %s MiB (before the kill and in the resume, against a whole run of %s MiB); sent twice %s MiB (all the server sent, against %s MiB); in flight at the kill %s MiB; after it, before the resume, %s MiB sent, %s MiB received\n' \
                "$round" "$(mib $((kill_rx + resume_rx - whole_rx)))" "$(mib "$whole_rx")" \
                "$(mib $((tx1 - tx0 + resume_tx - whole_tx)))" "$(mib "$whole_tx")" \
                "$(mib $((kill_tx - kill_rx)))" "$(mib $((tx1 - tx0 - kill_tx)))" \
                "$(mib $((rx1 - rx0 - kill_rx)))" >>"$notes"
        done
    fi
fi

# Many small files over a far link, 8 at once, HTTPS/1.1 and HTTP/2.
if wanted small; then
    shape "50 0 50000 0 0 0 250"
    say "small: 200 x 16 KiB, 8 at once, 50 ms each way, 50 Mbit/s, $rounds rounds"
    for name in "$files"/small/*; do printf '%s\n' "https://$server/wan-bench/small/${name##*/}"; done \
        >"$work/small-h1.list"
    sed "s|^https://$server/|https://$server:8443/|" "$work/small-h1.list" >"$work/small-h2.list"
    for round in $(seq "$rounds"); do
        say "  round $round"
        for protocol in h1 h2; do
            list=$work/small-$protocol.list
            group="200 x 16 KiB, 8 at once, 50 ms each way, HTTPS/1.1"
            get=(--http1.1) curl_p=(--http1.1) wget_p=(--no-http2)
            if [ "$protocol" = h2 ]; then
                group="200 x 16 KiB, 8 at once, 50 ms each way, HTTP/2"
                get=(--http2) curl_p=(--http2) wget_p=(--http2)
            fi
            sed 's/.*/url = "&"/' "$list" >"$work/curl.conf"
            fresh "$out"
            measure small "$group" "netop-get -j 8" "$netop_get" -q --no-sync "${get[@]}" \
                --ca-certificate "$ca" -j 8 -i "$list" -P "$out"
            same_files "$files/small" "$out" netop-get
            fresh "$out"
            measure small "$group" "library queue of 8" "$benchhost" --cafile "$ca" \
                --http2 "$([ "$protocol" = h2 ] && echo tls || echo off)" --queue --jobs 8 \
                tasks "$list" 200 "$out"
            same_files "$files/small" "$out" "library queue"
            # One manager opens at most 6 HTTP/1.1 connections to a server (Qt's limit).
            if [ "$protocol" = h1 ]; then
                fresh "$out"
                measure small "$group" "library queue of 8, 4 managers" "$benchhost" --cafile "$ca" \
                    --http2 off --queue --jobs 8 --managers 4 tasks "$list" 200 "$out"
                same_files "$files/small" "$out" "library queue"
            fi
            fresh "$out"
            measure small "$group" "curl --parallel" curl -s --cacert "$ca" "${curl_p[@]}" \
                --parallel --parallel-max 8 --output-dir "$out" --remote-name-all -K "$work/curl.conf"
            same_files "$files/small" "$out" curl
            fresh "$out"
            measure small "$group" "wget2" wget2 -q --ca-certificate="$ca" "${wget_p[@]}" \
                --max-threads=8 -i "$list" -P "$out"
            same_files "$files/small" "$out" wget2
            if [ "$protocol" = h1 ]; then
                fresh "$out"
                measure small "$group" "aria2c -j 8" aria2c -q --ca-certificate="$ca" -j 8 \
                    -i "$list" -d "$out"
                same_files "$files/small" "$out" aria2c
            fi
        done
    done
    rm -rf "$out"
fi

# Sixty tasks on one queue over a slow link: every one must succeed.
if wanted queue; then
    shape "25 0 8000 0 0 0 250"
    say "queue: 60 x 256 KiB tasks on one queue, 8 Mbit/s, $rounds rounds"
    for name in "$files"/q/*; do printf '%s\n' "http://$server/wan-bench/q/${name##*/}"; done \
        >"$work/q.list"
    for round in $(seq "$rounds"); do
        fresh "$out"
        measure wan-queue "60 x 256 KiB, one queue, 8 Mbit/s, 25 ms each way" "library queue" \
            "$benchhost" --queue --jobs 8 tasks "$work/q.list" 60 "$out"
        same_files "$files/q" "$out" "library queue"
    done
fi

{
    echo "### WAN run of $(date -u '+%Y-%m-%d %H:%M UTC'), Qt $qt, lane $lane"
    echo
    echo "- netop-get: $netop_get ($("$netop_get" --version 2>/dev/null | head -1))${splits:+, with -s}"
    echo "- $(curl --version | head -1 | cut -d' ' -f1-2), $(wget2 --version | head -1 | cut -d' ' -f2-3)," \
        "$(aria2c --version | head -1 | cut -d' ' -f1,3); clients on CPUs ${BENCH_CLIENT_CPUS:-any}," \
        "nginx and the link on ${server_cpus:-any}; load $(cut -d' ' -f1-3 /proc/loadavg)"
    echo "- $rounds rounds ($big_rounds for the $big_mib MiB rows), clients alternating within each"
    echo
    : >"$work/none.tsv"
    awk -F'\t' -f "$root/bench/targets.awk" -v counts="$work/none.tsv" -v notes="$notes" "$samples"
} >"$results"
cp "$samples" "${results%.md}.samples.tsv"
cat "$results"
say "Report written to $results"
