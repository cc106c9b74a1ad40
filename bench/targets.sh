#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2027 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# The rows of many files at once against curl, wget2 and aria2, served by a
# private nginx on 127.0.0.1 whose certificate a private authority issued, and
# what netop-get and the library's queue cost per file: wall time, CPU, peak
# memory, and (once per client and group) system calls and context switches.
# Prints a Markdown section per row, medians and ratios to the best peer of
# the same run.
#   bench/targets.sh [--qt 5|6]
# Environment:
#   BENCH_QT        the Qt major version to build and measure (default 5; --qt wins)
#   BENCH_ROUNDS    rounds of each measurement (default 5); BENCH_SCALE_ROUNDS
#                   for the rows of 20,000 and more URLs (default 3)
#   BENCH_TARGETS   the rows, by name (default all): small8 small32 scale
#                   interrupt ca queue queue50k h2memory
#   BENCH_CLIENT_CPUS, BENCH_SERVER_CPUS  CPU lists for the clients and nginx
#   BENCH_BUILD_DIR the Release build (default build-bench, build-bench-qt6)
#   NETOP_GET, BENCHHOST  the binaries measured (default: those of the build,
#                   which is then built; set both to measure another one)
#   BENCH_COUNTS    0 leaves out the strace and perf stat pass (default 1)
#   BENCH_WORK      where files are served from and written (default: a new
#                   folder in the build, on its disk)
#   BENCH_RESULTS   where the report goes (default targets.md in the build; the
#                   samples beside it)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The system's authorities in the environment make every client read them:
# only the rows that measure that set them.
unset SSL_CERT_FILE SSL_CERT_DIR
qt=${BENCH_QT:-5}
while [ $# -gt 0 ]; do
    case $1 in
    --qt) qt=${2:-}; shift 2 || shift ;;
    --qt=*) qt=${1#--qt=}; shift ;;
    -h | --help)
        sed -n '5,27p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        printf 'targets: unknown argument %s; see --help\n' "$1" >&2
        exit 2
        ;;
    esac
done
case $qt in
5) build=${BENCH_BUILD_DIR:-$root/build-bench} suffix= ;;
6) build=${BENCH_BUILD_DIR:-$root/build-bench-qt6} suffix=-qt6 ;;
*)
    printf 'targets: Qt version must be 5 or 6, not "%s"\n' "$qt" >&2
    exit 2
    ;;
esac
rounds=${BENCH_ROUNDS:-5}
scale_rounds=${BENCH_SCALE_ROUNDS:-3}
rows=${BENCH_TARGETS:-small8 small32 scale interrupt ca queue queue50k h2memory}
counts=${BENCH_COUNTS:-1}
wanted() { case " $rows " in *" $1 "*) return 0 ;; esac; return 1; }
client_pin=() server_pin=()
[ -n "${BENCH_CLIENT_CPUS:-}" ] && client_pin=(taskset -c "$BENCH_CLIENT_CPUS")
[ -n "${BENCH_SERVER_CPUS:-}" ] && server_pin=(taskset -c "$BENCH_SERVER_CPUS")

say() { printf '== %s\n' "$*" >&2; }
die() {
    printf 'targets: %s\n' "$*" >&2
    exit 1
}

qt_packages=()
[ "$qt" = 6 ] && qt_packages=(qt6-base-dev)
"$root/scripts/setup.sh" nginx-light curl wget2 aria2 time openssl strace linux-perf \
    "${qt_packages[@]}"

if [ -z "${NETOP_GET:-}" ] || [ -z "${BENCHHOST:-}" ]; then
    say "Qt $qt Release build in $build"
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQT_VERSION_MAJOR="$qt" \
        -DNETWORKOPERATION_BUILD_BENCH=ON -DBUILD_TESTING=OFF \
        -DNETWORKOPERATION_BUILD_EXAMPLES=OFF >/dev/null
    cmake --build "$build" --parallel "$(($(nproc) > 8 ? 8 : $(nproc)))" >/dev/null
fi
netop_get=${NETOP_GET:-$build/tools/netop-get/netop-get$suffix}
benchhost=${BENCHHOST:-$build/bench/benchhost}
[ -x "$netop_get" ] || die "no netop-get at $netop_get"
[ -x "$benchhost" ] || die "no benchhost at $benchhost"

mkdir -p "$build"
work=${BENCH_WORK:-$(mktemp -d "$build/targets.XXXXXX")}
mkdir -p "$work"
results=${BENCH_RESULTS:-$build/targets.md}
nginx_pid= load_pid=
cleanup() {
    local status=$?
    for pid in $nginx_pid $load_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${BENCH_WORK:-}" ] || [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# --- served files and the private authority -----------------------------------

www=$work/www out=$work/out tls=$work/tls
mkdir -p "$www/s1k" "$www/s16k" "$out" "$tls" "$work/nginx"
random_bytes() {
    head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -pass pass:networkoperation \
        -pbkdf2 2>/dev/null
}
say "Files and a private authority in $work ($(df --output=fstype "$work" | tail -1))"
random_bytes $((5000 * 1024)) | split -b 1024 -a 4 -d --additional-suffix=.txt - "$www/s1k/"
random_bytes $((200 * 16384)) | split -b 16384 -a 3 -d --additional-suffix=.bin - "$www/s16k/"
random_bytes 1024 >"$www/one.txt"
random_bytes $((20 * 1024 * 1024)) >"$www/twenty.bin"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bench authority" \
    -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout "$tls/key.pem" \
    -out "$tls/leaf.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\n' >"$tls/ext"
openssl x509 -req -in "$tls/leaf.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" \
    -CAcreateserial -days 2 -extfile "$tls/ext" -out "$tls/cert.pem" 2>/dev/null
ca=$tls/ca.pem
# The rows of many files trust the server's own certificate, as the other
# benchmarks do; the private authority has a server and a row of its own.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$tls/self.key" -out "$tls/self.pem" 2>/dev/null
self=$tls/self.pem

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() {
    local port
    for port in $(shuf -i 20000-30000 -n 50); do
        port_free "$port" && { echo "$port"; return; }
    done
    die "no free port"
}
user_line=
[ "$(id -u)" -eq 0 ] && user_line='user root;'
http_port=$(pick_port) https_port=$(pick_port) h2_port=$(pick_port) ca_port=$(pick_port)
# Any name under /n/ is the same small file, under /t/ the 20 MiB one: lists of
# tens of thousands of distinct names without as many files served.
cat >"$work/nginx/nginx.conf" <<EOF
$user_line
daemon off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 16384; }
http {
    access_log off;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    default_type application/octet-stream;
    keepalive_requests 100000;
    sendfile on;
    server {
        listen 127.0.0.1:$http_port;
        root $www;
        location /n/ { try_files /one.txt =404; }
    }
    server {
        listen 127.0.0.1:$https_port ssl;
        ssl_certificate $tls/self.pem;
        ssl_certificate_key $tls/self.key;
        root $www;
    }
    server {
        listen 127.0.0.1:$ca_port ssl;
        ssl_certificate $tls/cert.pem;
        ssl_certificate_key $tls/key.pem;
        root $www;
    }
    server {
        listen 127.0.0.1:$h2_port ssl http2;
        ssl_certificate $tls/self.pem;
        ssl_certificate_key $tls/self.key;
        http2_max_concurrent_streams 128;
        root $www;
        sendfile off;
        location /t/ { try_files /twenty.bin =404; }
    }
}
EOF
"${server_pin[@]}" nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do
    port_free "$http_port" || port_free "$https_port" || port_free "$h2_port" \
        || port_free "$ca_port" || break
    kill -0 "$nginx_pid" 2>/dev/null || die "nginx did not start: $(cat "$work/nginx/error.log")"
    sleep 0.1
done
http=http://127.0.0.1:$http_port https=https://127.0.0.1:$https_port h2=https://127.0.0.1:$h2_port
private=https://127.0.0.1:$ca_port
curl -sf --cacert "$ca" -o /dev/null "$private/one.txt" || die "nginx does not serve HTTPS"

(while :; do cut -d' ' -f1 /proc/loadavg; sleep 10; done) >"$work/load" 2>/dev/null &
load_pid=$!
samples=$work/samples.tsv counted=$work/counts.tsv notes=$work/notes.tsv
: >"$samples"
: >"$counted"
: >"$notes"

# --- measuring -----------------------------------------------------------------

# measure ROW GROUP CLIENT COMMAND...: wall, user+system CPU and peak RSS of
# one run, which must succeed.
measure() {
    local row=$1 group=$2 client=$3 start end user sys rss
    shift 3
    start=$(date +%s%N)
    "${client_pin[@]}" /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >"$work/stdout" \
        2>"$work/stderr" || {
        tail -5 "$work/stderr" >&2
        die "$group / $client failed: $*"
    }
    end=$(date +%s%N)
    read -r user sys rss < <(tail -n 1 "$work/time")
    printf '%s\t%s\t%s\t%.4f\t%.3f\t%s\n' "$row" "$group" "$client" \
        "$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')" \
        "$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')" "$rss" >>"$samples"
}

# count ROW GROUP CLIENT FILES COMMAND...: one more run under strace -c -f and
# one under perf stat, for the system calls and context switches per file.
count() {
    local row=$1 group=$2 client=$3 files=$4 calls fs switches migrations
    shift 4
    [ "$counts" = 1 ] || return 0
    "${client_pin[@]}" strace -f -c -o "$work/strace" "$@" >/dev/null 2>&1 || return 0
    calls=$(awk '/^-+/ { n++; next } n == 1 && NF >= 5 { total += $4 } END { print total + 0 }' \
        "$work/strace")
    # The calls a file engine makes on paths and descriptors of files.
    fs=$(awk '/^-+/ { n++; next } n == 1 && NF >= 5 && $NF ~ /^(openat|open|close|newfstatat|fstat|statx|stat|lstat|access|faccessat|faccessat2|statfs|fstatfs|lseek|linkat|renameat|renameat2|rename|unlinkat|fchmod|fchmodat|utimensat|fsync|fdatasync|syncfs|ftruncate|fallocate|fcntl|flock|getdents64|mkdirat|readlink|readlinkat)$/ { total += $4 } END { print total + 0 }' "$work/strace")
    "${client_pin[@]}" perf stat -x, -o "$work/perf" -e context-switches,cpu-migrations "$@" \
        >/dev/null 2>&1 || true
    switches=$(awk -F, '$3 == "context-switches" { print $1 }' "$work/perf" 2>/dev/null)
    migrations=$(awk -F, '$3 == "cpu-migrations" { print $1 }' "$work/perf" 2>/dev/null)
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$row" "$group" "$client" "$files" "$calls" "$fs" \
        "${switches:-}" "${migrations:-}" >>"$counted"
}

fresh() { rm -rf "$1" && mkdir -p "$1"; }
# same_files SERVED DIR WHO: every file came whole, and nothing else.
same_files() {
    diff -rq "$1" "$2" >/dev/null || die "$3: the downloaded files differ from the served ones"
    rm -rf "$2"
}
list_of() { # BASE FOLDER LIST
    for name in "$www/$2"/*; do printf '%s\n' "$1/$2/${name##*/}"; done >"$3"
}
curl_config() { # LIST CONFIG: curl -K reads the URLs, never the command line
    sed 's/.*/url = "&"/' "$1" >"$2"
}

# many_files ROW GROUP FOLDER LIST JOBS PROTOCOL: the clients fetch the list's
# files, JOBS at once, each into a fresh folder checked against the served one.
many_files() {
    local row=$1 group=$2 served=$www/$3 list=$4 jobs=$5 protocol=$6 dir=$out/many n
    local tls_get=() tls_curl=() tls_wget2=() tls_aria=() proto_get=() proto_curl=() proto_wget2=()
    n=$(wc -l <"$list")
    if [ "$protocol" != http ]; then
        tls_get=(--ca-certificate "$self") tls_curl=(--cacert "$self")
        tls_wget2=(--ca-certificate="$self") tls_aria=(--ca-certificate="$self")
    fi
    case $protocol in
    http | https1) proto_curl=(--http1.1) proto_wget2=(--no-http2) ;;
    h2) proto_get=(--http2) proto_curl=(--http2) proto_wget2=(--http2) ;;
    esac
    curl_config "$list" "$work/curl.conf"
    local get=("$netop_get" -q "${tls_get[@]}" "${proto_get[@]}" -j "$jobs" -i "$list" -P "$dir")
    local curl=(curl -s "${tls_curl[@]}" "${proto_curl[@]}" --parallel --parallel-max "$jobs"
        --output-dir "$dir" --remote-name-all -K "$work/curl.conf")
    local wget2=(wget2 -q "${tls_wget2[@]}" "${proto_wget2[@]}" --max-threads="$jobs" -i "$list"
        -P "$dir")
    local aria=(aria2c -q "${tls_aria[@]}" -j "$jobs" --auto-file-renaming=false
        --allow-overwrite=true -i "$list" -d "$dir")
    fresh "$dir"; measure "$row" "$group" "netop-get --no-sync" "${get[0]}" --no-sync "${get[@]:1}"
    same_files "$served" "$dir" netop-get
    fresh "$dir"; measure "$row" "$group" "netop-get" "${get[@]}"
    same_files "$served" "$dir" netop-get
    fresh "$dir"; measure "$row" "$group" "curl --parallel" "${curl[@]}"
    same_files "$served" "$dir" curl
    fresh "$dir"; measure "$row" "$group" "wget2" "${wget2[@]}"
    same_files "$served" "$dir" wget2
    # aria2 speaks no HTTP/2.
    if [ "$protocol" != h2 ]; then
        fresh "$dir"; measure "$row" "$group" "aria2c" "${aria[@]}"
        same_files "$served" "$dir" aria2c
    fi
    if [ "${round:-1}" = 1 ]; then
        fresh "$dir"; count "$row" "$group" "netop-get --no-sync" "$n" "${get[0]}" --no-sync "${get[@]:1}"
        fresh "$dir"; count "$row" "$group" "netop-get" "$n" "${get[@]}"
        fresh "$dir"; count "$row" "$group" "curl --parallel" "$n" "${curl[@]}"
        fresh "$dir"; count "$row" "$group" "wget2" "$n" "${wget2[@]}"
    fi
    rm -rf "$dir"
}

list_of "$http" s1k "$work/s1k-http.list"
head -500 "$work/s1k-http.list" >"$work/s500-http.list"
sed "s|^$http|$https|" "$work/s500-http.list" >"$work/s500-https.list"
sed "s|^$http|$h2|" "$work/s500-http.list" >"$work/s500-h2.list"
mkdir -p "$www/s500"
for name in $(sed 's|.*/||' "$work/s500-http.list"); do ln -f "$www/s1k/$name" "$www/s500/$name"; done
sed -i 's|/s1k/|/s500/|' "$work/s500-http.list" "$work/s500-https.list" "$work/s500-h2.list"

if wanted small8; then
    say "small8: 500 x 1 KiB, 8 at once, HTTP, HTTPS/1.1, HTTPS/2, $rounds rounds"
    for round in $(seq "$rounds"); do
        say "  round $round"
        for protocol in http https1 h2; do
            case $protocol in
            http) list=$work/s500-http.list label=HTTP ;;
            https1) list=$work/s500-https.list label=HTTPS/1.1 ;;
            h2) list=$work/s500-h2.list label=HTTPS/2 ;;
            esac
            many_files small8 "500 x 1 KiB, 8 at once, $label" s500 "$list" 8 "$protocol"
        done
    done
fi

if wanted small32; then
    say "small32: 5000 x 1 KiB, 32 at once, HTTP, $rounds rounds"
    for round in $(seq "$rounds"); do
        say "  round $round"
        many_files small32 "5000 x 1 KiB, 32 at once, HTTP" s1k "$work/s1k-http.list" 32 http
    done
fi

# Lists of N distinct names of one small file.
names_list() { seq "$1" | sed "s|.*|$http/n/&.txt|" >"$2"; }

if wanted scale; then
    say "scale: 5,000 / 20,000 / 50,000 URLs, -j 24 and -j 64, $rounds / $scale_rounds rounds"
    for n in 5000 20000 50000; do names_list "$n" "$work/n$n.list"; done
    for round in $(seq "$rounds"); do
        say "  round $round"
        for n in 5000 20000 50000; do
            [ "$n" -gt 5000 ] && [ "$round" -gt "$scale_rounds" ] && continue
            for jobs in 24 64; do
                fresh "$out/scale"
                measure scale "$n URLs, -j $jobs, HTTP, --no-sync" "netop-get" \
                    "$netop_get" -q --no-sync -j "$jobs" -i "$work/n$n.list" -P "$out/scale"
                [ "$(find "$out/scale" -type f | wc -l)" -eq "$n" ] \
                    || die "scale: not every one of $n files came"
            done
        done
    done
    rm -rf "$out/scale"
fi

# Ctrl-C in the middle of 50,000: how long netop-get takes to exit once told.
if wanted interrupt; then
    names_list 50000 "$work/n50000.list"
    say "interrupt: SIGINT to netop-get -j 64 after 2,000 of 50,000, $rounds rounds"
    for round in $(seq "$rounds"); do
        fresh "$out/stop"
        # A command put in the background by a script starts with SIGINT ignored,
        # and netop-get keeps an inherited ignore, as tools should.
        "${client_pin[@]}" env --default-signal=INT "$netop_get" -q --no-sync -j 64 \
            -i "$work/n50000.list" -P "$out/stop" >/dev/null 2>&1 &
        pid=$!
        # The files themselves say how far it got.
        while [ "$(find "$out/stop" -maxdepth 1 -type f -name '*.txt' 2>/dev/null | head -2000 \
            | wc -l)" -lt 2000 ]; do
            kill -0 "$pid" 2>/dev/null || die "interrupt: netop-get ended by itself"
            sleep 0.05
        done
        start=$(date +%s%N)
        kill -INT "$pid"
        wait "$pid" || true
        end=$(date +%s%N)
        printf 'interrupt\t50,000 URLs, -j 64, SIGINT after 2,000\tnetop-get\t%.4f\t\t\n' \
            "$(awk -v ns=$((end - start)) 'BEGIN { print ns / 1e9 }')" >>"$samples"
    done
    rm -rf "$out/stop"
fi

if wanted ca; then
    say "ca: one small HTTPS file with a private authority; 200 x 16 KiB, -j 1 and -j 8, $rounds rounds"
    list_of "$private" s16k "$work/s16k-https.list"
    system_env=(env SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt SSL_CERT_DIR=/etc/ssl/certs)
    for round in $(seq "$rounds"); do
        say "  round $round"
        for _ in 1 2 3 4; do
            for envset in no yes; do
                group="one 1 KiB HTTPS file, --ca-certificate"
                prefix=()
                [ "$envset" = yes ] && group="$group, SSL_CERT_FILE and SSL_CERT_DIR set" \
                    prefix=("${system_env[@]}")
                rm -f "$out/one.txt"
                measure ca "$group" netop-get "${prefix[@]}" "$netop_get" -q --ca-certificate "$ca" \
                    -O one.txt "$private/one.txt" "$out"
                cmp -s "$out/one.txt" "$www/one.txt" || die "ca: netop-get's file differs"
                rm -f "$out/one.txt"
                measure ca "$group" "curl --cacert" "${prefix[@]}" curl -s --cacert "$ca" \
                    -o "$out/one.txt" "$private/one.txt"
                cmp -s "$out/one.txt" "$www/one.txt" || die "ca: curl's file differs"
            done
        done
        for jobs in 1 8; do
            fresh "$out/ca"
            measure ca "200 x 16 KiB, HTTPS/1.1, private authority" "netop-get -j $jobs" \
                "$netop_get" -q --no-sync --ca-certificate "$ca" -j "$jobs" -i "$work/s16k-https.list" \
                -P "$out/ca"
            same_files "$www/s16k" "$out/ca" netop-get
        done
    done
fi

# The library's queue in one process, as a host runs it.
if wanted queue; then
    say "queue: 200 x 1 KiB through the library's queue, HTTP/1.1, 8 at once, $rounds rounds"
    head -200 "$work/s1k-http.list" >"$work/s200-http.list"
    mkdir -p "$www/s200"
    for name in $(sed 's|.*/||' "$work/s200-http.list"); do ln -f "$www/s1k/$name" "$www/s200/$name"; done
    curl_config "$work/s200-http.list" "$work/curl200.conf"
    for round in $(seq "$rounds"); do
        for managers in 1 4; do
            fresh "$out/q"
            measure queue "200 x 1 KiB, one process, HTTP/1.1, 8 at once" \
                "library queue, $managers manager(s)" "$benchhost" --queue --jobs 8 \
                --managers "$managers" tasks "$work/s200-http.list" 200 "$out/q"
            same_files "$www/s200" "$out/q" "library queue"
        done
        fresh "$out/q"
        measure queue "200 x 1 KiB, one process, HTTP/1.1, 8 at once" "curl --parallel" curl -s \
            --parallel --parallel-max 8 --output-dir "$out/q" --remote-name-all -K "$work/curl200.conf"
        same_files "$www/s200" "$out/q" curl
    done
fi

# 50,000 entries in one queue: what a waiting entry costs, and the whole.
if wanted queue50k; then
    names_list 50000 "$work/n50000.list"
    say "queue50k: 50,000 entries in the library's queue, 64 at once, $scale_rounds rounds"
    for round in $(seq "$scale_rounds"); do
        fresh "$out/q"
        measure queue50k "50,000 x 1 KiB entries, one queue, 64 at once, HTTP/1.1" "library queue" \
            "$benchhost" --queue --jobs 64 tasks "$work/n50000.list" 50000 "$out/q"
        sed -n 's/^queued \([0-9]*\) in \([0-9]*\) ms, \([0-9-]*\) bytes each$/\2\t\3/p' \
            "$work/stderr" | while IFS=$'\t' read -r ms bytes; do
            printf 'queue50k\tqueued in %s ms, %s bytes a waiting entry\n' "$ms" "$bytes" >>"$notes"
        done
        [ "$(find "$out/q" -type f | wc -l)" -eq 50000 ] || die "queue50k: not every file came"
    done
    rm -rf "$out/q"
fi

# HTTP/2 with a host whose thread is busy 140 ms with each finished file:
# whatever Qt reads meanwhile is held in memory.
if wanted h2memory; then
    say "h2memory: 100 x 20 MiB at once, busy host thread, HTTP/2 and HTTP/1.1, $scale_rounds rounds"
    seq 100 | sed "s|.*|$h2/t/&.bin|" >"$work/t100.list"
    for round in $(seq "$scale_rounds"); do
        for mode in tls off; do
            fresh "$out/h2"
            measure h2memory "100 x 20 MiB at once, one manager, 140 ms in each finished()" \
                "library tasks, HTTP/2 ${mode/tls/on}" "$benchhost" --cafile "$self" --http2 "$mode" \
                --busy 140 --jobs 0 tasks "$work/t100.list" 100 "$out/h2"
            for file in "$out/h2"/*; do
                cmp -s "$file" "$www/twenty.bin" || die "h2memory: ${file##*/} differs"
            done
        done
    done
    rm -rf "$out/h2"
fi

# --- report --------------------------------------------------------------------

kill "$load_pid" 2>/dev/null || true
wait "$load_pid" 2>/dev/null || true
load_pid=
load_range=$(sort -n "$work/load" | sed -n '1p;$p' | paste -sd' ' | awk '{ print $1 "–" ($2 ? $2 : $1) }')
qt_package=libqt5core5a
[ "$qt" = 6 ] && qt_package=libqt6core6
{
    echo "### Run of $(date -u '+%Y-%m-%d %H:%M UTC'), Qt $(dpkg-query -W -f '${Version}' "$qt_package")"
    echo
    echo "- netop-get: $netop_get ($("$netop_get" --version 2>/dev/null | head -1))"
    echo "- $(curl --version | head -1 | cut -d' ' -f1-2), $(wget2 --version | head -1 | cut -d' ' -f2-3)," \
        "$(aria2c --version | head -1 | cut -d' ' -f1,3), $(nginx -v 2>&1 | sed 's/^nginx version: //')"
    echo "- clients on CPUs ${BENCH_CLIENT_CPUS:-any}, nginx on ${BENCH_SERVER_CPUS:-any};" \
        "files on $(df --output=fstype "$work" | tail -1); 1-minute load $load_range"
    echo "- $rounds rounds ($scale_rounds for 20,000 URLs and more, the 50,000 entries and" \
        "the 20 MiB files), clients alternating within each"
    echo
    awk -F'\t' -f "$root/bench/targets.awk" -v counts="$counted" -v notes="$notes" "$samples"
} >"$results"
# The raw figures beside the report, for another look later.
cp "$samples" "${results%.md}.samples.tsv"
cp "$counted" "${results%.md}.counts.tsv"
cat "$results"
say "Report written to $results"
