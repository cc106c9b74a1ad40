#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The NetworkOperation developers
# SPDX-License-Identifier: MIT
#
# Measures the library's downloads against curl, wget, wget2 and aria2, served
# by a private nginx on 127.0.0.1 (HTTP/1.1 and HTTP/2), and prints a Markdown
# table of medians and ratios to the best peer of each group in the same run.
#   bench/run.sh [--qt 5|6]
# Environment:
#   BENCH_QT        the Qt major version to build and measure (default 5; --qt wins)
#   BENCH_ROUNDS    rounds of each measurement (default 5)
#   BENCH_ROWS      the rows to run, by number (default all: 1 2 3 4 5 6 7 8 9 10
#                   11 12 13); 8 to 12 are the rows of many files at once, 13 the
#                   rate limit
#   BENCH_CLIENT_CPUS, BENCH_SERVER_CPUS  CPU lists (as taskset -c takes them)
#                   for the clients and for nginx and the bench's own server,
#                   so that the two do not take each other's cores
#   BENCH_TMPFS     a folder on tmpfs for the rows that compare file systems
#                   (default /dev/shm; the rows run on the build's disk alone
#                   when there is none)
#   BENCH_MAX_SIZE  largest file, in MiB, e.g. 256 for a quick run (default 4096)
#   BENCH_BUILD_DIR the Release build used (default build-bench, build-bench-qt6 for Qt 6)
#   BENCH_RESULTS   where the table is written (default results.md in the build)
#   NETOP_GET       the netop-get binary (default: the one of that build)
#   BENCH_COMPARE_HOST  a benchhost built from this bench/ against another
#                   build of the library (an older commit, say), measured in
#                   alternating rounds beside this one in the rows it can run:
#                   the text limit, the calls in one slot, a manager per call
#   BENCH_COMPARE_NAME  how the table names its clients (default "before")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# The run's own CA is passed explicitly; the start-up row sets these itself,
# since what they cost a start is what it measures.
unset SSL_CERT_FILE SSL_CERT_DIR
qt=${BENCH_QT:-5}
while [ $# -gt 0 ]; do
    case $1 in
    --qt) qt=${2:-}; shift 2 || shift ;;
    --qt=*) qt=${1#--qt=}; shift ;;
    -h | --help)
        sed -n '5,29p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        printf 'bench: unknown argument %s; see --help\n' "$1" >&2
        exit 2
        ;;
    esac
done
case $qt in
5) default_build=$root/build-bench ;;
6) default_build=$root/build-bench-qt6 ;;
*)
    printf 'bench: Qt version must be 5 or 6, not "%s"\n' "$qt" >&2
    exit 2
    ;;
esac
build=${BENCH_BUILD_DIR:-$default_build}
rounds=${BENCH_ROUNDS:-5}
max_mib=${BENCH_MAX_SIZE:-4096}
results=${BENCH_RESULTS:-$build/results.md}

mib=$((1024 * 1024))
big_mib=$((max_mib < 1024 ? max_mib : 1024)) # the throughput rows
text_mib=$((max_mib < 64 ? max_mib : 64))
small_count=200
small_bytes=1024
# downloadInfo()'s documented limit: a body of exactly this size is text, one
# byte more is not.
limit_bytes=$((128 * mib))
loop_text_calls=10000
loop_file_calls=1000
# Several downloads at once: many small files and a few large ones.
par_jobs=8
par_small_count=500
par_large_count=40
par_large_mib=4
# Files that take a far server's time to come.
delay_count=200
delay_kib=16
delay_ms=50
# Tasks started all at once on one manager.
thousand_count=${BENCH_THOUSAND:-1000}
rows=${BENCH_ROWS:-1 2 3 4 5 6 7 8 9 10 11 12 13}
wanted() { case " $rows " in *" $1 "*) return 0 ;; esac; return 1; }
client_cpus=${BENCH_CLIENT_CPUS:-}
server_cpus=${BENCH_SERVER_CPUS:-}
client_pin=() server_pin=()
[ -n "$client_cpus" ] && client_pin=(taskset -c "$client_cpus")
[ -n "$server_cpus" ] && server_pin=(taskset -c "$server_cpus")
compare_host=${BENCH_COMPARE_HOST:-}
compare_name=${BENCH_COMPARE_NAME:-before}

say() { printf '== %s\n' "$*" >&2; }
die() {
    printf 'bench: %s\n' "$*" >&2
    exit 1
}

qt_packages=()
[ "$qt" = 6 ] && qt_packages=(qt6-base-dev)
"$root/scripts/setup.sh" nginx-light curl wget wget2 aria2 time openssl coreutils gzip findutils \
    "${qt_packages[@]}"

jobs=$(nproc)
[ "$jobs" -gt 8 ] && jobs=8
say "Qt $qt Release build in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQT_VERSION_MAJOR="$qt" \
    -DNETWORKOPERATION_BUILD_BENCH=ON \
    -DBUILD_TESTING=OFF -DNETWORKOPERATION_BUILD_EXAMPLES=OFF >/dev/null
cmake --build "$build" --parallel "$jobs" >/dev/null
benchhost=$build/bench/benchhost
nosync=$build/bench/nosync.so
# The Qt 6 build names its binaries with a suffix.
netop_get_name=netop-get
[ "$qt" = 6 ] && netop_get_name=netop-get-qt6
netop_get=${NETOP_GET:-$build/tools/netop-get/$netop_get_name}
[ -x "$netop_get" ] || netop_get=
if [ -n "$compare_host" ]; then
    [ -x "$compare_host" ] || die "BENCH_COMPARE_HOST: $compare_host is not executable"
    "$compare_host" --help 2>/dev/null | grep -q -e '--peaks' \
        || die "BENCH_COMPARE_HOST: $compare_host was not built from this bench/ (no loop mode)"
fi

# Everything the run makes lives in one folder on the build's disk, so the
# downloads measure a real file system rather than memory.
mkdir -p "$build"
work=$(mktemp -d "$build/run.XXXXXX")
tmpfs_base=${BENCH_TMPFS:-/dev/shm}
tmpfs_work=
if [ -d "$tmpfs_base" ] && [ "$(df --output=fstype "$tmpfs_base" | tail -1)" = tmpfs ]; then
    tmpfs_work=$(mktemp -d "$tmpfs_base/networkoperation-bench.XXXXXX")
fi
nginx_pid=
delay_pid=
cleanup() {
    local status=$?
    for pid in $nginx_pid $delay_pid ${load_pid:-}; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    [ -z "$tmpfs_work" ] || rm -rf "$tmpfs_work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

www=$work/www
out=$work/out
mkdir -p "$www" "$out" "$work/nginx"
fs_type=$(df --output=fstype "$work" | tail -1)

# --- served files ------------------------------------------------------------

# Sizes for the memory row; the ones the disk cannot hold, with one download
# beside all served files, are skipped.
sizes=()
skipped=()
for size in 16 256 1024 4096; do
    [ "$size" -le "$max_mib" ] && sizes+=("$size")
done
need_mib() {
    local total=$((text_mib + 1)) largest=0 size
    for size in "$@"; do
        total=$((total + size))
        [ "$size" -gt "$largest" ] && largest=$size
    done
    # The files fetched several at once, served and downloaded.
    total=$((total + 2 * par_large_count * par_large_mib + 2))
    # The text limit's bodies: two of 128 MiB and an error page.
    [ "$largest" -ge 256 ] && total=$((total + 257 + (largest < 1024 ? largest : 1024)))
    echo $((total + largest + 512))
}
free_mib=$(($(df --output=avail -B1M "$work" | tail -1)))
while [ ${#sizes[@]} -gt 0 ] && [ "$(need_mib "${sizes[@]}")" -gt "$free_mib" ]; do
    skipped+=("${sizes[-1]}")
    unset 'sizes[-1]'
done
if [ ${#skipped[@]} -gt 0 ]; then
    say "Not enough disk for ${skipped[*]} MiB (free: $free_mib MiB); skipped"
fi
[ ${#sizes[@]} -gt 0 ] || die "not enough disk space in $work"
[ "$big_mib" -le "${sizes[-1]}" ] || big_mib=${sizes[-1]}
# The bodies of the refusals in the hostile-reply row are served files.
auth_mib=$big_mib
proxy_auth_mib=$((big_mib < 256 ? big_mib : 256))
# The text limit's error pages must be larger than the limit.
page_mib=$big_mib
limit_rows=
[ "$page_mib" -ge 256 ] && limit_rows=yes

# A stream cipher over zeros: incompressible bytes, much faster than urandom.
# CTR mode adds no padding, so the output is exactly as long as the input.
random_bytes() {
    head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -pass pass:networkoperation \
        -pbkdf2 2>/dev/null
}
say "Generating files in $work ($fs_type)"
for size in "${sizes[@]}"; do
    random_bytes $((size * mib)) >"$www/file$size.bin"
done
# The text must be valid UTF-8 without zero bytes to come back unchanged.
# base64 makes 77 bytes of each 57 with its line breaks; cut to size afterwards.
random_bytes $((text_mib * mib * 57 / 77 + 57)) | base64 -w 76 >"$www/text.txt"
truncate -s $((text_mib * mib)) "$www/text.txt"
random_bytes "$small_bytes" | base64 -w 0 >"$www/small.txt"
truncate -s "$small_bytes" "$www/small.txt"
# Text too, so that a fetch that decoded the error pages would pay for it.
if [ -n "$limit_rows" ]; then
    random_bytes $((page_mib * mib * 57 / 77 + 57)) | base64 -w 76 >"$www/page.txt"
    truncate -s $((page_mib * mib)) "$www/page.txt"
    head -c "$limit_bytes" "$www/page.txt" >"$www/limit.txt"
    head -c $((limit_bytes + 1)) "$www/page.txt" >"$www/over.txt"
fi
: >"$www/empty.txt"
# Distinct small files, each fetched once per run of the many-files row.
mkdir -p "$www/small"
small_names=()
# base64 turns each 3 bytes into 4 characters: exactly the size wanted.
random_bytes $((small_count * small_bytes * 3 / 4)) | base64 -w 0 \
    | split -b "$small_bytes" -a 3 -d --additional-suffix=.txt - "$www/small/"
for name in "$www"/small/*.txt; do small_names+=("${name##*/}"); done
[ ${#small_names[@]} -eq "$small_count" ] || die "expected $small_count small files"
# The sets fetched several at once, distinct files each.
mkdir -p "$www/par-small" "$www/par-large"
random_bytes $((par_small_count * small_bytes * 3 / 4)) | base64 -w 0 \
    | split -b "$small_bytes" -a 3 -d --additional-suffix=.txt - "$www/par-small/"
random_bytes $((par_large_count * par_large_mib * mib)) \
    | split -b $((par_large_mib * mib)) -a 2 -d --additional-suffix=.bin - "$www/par-large/"
mkdir -p "$www/delay"
random_bytes $((delay_count * delay_kib * 1024)) \
    | split -b $((delay_kib * 1024)) -a 3 -d --additional-suffix=.bin - "$www/delay/"
# 10 MiB of gzip that expands to 10 GiB of zeros. Compressing takes a minute,
# so it is made once and kept beside the builds.
bomb_gib=10
cache=${BENCH_CACHE_DIR:-$root/build-bench-cache}
bomb=$cache/zeros-${bomb_gib}GiB.gz
if [ ! -s "$bomb" ]; then
    say "Compressing $bomb_gib GiB of zeros into $bomb (once)"
    mkdir -p "$cache"
    head -c $((bomb_gib * 1024 * mib)) /dev/zero | gzip -9 >"$bomb.tmp"
    mv "$bomb.tmp" "$bomb"
fi

# --- nginx ---------------------------------------------------------------------

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
# Listening ports come from below the range the system hands out to clients:
# a port that a client connection of an earlier row still holds in TIME_WAIT
# cannot be bound, and the rows with thousands of calls leave thousands.
read -r client_ports_low _ </proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || client_ports_low=
listen_high=60000
[ -n "$client_ports_low" ] && [ "$client_ports_low" -gt 21024 ] && listen_high=$((client_ports_low - 1))
pick_port() {
    local port
    for port in $(shuf -i "20000-$listen_high" -n 50); do
        if port_free "$port" && [ "$port" != "${1:-}" ]; then
            echo "$port"
            return
        fi
    done
    die "no free port found"
}
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" \
    -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" 2>/dev/null
cafile=$work/nginx/cert.pem

# The folders mktemp makes are private, so workers must run as the owner.
user_line=
[ "$(id -u)" -eq 0 ] && user_line='user root;'
# The far server behind nginx: each reply waits, whichever protocol the client
# speaks to nginx.
"${server_pin[@]}" "$benchhost" serve "$www" "$delay_ms" >"$work/delay.port" 2>"$work/delay.log" &
delay_pid=$!
for _ in $(seq 100); do
    [ -s "$work/delay.port" ] && break
    kill -0 "$delay_pid" 2>/dev/null || die "benchhost serve failed: $(cat "$work/delay.log")"
    sleep 0.05
done
read -r delay_port <"$work/delay.port" || die "benchhost serve printed no port"
# Others may take a port between the check and nginx's bind: then try others.
for attempt in 1 2 3; do
    http_port=$(pick_port)
    https_port=$(pick_port "$http_port")
    h2_port=$(pick_port "$https_port")
    h2c_port=$(pick_port "$h2_port")
    stall_port=$(pick_port "$h2c_port")
    cat >"$work/nginx/nginx.conf" <<EOF
$user_line
daemon off;
master_process on;
worker_processes 1;
pid $work/nginx/nginx.pid;
lock_file $work/nginx/nginx.lock;
error_log $work/nginx/error.log warn;
# Room for a client that keeps one connection per call open: the server
# should not be what bounds it.
events { worker_connections 16384; }
http {
    log_format bench '\$ssl_protocol|\$ssl_cipher|\$http_user_agent|\$status|\$request|\$server_port';
    access_log $work/nginx/access.log bench;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { text/plain txt; }
    default_type application/octet-stream;
    sendfile on;
    tcp_nopush on;
    server {
        listen 127.0.0.1:$http_port;
        root $www;
        location /copy/ {
            rewrite ^/copy/[0-9]+/(.*)\$ /\$1 break;
        }
        location /redirect/ {
            rewrite ^/redirect/(.*)\$ /\$1 redirect;
        }
        # Refusals with large bodies: a served file as the error page keeps
        # the status.
        location = /status/401 {
            error_page 401 /error/401;
            return 401;
        }
        location = /status/407 {
            error_page 407 /error/407;
            return 407;
        }
        location = /error/401 {
            internal;
            alias $www/file$auth_mib.bin;
            add_header WWW-Authenticate 'Basic realm="bench"' always;
        }
        location = /error/407 {
            internal;
            alias $www/file$proxy_auth_mib.bin;
            add_header Proxy-Authenticate 'Basic realm="bench"' always;
        }
        # The text limit's error pages, text of more than the limit.
        location = /text-status/500 {
            error_page 500 /error/text-500;
            return 500;
        }
        location = /text-status/401 {
            error_page 401 /error/text-401;
            return 401;
        }
        location = /error/text-500 {
            internal;
            alias $www/page.txt;
        }
        location = /error/text-401 {
            internal;
            alias $www/page.txt;
            add_header WWW-Authenticate 'Basic realm="bench"' always;
        }
        # The same files without a length: the addition filter drops it, and
        # nginx sends them chunked.
        location /chunked/ {
            alias $www/;
            addition_types text/plain;
            add_after_body /empty.txt;
        }
        # Gzip sent whatever the request asked for.
        location = /bomb.bin {
            alias $bomb;
            add_header Content-Encoding gzip;
        }
    }
    server {
        listen 127.0.0.1:$https_port ssl;
        ssl_certificate $work/nginx/cert.pem;
        ssl_certificate_key $work/nginx/key.pem;
        root $www;
        # One file under a thousand names.
        location /copy/ {
            rewrite ^/copy/[0-9]+/(.*)\$ /\$1 break;
        }
    }
    # HTTP/2 by ALPN, and HTTP/1.1 for those who ask for it. Without sendfile:
    # see the stalling server below.
    server {
        listen 127.0.0.1:$h2_port ssl http2;
        ssl_certificate $work/nginx/cert.pem;
        ssl_certificate_key $work/nginx/key.pem;
        root $www;
        sendfile off;
        tcp_nopush off;
        location /delayed/ {
            proxy_pass http://delaying/;
            proxy_http_version 1.1;
            proxy_set_header Connection "";
            proxy_buffering off;
        }
    }
    # Cleartext HTTP/2 with prior knowledge.
    server {
        listen 127.0.0.1:$h2c_port http2;
        root $www;
        sendfile off;
        tcp_nopush off;
    }
    # The same with sendfile and tcp_nopush, which hold each small reply back
    # until the kernel's cork gives up.
    server {
        listen 127.0.0.1:$stall_port http2;
        root $www;
    }
    upstream delaying {
        server 127.0.0.1:$delay_port;
        keepalive 64;
    }
}
EOF
    "${server_pin[@]}" nginx -p "$work/nginx" -e "$work/nginx/error.log" -c "$work/nginx/nginx.conf" &
    nginx_pid=$!
    for _ in $(seq 100); do
        port_free "$http_port" || port_free "$https_port" || port_free "$h2_port" \
            || port_free "$h2c_port" || port_free "$stall_port" || break
        kill -0 "$nginx_pid" 2>/dev/null || break
        sleep 0.1
    done
    if kill -0 "$nginx_pid" 2>/dev/null && ! port_free "$http_port" && ! port_free "$https_port" \
        && ! port_free "$h2_port" && ! port_free "$h2c_port" && ! port_free "$stall_port"; then
        break
    fi
    kill -TERM "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=
    [ "$attempt" -lt 3 ] || die "nginx did not start: $(cat "$work/nginx/error.log")"
    say "nginx could not listen on $http_port and $https_port; trying other ports"
done
http=http://127.0.0.1:$http_port
https=https://127.0.0.1:$https_port
h2=https://127.0.0.1:$h2_port
h2c=http://127.0.0.1:$h2c_port
stall=http://127.0.0.1:$stall_port
say "nginx $nginx_pid on $http and $https"

# --- measuring -----------------------------------------------------------------

# How busy the machine was: others' builds show up in every figure.
(while :; do cut -d' ' -f1 /proc/loadavg; sleep 10; done) >"$work/load" 2>/dev/null &
load_pid=$!
samples=$work/samples.tsv
outcomes=$work/outcomes.tsv
: >"$samples"
: >"$outcomes"

# measure GROUP CLIENT COMMAND... : runs the command once under /usr/bin/time
# and records wall time, user+system CPU time and peak RSS. Its stdout goes to
# $stdout_to, by default $work/stdout for the caller's checks. With may_fail
# set, a failing command is recorded too, and its outcome kept for the report;
# $status holds its exit status. With peaks set, the peak threads, descriptors
# and the calls' milliseconds that "benchhost --peaks loop" prints are kept too.
measure() {
    local group=$1 client=$2 start end extra=
    status=0
    shift 2
    start=$(date +%s%N)
    "${client_pin[@]}" /usr/bin/time -f '%U %S %M' -o "$work/time" "$@" >"${stdout_to:-$work/stdout}" \
        2>"$work/stderr" || status=$?
    end=$(date +%s%N)
    if [ -n "${may_fail:-}" ]; then
        # GLib names the process and the time in its messages: left out, the
        # same failure of every round counts as one.
        printf '%s\t%s\t%s\n' "$group / $client" "$status" \
            "$(tail -n 1 "$work/stderr" | tr '\t' ' ' \
                | sed -E 's/^\(process:[0-9]+\): //; s/ [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]+: / /' \
                | cut -c1-160)" >>"$outcomes"
    elif [ "$status" -ne 0 ]; then
        cat "$work/stderr" >&2
        die "$group / $client failed: $*"
    fi
    # time writes a note first when the command failed; the figures come last.
    read -r user sys rss < <(tail -n 1 "$work/time")
    if [ -n "${peaks:-}" ] && [ "$status" -eq 0 ]; then
        read -r _ _ threads descriptors msecs <"$work/stdout"
        extra=$(printf '\t%s\t%s\t%s' "$threads" "$descriptors" "$msecs")
    fi
    printf '%s\t%s\t%s\t%s\t%s%s\n' "$group" "$client" \
        "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')" \
        "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')" "$rss" "$extra" \
        >>"$samples"
}

# Compares a downloaded file with the served one and removes it.
check_file() {
    cmp -s "$1" "$2" || die "$3: downloaded file differs from the served one"
    rm -f "$1"
}

# The library's own file download: netop-get when built, else the bench host.
# library_command CLIENT URL DIR NAME [CA] sets the array "command".
# Qt 5 may not read OpenSSL's SSL_CERT_FILE (it loads the system's CA folders
# itself), so a CA goes to netop-get that way only where the probe below
# found that it works.
library_command() {
    case $1 in
    netop-get)
        if [ -n "$netop_get_ca" ]; then
            command=("$netop_get" -q ${5:+--ca-certificate "$5"} -O "$4" "$2" "$3")
        else
            command=(env ${5:+SSL_CERT_FILE="$5"} "$netop_get" -q -O "$4" "$2" "$3")
        fi
        ;;
    *) command=("$benchhost" ${5:+--cafile "$5"} file "$2" "$3" "$4") ;;
    esac
}

if SSL_CERT_FILE=$cafile "$benchhost" file "$https/small.txt" "$out" probe.bin 2>/dev/null; then
    cert_file_works=yes
    tls_note="Qt honours SSL_CERT_FILE here; the library clients trust the run's certificate through it."
else
    cert_file_works=
    tls_note="Qt $qt does not honour SSL_CERT_FILE (nor SSL_CERT_DIR): it loads the system's CA \
folders itself. Over HTTPS the bench host adds the run's certificate to \
QSslConfiguration::defaultConfiguration() (--cafile) and stands for the library."
fi
rm -f "$out/probe.bin"

if [ -n "$netop_get" ]; then
    library=netop-get
else
    library="benchhost file"
fi
# A netop-get with --ca-certificate trusts the run's certificate by itself.
netop_get_ca=
if [ -n "$netop_get" ] && "$netop_get" --help 2>/dev/null | grep -q -e '--ca-certificate'; then
    netop_get_ca=yes
    tls_note="Over HTTPS netop-get trusts the run's certificate through --ca-certificate, \
the bench host through --cafile (added to QSslConfiguration::defaultConfiguration())."
fi
https_library="benchhost file"
[ -n "$netop_get" ] && { [ -n "$cert_file_works" ] || [ -n "$netop_get_ca" ]; } \
    && https_library=netop-get
# netop-get without its syncs, to be read beside peers that never sync: by its
# own switch where it has one, else with the syncs preloaded away.
netop_get_nosync=()
if [ -n "$netop_get" ]; then
    if "$netop_get" --help 2>/dev/null | grep -q -e '--no-sync'; then
        netop_get_nosync=("$netop_get" --no-sync)
        nosync_note="netop-get's \"no sync\" rows use its --no-sync."
    else
        netop_get_nosync=(env LD_PRELOAD="$nosync" "$netop_get")
        nosync_note="netop-get's \"no sync\" rows preload bench/nosync.cpp (fsync, fdatasync and syncfs do nothing)."
    fi
fi
# What the bench host's tasks can be told about HTTP/2.
host_http2=
"$benchhost" --help 2>/dev/null | grep -q -e '--http2' && host_http2=yes
host_queue=
"$benchhost" --help 2>/dev/null | grep -q -e '--queue' && host_queue=yes

# Row 1: throughput of one large file, plain and over TLS. The raw baselines
# split what the network and the disk cost on their own; downloadTo() into a
# QFile that the host opened should cost what downloadFile() does.
throughput_round() { # LABEL BASE-URL [CA]
    local label=$1 base=$2 ca=${3:-} served=$www/file$big_mib.bin
    local url=$base/file$big_mib.bin group="$1 $big_mib MiB" lib=$library
    local tls_curl=() tls_wget=()
    if [ -n "$ca" ]; then
        tls_curl=(--cacert "$ca")
        tls_wget=(--ca-certificate="$ca")
        lib=$https_library
    fi
    library_command "$lib" "$url" "$out" lib.bin "$ca"
    measure "$group" "$lib" "${command[@]}"
    check_file "$out/lib.bin" "$served" "$lib"
    if [ "$lib" != "benchhost file" ]; then
        library_command "benchhost file" "$url" "$out" host.bin "$ca"
        measure "$group" "benchhost file" "${command[@]}"
        check_file "$out/host.bin" "$served" "benchhost file"
    fi
    measure "$group" "benchhost to" "$benchhost" ${ca:+--cafile "$ca"} to "$url" "$out/to.bin"
    check_file "$out/to.bin" "$served" "benchhost to"
    measure "$group" curl curl -s "${tls_curl[@]}" -o "$out/curl.bin" "$url"
    check_file "$out/curl.bin" "$served" curl
    if [ "$lib" = netop-get ]; then
        library_command netop-get "$url" "$out" nosync.bin "$ca"
        measure "$group" "netop-get, no sync" "${netop_get_nosync[@]}" "${command[@]:1}"
        check_file "$out/nosync.bin" "$served" "netop-get, no sync"
    fi
    measure "$group" wget wget -q "${tls_wget[@]}" -O "$out/wget.bin" "$url"
    check_file "$out/wget.bin" "$served" wget
    measure "$group" wget2 wget2 -q "${tls_wget[@]}" -O "$out/wget2.bin" "$url"
    check_file "$out/wget2.bin" "$served" wget2
    measure "$group" aria2c aria2c -q ${ca:+--ca-certificate="$ca"} --allow-overwrite=true \
        -d "$out" -o aria2.bin "$url"
    check_file "$out/aria2.bin" "$served" aria2c
    measure "$group" "baseline: curl -o /dev/null" curl -s "${tls_curl[@]}" -o /dev/null "$url"
    if [ -z "$ca" ]; then
        measure "$group" "baseline: dd to disk" dd if="$served" of="$out/dd.bin" bs=1M
        check_file "$out/dd.bin" "$served" dd
    fi
}

if wanted 1; then
    say "Row 1: $big_mib MiB over HTTP and HTTPS, $rounds rounds"
    for round in $(seq "$rounds"); do
        say "  round $round"
        throughput_round HTTP "$http"
        throughput_round HTTPS "$https" "$cafile"
    done
fi

if wanted 2; then
# A redirect starts a second request inside Qt, which must stay bounded too.
say "Row 2: peak RSS of a file download at ${sizes[*]} MiB, and one redirected, $rounds rounds"
for round in $(seq "$rounds"); do
    for size in "${sizes[@]}"; do
        library_command "$library" "$http/file$size.bin" "$out" lib.bin
        measure "file RSS" "$library $size MiB" "${command[@]}"
        check_file "$out/lib.bin" "$www/file$size.bin" "$library $size MiB"
    done
    library_command "$library" "$http/redirect/file$big_mib.bin" "$out" lib.bin
    measure "file RSS" "$library $big_mib MiB, redirected" "${command[@]}"
    check_file "$out/lib.bin" "$www/file$big_mib.bin" "$library $big_mib MiB, redirected"
done
fi

if wanted 2; then
# Replies that could make the library hold far more than the read limit: a
# refusal with a large body (Qt reads those whole), and gzip sent unasked. The
# outcome of each (success or not) is listed under the table.
memory_rounds=${BENCH_MEMORY_ROUNDS:-3}
say "Row 2b: peak RSS for hostile replies, $memory_rounds rounds"
for round in $(seq "$memory_rounds"); do
    group="hostile RSS"
    may_fail=1 measure "$group" "benchhost file, 401 with $auth_mib MiB" \
        "$benchhost" file "$http/status/401" "$out" hostile.bin
    may_fail=1 measure "$group" "benchhost file, 407 with $proxy_auth_mib MiB" \
        "$benchhost" file "$http/status/407" "$out" hostile.bin
    may_fail=1 measure "$group" "benchhost file, gzip bomb ($bomb_gib GiB)" \
        "$benchhost" file "$http/bomb.bin" "$out" hostile.bin
    may_fail=1 measure "$group" "benchhost text, gzip bomb ($bomb_gib GiB)" \
        "$benchhost" text "$http/bomb.bin"
    rm -f "$out/hostile.bin"
done
fi

if wanted 3; then
say "Row 3: downloadInfo of a $text_mib MiB body, $rounds rounds"
text_bytes=$((text_mib * mib))
text_sum=$(sha256sum <"$www/text.txt" | cut -d' ' -f1)
# Hashing or keeping the text would slow the timed runs: each client's text is
# checked whole once, and the timed runs write it to /dev/null (the bench host
# prints only the length, which is checked).
[ "$("$benchhost" --sha256 text "$http/text.txt" 2>/dev/null)" = "$text_bytes $text_sum" ] \
    || die "benchhost text: the text differs from the served one"
if [ -n "$netop_get" ]; then
    "$netop_get" -t "$http/text.txt" >"$out/text.txt" || die "netop-get -t failed"
    cmp -s "$out/text.txt" "$www/text.txt" || die "netop-get -t: the text differs"
fi
curl -s "$http/text.txt" >"$out/text.txt"
cmp -s "$out/text.txt" "$www/text.txt" || die "curl: the text differs"
rm -f "$out/text.txt"
for round in $(seq "$rounds"); do
    group="text $text_mib MiB"
    measure "$group" "benchhost text" "$benchhost" text "$http/text.txt"
    [ "$(cat "$work/stdout")" = "$text_bytes" ] || die "benchhost text: wrong length"
    if [ -n "$netop_get" ]; then
        stdout_to=/dev/null measure "$group" "netop-get -t > /dev/null" "$netop_get" -t \
            "$http/text.txt"
    fi
    stdout_to=/dev/null measure "$group" curl curl -s "$http/text.txt"
done
fi

if wanted 4; then
say "Row 4: $small_count fetches of $small_bytes bytes in one process, $rounds rounds"
small_urls=()
for _ in $(seq "$small_count"); do small_urls+=("$http/small.txt"); done
curl -s -H 'Connection: close' "${small_urls[@]}" >"$out/small.txt"
[ "$(stat -c %s "$out/small.txt")" -eq $((small_count * small_bytes)) ] \
    || die "curl: wrong length for $small_count fetches"
rm -f "$out/small.txt"
for round in $(seq "$rounds"); do
    group="$small_count x $small_bytes B"
    measure "$group" "benchhost many" "$benchhost" many "$http/small.txt" "$small_count"
    [ "$(cat "$work/stdout")" = "$small_count $((small_count * small_bytes))" ] \
        || die "benchhost many: wrong count or length: $(cat "$work/stdout")"
    stdout_to=/dev/null measure "$group" curl curl -s -H 'Connection: close' "${small_urls[@]}"
done
fi

# The rows that BENCH_COMPARE_HOST joins: each_host FUNCTION runs the function
# with $host and $label set, for this build and then for the compared one,
# whose failures are recorded rather than fatal (an older build may crash).
each_host() {
    host=$benchhost label="benchhost" compared=''
    "$1"
    if [ -n "$compare_host" ]; then
        host=$compare_host label="$compare_name: benchhost" compared=yes
        "$1"
    fi
}

text_limit_round() {
    local client
    client="$label text, 128 MiB"
    may_fail=1 measure "text limit" "$client" "$host" text "$http/limit.txt"
    [ -n "$compared" ] || [ "$(cat "$work/stdout")" = "$limit_bytes" ] \
        || die "$client: not the whole text: $(tail -n 1 "$work/stderr")"
    for variant in "" chunked/; do
        client="$label text, 128 MiB + 1 B${variant:+, chunked}"
        may_fail=1 measure "text limit" "$client" "$host" text "$http/${variant}over.txt"
        [ -n "$compared" ] || grep -q -F 'The text is too large' "$work/stderr" \
            || die "$client: not refused as too large: $(tail -n 1 "$work/stderr")"
    done
    for code in 500 401; do
        client="$label text, $code with $page_mib MiB"
        may_fail=1 measure "text error pages" "$client" "$host" text "$http/text-status/$code"
        [ -n "$compared" ] || [ "$status" -eq 1 ] \
            || die "$client: exit status $status, not a network error"
    done
}

if wanted 5; then
if [ -n "$limit_rows" ]; then
    say "Row 5: downloadInfo at its 128 MiB limit, one byte over, and error pages of" \
        "$page_mib MiB, $rounds rounds"
    for round in $(seq "$rounds"); do
        each_host text_limit_round
        stdout_to=/dev/null measure "text limit" curl curl -s "$http/limit.txt"
    done
else
    say "Row 5 skipped: its error pages need BENCH_MAX_SIZE of 256 or more"
fi
fi

# From one slot of the running event loop, where whatever a call leaves to
# deleteLater() stays until the slot returns.
loop_round() {
    local group="$loop_text_calls downloadInfo in one slot" client="$label loop text"
    may_fail=${compared:-} peaks=1 measure "$group" "$client" "$host" --peaks loop text \
        "$http/small.txt" "$loop_text_calls"
    [ "$status" -ne 0 ] || [ "$(cut -d' ' -f1-2 "$work/stdout")" \
        = "$loop_text_calls $((loop_text_calls * small_bytes))" ] \
        || die "$client: wrong count or length: $(cat "$work/stdout")"
    group="$loop_file_calls downloadFile in one slot" client="$label loop file"
    may_fail=${compared:-} peaks=1 measure "$group" "$client" "$host" --peaks loop file \
        "$http/small.txt" "$loop_file_calls" "$out"
    if [ "$status" -eq 0 ]; then
        [ "$(cut -d' ' -f1-2 "$work/stdout")" \
            = "$loop_file_calls $((loop_file_calls * small_bytes))" ] \
            || die "$client: wrong count or length: $(cat "$work/stdout")"
        check_file "$out/small.txt" "$www/small.txt" "$client"
    fi
    rm -f "$out/small.txt"
}

if wanted 6; then
say "Row 6: $loop_text_calls downloadInfo and $loop_file_calls downloadFile calls in one slot," \
    "$rounds rounds"
for round in $(seq "$rounds"); do
    say "  round $round"
    each_host loop_round
done
fi

# Each call with a manager of its own pays a new connection and thread; the
# host's manager keeps its connections open, as curl does across its URLs.
if wanted 7; then
say "Row 7: $small_count files of $small_bytes bytes in one slot, with the host's manager" \
    "and with one per call, against one curl; $rounds rounds"
small_list=$work/small.list
file_urls=()
for name in "${small_names[@]}"; do file_urls+=("$http/small/$name"); done
printf '%s\n' "${file_urls[@]}" >"$small_list"
files_out=$out/files
check_files() {
    diff -r -q "$www/small" "$files_out" >/dev/null || die "$1: the files differ from the served ones"
    rm -rf "$files_out"
}
files_round() {
    local group="$small_count x $small_bytes B files" clients=("manager per call")
    [ -z "$compared" ] && clients=("shared manager" "manager per call")
    for client in "${clients[@]}"; do
        mkdir -p "$files_out"
        local shared=()
        [ "$client" = "shared manager" ] && shared=(--shared-manager)
        may_fail=${compared:-} measure "$group" "$label loop file, $client" "$host" "${shared[@]}" \
            loop file "$small_list" "$small_count" "$files_out"
        if [ "$status" -eq 0 ]; then
            check_files "$label loop file, $client"
        fi
        rm -rf "$files_out"
    done
}
for round in $(seq "$rounds"); do
    each_host files_round
    mkdir -p "$files_out"
    stdout_to=/dev/null measure "$small_count x $small_bytes B files" curl \
        curl -s --output-dir "$files_out" --remote-name-all "${file_urls[@]}"
    check_files curl
done
fi

# Many files at once, each a file of its own, every folder compared with the
# served one and removed: netop-get and the library's tasks on one manager
# against curl --parallel and wget2's threads, the peers that fetch many files
# best, on the build's disk and on tmpfs, with and without syncs.
check_folder() { # SERVED-FOLDER OUT-FOLDER CLIENT
    diff -r -q "$1" "$2" >/dev/null || die "$3: the files differ from the served ones"
    rm -rf "$2"
    mkdir -p "$2"
}
# many_round GROUP SERVED-FOLDER URL-LIST OUT-FOLDER [CA [PROTOCOL]]: each
# client fetches the list into the empty folder. PROTOCOL is h2 for a server
# that offers HTTP/2 by ALPN, h2c for cleartext HTTP/2 by prior knowledge.
many_round() {
    local group=$1 served=$2 list=$3 dir=$4 ca=${5:-} protocol=${6:-} count urls=()
    mapfile -t urls <"$list"
    count=${#urls[@]}
    mkdir -p "$dir"
    local ca_netop=() ca_host=() ca_curl=() ca_wget=() h_netop=() h_host=() h_curl=()
    if [ -n "$ca" ]; then
        ca_netop=(--ca-certificate "$ca")
        ca_host=(--cafile "$ca")
        ca_curl=(--cacert "$ca")
        ca_wget=(--ca-certificate="$ca")
    fi
    case $protocol in
    h2 | far)
        [ "$protocol" = h2 ] && h_curl=(--http2)
        [ -n "$host_http2" ] && h_host=(--http2 tls)
        ;;
    h2c)
        h_curl=(--http2-prior-knowledge)
        [ -n "$host_http2" ] && h_host=(--http2 prior-knowledge)
        "$netop_get" --help 2>/dev/null | grep -q -e '--http2-prior-knowledge' \
            && h_netop=(--http2-prior-knowledge)
        ;;
    esac
    if [ -n "$netop_get" ] && { [ "$protocol" != h2c ] || [ ${#h_netop[@]} -gt 0 ]; }; then
        measure "$group" "netop-get -j $par_jobs" "$netop_get" -q "${ca_netop[@]}" "${h_netop[@]}" \
            -j "$par_jobs" -i "$list" -P "$dir"
        check_folder "$served" "$dir" "netop-get -j $par_jobs"
        if [ -z "$protocol" ]; then
            measure "$group" "netop-get -j $par_jobs, no sync" "${netop_get_nosync[@]}" -q \
                "${ca_netop[@]}" -j "$par_jobs" -i "$list" -P "$dir"
            check_folder "$served" "$dir" "netop-get -j $par_jobs, no sync"
        fi
    fi
    # A server that speaks only cleartext HTTP/2 has nothing for a client without it.
    if [ "$protocol" != h2c ] || [ ${#h_host[@]} -gt 0 ]; then
        measure "$group" "library: $par_jobs tasks, one manager" "$benchhost" "${ca_host[@]}" \
            "${h_host[@]}" --jobs "$par_jobs" tasks "$list" "$count" "$dir"
        check_folder "$served" "$dir" "library tasks"
        if [ -n "$host_queue" ]; then
            measure "$group" "library: queue of $par_jobs" "$benchhost" "${ca_host[@]}" \
                "${h_host[@]}" --queue --jobs "$par_jobs" tasks "$list" "$count" "$dir"
            check_folder "$served" "$dir" "library queue"
        fi
        # Over HTTP/2 the server takes them all at once, as wget2 sends them.
        if [ "$protocol" = far ] && [ -n "$host_http2" ]; then
            measure "$group" "library: all at once, HTTP/2" "$benchhost" "${ca_host[@]}" \
                --http2 tls --jobs 0 tasks "$list" "$count" "$dir"
            check_folder "$served" "$dir" "library all at once"
        fi
    fi
    # curl 7.88 fails each request after the first on a cleartext HTTP/2
    # connection ("Error in the HTTP2 framing layer"), and wget2 speaks no
    # cleartext HTTP/2: those groups have no peer.
    if [ "$protocol" != h2c ]; then
        measure "$group" "curl --parallel --parallel-max $par_jobs" curl -s "${ca_curl[@]}" \
            "${h_curl[@]}" --parallel --parallel-max "$par_jobs" --output-dir "$dir" \
            --remote-name-all "${urls[@]}"
        check_folder "$served" "$dir" "curl --parallel"
        measure "$group" "wget2 --max-threads=$par_jobs" wget2 -q "${ca_wget[@]}" \
            --max-threads="$par_jobs" -i "$list" -P "$dir"
        check_folder "$served" "$dir" "wget2 --max-threads"
    fi
}
url_list() { # BASE FOLDER LIST
    for name in "$www/$2"/*; do printf '%s\n' "$1/$2/${name##*/}"; done >"$3"
}

if wanted 8; then
    places=("$fs_type:$out/many")
    [ -n "$tmpfs_work" ] && places+=("tmpfs:$tmpfs_work/many")
    for set in par-small par-large; do
        url_list "$http" "$set" "$work/$set-http.list"
        url_list "$https" "$set" "$work/$set-https.list"
    done
    say "Row 8: $par_small_count x $small_bytes B and $par_large_count x $par_large_mib MiB," \
        "$par_jobs at once, HTTP/1.1 and HTTPS, on ${places[*]%%:*}, $rounds rounds"
    for round in $(seq "$rounds"); do
        say "  round $round"
        for place in "${places[@]}"; do
            fs=${place%%:*} dir=${place#*:}
            for scheme in http https; do
                ca=
                [ "$scheme" = https ] && ca=$cafile
                label=HTTP
                [ "$scheme" = https ] && label=HTTPS
                many_round "$par_small_count x $small_bytes B, $label, $fs" "$www/par-small" \
                    "$work/par-small-$scheme.list" "$dir" "$ca"
                many_round "$par_large_count x $par_large_mib MiB, $label, $fs" "$www/par-large" \
                    "$work/par-large-$scheme.list" "$dir" "$ca"
            done
        done
    done
    rm -rf "$out/many"
fi

# HTTP/2: by ALPN over TLS and by prior knowledge in the clear, and the
# cleartext server with sendfile and tcp_nopush on, where every small reply
# waits for the kernel.
if wanted 9; then
    url_list "$h2" small "$work/small-h2.list"
    url_list "$h2" par-large "$work/large-h2.list"
    url_list "$h2c" small "$work/small-h2c.list"
    url_list "$stall" small "$work/small-stall.list"
    say "Row 9: $small_count x $small_bytes B and $par_large_count x $par_large_mib MiB over" \
        "HTTP/2, $par_jobs at once, $rounds rounds"
    for round in $(seq "$rounds"); do
        say "  round $round"
        many_round "$small_count x $small_bytes B, HTTP/2 over TLS" "$www/small" \
            "$work/small-h2.list" "$out/many" "$cafile" h2
        many_round "$par_large_count x $par_large_mib MiB, HTTP/2 over TLS" "$www/par-large" \
            "$work/large-h2.list" "$out/many" "$cafile" h2
        many_round "$small_count x $small_bytes B, cleartext HTTP/2" "$www/small" \
            "$work/small-h2c.list" "$out/many" "" h2c
        many_round "$small_count x $small_bytes B, cleartext HTTP/2, sendfile and tcp_nopush" \
            "$www/small" "$work/small-stall.list" "$out/many" "" h2c
        # What one request costs with and without the stall: a curl for each,
        # since curl reuses no cleartext HTTP/2 connection here.
        for server in "$h2c" "$stall"; do
            group="20 x $small_bytes B, cleartext HTTP/2, a curl each"
            [ "$server" = "$stall" ] && group="$group, sendfile and tcp_nopush"
            measure "$group" "curl --http2-prior-knowledge" sh -c 'for i in $(seq 20); do
                curl -s --http2-prior-knowledge -o /dev/null "$0" || exit 1; done' \
                "$server/small.txt"
        done
    done
    rm -rf "$out/many"
fi

# A far server: nginx passes each request to the bench host's server, which
# waits before it answers. Each client speaks to nginx as it would by default
# (curl and wget2 HTTP/2 by ALPN).
if wanted 10; then
    for name in "$www/delay"/*; do printf '%s\n' "$h2/delayed/delay/${name##*/}"; done \
        >"$work/delay.list"
    say "Row 10: $delay_count x $delay_kib KiB, $delay_ms ms before each reply, $par_jobs at" \
        "once, $rounds rounds"
    for round in $(seq "$rounds"); do
        say "  round $round"
        many_round "$delay_count x $delay_kib KiB, $delay_ms ms per request" "$www/delay" \
            "$work/delay.list" "$out/many" "$cafile" far
    done
    rm -rf "$out/many"
fi

# Start-up of a process for one small file with the system's certificate
# variables set, as a script that fetches one file a call pays it.
if wanted 11; then
    cert_env=(env SSL_CERT_FILE=/etc/ssl/certs/ca-certificates.crt SSL_CERT_DIR=/etc/ssl/certs)
    say "Row 11: one $small_bytes B file by a new process, SSL_CERT_FILE and SSL_CERT_DIR set," \
        "$rounds rounds of 4"
    for round in $(seq "$rounds"); do
        for _ in 1 2 3 4; do
            group="start-up, one $small_bytes B file over HTTP"
            if [ -n "$netop_get" ]; then
                measure "$group" netop-get "${cert_env[@]}" "$netop_get" -q -O s.txt \
                    "$http/small.txt" "$out"
                check_file "$out/s.txt" "$www/small.txt" netop-get
            fi
            measure "$group" curl "${cert_env[@]}" curl -s -o "$out/s.txt" "$http/small.txt"
            check_file "$out/s.txt" "$www/small.txt" curl
            measure "$group" wget2 "${cert_env[@]}" wget2 -q -O "$out/s.txt" "$http/small.txt"
            check_file "$out/s.txt" "$www/small.txt" wget2
            group="start-up, one $small_bytes B file over HTTPS"
            if [ -n "$netop_get" ]; then
                measure "$group" netop-get "${cert_env[@]}" "$netop_get" -q --ca-certificate \
                    "$cafile" -O s.txt "$https/small.txt" "$out"
                check_file "$out/s.txt" "$www/small.txt" netop-get
            fi
            measure "$group" curl "${cert_env[@]}" curl -s --cacert "$cafile" -o "$out/s.txt" \
                "$https/small.txt"
            check_file "$out/s.txt" "$www/small.txt" curl
        done
    done
fi

# Tasks all started at once on one manager, each its own file: whether every
# one succeeds, and what the waiting ones cost. Failures are kept, not fatal.
if wanted 12; then
    thousand_file=one-mib.bin
    random_bytes "$mib" >"$www/$thousand_file"
    for scheme in http https; do
        base=$http
        [ "$scheme" = https ] && base=$https
        for i in $(seq "$thousand_count"); do printf '%s/copy/%d/%s\n' "$base" "$i" "$thousand_file"; done \
            >"$work/thousand-$scheme.list"
    done
    memory_rounds=${BENCH_MEMORY_ROUNDS:-3}
    say "Row 12: $thousand_count tasks at once on one manager, HTTP and HTTPS, $memory_rounds rounds"
    for round in $(seq "$memory_rounds"); do
        say "  round $round"
        for scheme in http https; do
            ca=()
            [ "$scheme" = https ] && ca=(--cafile "$cafile")
            mkdir -p "$out/thousand"
            may_fail=1 peaks=1 measure "$thousand_count tasks at once" \
                "library, ${scheme^^}" "$benchhost" "${ca[@]}" --peaks --jobs 0 --index-names \
                tasks "$work/thousand-$scheme.list" "$thousand_count" "$out/thousand"
            rm -rf "$out/thousand"
        done
    done
fi

# Row 13: setMaximumRate() at 1, 10 and 100 MiB/s against nginx, which could
# send far faster (the unlimited run says how much): how the bytes the
# library read followed the rate over every two seconds from the first byte,
# and the memory it took. The body is a sparse file, about six seconds' worth.
rate_samples=$work/rate.tsv
: >"$rate_samples"
if wanted 13; then
    say "Row 13: the rate limit at 1, 10 and 100 MiB/s, $rounds rounds"
    for round in $(seq "$rounds"); do
        say "  round $round"
        for rate_mib in 0 1 10 100; do
            size_mib=$((rate_mib > 0 ? 6 * rate_mib : 600))
            truncate -s "${size_mib}M" "$www/rate-$size_mib.bin"
            "${client_pin[@]}" "$build/bench/ratehost" "$http/rate-$size_mib.bin" \
                $((rate_mib * mib)) >>"$rate_samples" || die "row 13: ratehost failed at $rate_mib MiB/s"
        done
    done
fi

# --- report --------------------------------------------------------------------

qt_core_package=libqt5core5a
[ "$qt" = 6 ] && qt_core_package=libqt6core6
aria2_version=" $(aria2c --version | head -1 | cut -d' ' -f1,3),"
wget2_version=" $(wget2 --version | head -1 | cut -d' ' -f2-3),"
tls_ciphers=$(awk -F'|' '$1 != "-" { print "  - " $3 ": " $1 " " $2 }' "$work/nginx/access.log" \
    | sort -u)
# What each client spoke to each of nginx's servers, from its log.
protocols=$(awk -F'|' -v h1="$http_port" -v tls="$https_port" -v h2="$h2_port" -v h2c="$h2c_port" \
    -v stall="$stall_port" '{
        n = split($5, words, " "); server = $6
        name = server == h1 ? "HTTP/1.1 server" : server == tls ? "HTTPS server" \
            : server == h2 ? "HTTP/2 server (ALPN)" : server == h2c ? "cleartext HTTP/2 server" \
            : server == stall ? "cleartext HTTP/2 server with sendfile" : server
        count[$3 " to the " name ": " words[n]]++
    } END { for (k in count) printf "  - %s (%d requests)\n", k, count[k] }' \
    "$work/nginx/access.log" | sort)
kill "$load_pid" 2>/dev/null || true
wait "$load_pid" 2>/dev/null || true
load_pid=
load_range=$(sort -n "$work/load" | sed -n '1p;$p' | paste -sd' ' | awk '{ print $1 "–" ($2 ? $2 : $1) }')

{
    echo "## Benchmark run of $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo
    echo "- machine: $(nproc --all) CPUs ($(nproc) given to the run), $(lscpu | sed -n 's/^Model name: *//p' | head -1)," \
        "$(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo) RAM"
    echo "- Qt $(dpkg-query -W -f '${Version}' "$qt_core_package" 2>/dev/null)," \
        "$(curl --version | head -1 | cut -d' ' -f1-2), $(wget --version | head -1 | cut -d' ' -f1-3),$wget2_version$aria2_version" \
        "$(nginx -v 2>&1 | sed 's/^nginx version: //'), $(openssl version | cut -d' ' -f1-2)"
    echo "- $rounds rounds, clients alternating within each round; files on $fs_type ($work)${tmpfs_work:+, and on tmpfs ($tmpfs_work) where a group says so}"
    echo "- rows: $rows; clients on CPUs ${client_cpus:-any}, nginx and the far server on ${server_cpus:-any};" \
        "1-minute load average $load_range during the run (sampled every 10 s)"
    [ -z "${nosync_note:-}" ] || echo "- $nosync_note"
    echo "- library client: $library; over HTTPS: $https_library. $tls_note"
    [ ${#skipped[@]} -eq 0 ] || echo "- skipped sizes (not enough disk): ${skipped[*]} MiB"
    echo "- TLS as negotiated with nginx:"
    echo "$tls_ciphers"
    echo "- protocols as nginx saw them (client's user agent, server, protocol):"
    echo "$protocols"
    echo
    echo "Medians, with min–max in brackets; CPU is user + system time; ratios are to the best peer" \
        "(curl, wget, wget2 or aria2c, the fastest by median wall) in the same group."
    echo
    awk -F'\t' -v lib="$library" -v https_lib="$https_library" -v big="$big_mib" \
        -v text="$text_mib" -v jobs="$par_jobs" -f "$root/bench/report.awk" "$samples"
    if [ -s "$rate_samples" ]; then
        echo
        echo "Rate limit (row 13), downloadTo() over HTTP; medians of $rounds rounds, min–max in brackets."
        echo "Two seconds from the first byte: the most and the least any held, as shares of twice the"
        echo "rate (the least over windows that end before the body does)."
        echo
        echo "| rate | body | from first to last byte | mean rate | most in 2 s | least in 2 s | peak RSS |"
        echo "|---|---|---|---|---|---|---|"
        sort -n -k1,1 "$rate_samples" | awk '
            function med(list, n,    v, i, j, t) {
                split(list, v, " ")
                for (i = 2; i <= n; i++)
                    for (j = i; j > 1 && v[j - 1] + 0 > v[j] + 0; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
                lo = v[1]; hi = v[n]
                return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
            }
            function cell(list, n, scale, format,    m) {
                m = med(list, n)
                return sprintf(format " (" format "–" format ")", m / scale, lo / scale, hi / scale)
            }
            { k = $1; if (!(k in n)) order[++count] = k; n[k]++
              body[k] = $2; secs[k] = secs[k] " " $3; mean[k] = mean[k] " " $4
              most[k] = most[k] " " $5; least[k] = least[k] " " $6; rss[k] = rss[k] " " $7 }
            END {
                for (i = 1; i <= count; i++) {
                    k = order[i]
                    printf "| %s | %d MiB | %s s | %s MiB/s | %s | %s | %s MiB |\n",
                        k == 0 ? "none" : sprintf("%d MiB/s", k / 1048576), body[k] / 1048576,
                        cell(secs[k], n[k], 1, "%.2f"), cell(mean[k], n[k], 1048576, "%.1f"),
                        k == 0 ? "–" : cell(most[k], n[k], 1, "%.3f"),
                        k == 0 ? "–" : cell(least[k], n[k], 1, "%.3f"), cell(rss[k], n[k], 1024, "%.0f")
                }
            }'
    fi
    if [ -s "$outcomes" ]; then
        echo
        echo "Outcomes of the rows that may fail (runs, exit status, the client's last line):"
        echo
        sort "$outcomes" | uniq -c | awk -F'\t' '{
            split($1, head, " "); n = head[1]; sub(/^ *[0-9]+ /, "", $1)
            printf "- %s: %d × exit %s%s\n", $1, n, $2, $3 == "" ? "" : ", \"" $3 "\""
        }'
    fi
} >"$results"
cat "$results"
say "Table written to $results"
