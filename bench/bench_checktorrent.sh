#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Times `sonoq-cli torrent check` (whole process, torrent decoding included)
# on warm data against libtorrent's check (python3-libtorrent through
# /usr/bin/python3: a new session per run with hashing_threads and aio_threads
# = CORES, DHT, LSD, UPnP and NAT-PMP off, listening on 127.0.0.1 only; timed
# from add_torrent to the torrent_checked alert). Data: a folder of 64 files x
# 32 MiB (multi-file torrent, 2 GiB) and a single 1 GiB file, 256 KiB pieces,
# the torrents made by mktorrent. Less free space in $TMPDIR shrinks the data
# (512 MiB + 256 MiB below 6 GiB free, 64 MiB + 32 MiB below 1.5 GiB). Our check
# must end with "No errors occurred." and libtorrent must report the data
# complete.
#
# BENCH_CORES=2 runs both sides under `taskset -c 0,1` (a 2-core machine): the
# target is then only "faster than libtorrent".
#
# Usage: bench/bench_checktorrent.sh [BUILD_DIR]   (default: build)
# Prints per data set (multi, single): KIND_check_ms, KIND_libtorrent_ms,
# KIND_ratio (target <= 0.50, with BENCH_CORES=2 < 1.00) and a "target
# met/missed" line.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/sonoq-cli"
python="${BENCH_LIBTORRENT_PYTHON:-/usr/bin/python3}"
[ -x "$cli" ] || { echo "missing $cli (build the project)" >&2; exit 1; }
command -v mktorrent >/dev/null || { echo "mktorrent is not installed" >&2; exit 1; }
"$python" -c 'import libtorrent' 2>/dev/null || { echo "$python cannot import libtorrent" >&2; exit 1; }

pin=()
cores="$(nproc)"
target="0.50"
if [ -n "${BENCH_CORES:-}" ]; then
    cores="$BENCH_CORES"
    pin=(taskset -c "0-$((cores - 1))")
    target="1.00"
fi
runs="${BENCH_RUNS:-7}"
echo "cores $cores"

tmp="${TMPDIR:-/tmp}"
files=64 file_mib=32 single_mib=1024
avail_kib="$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')"
if [ "$avail_kib" -lt $((3 * 512 * 1024)) ]; then
    files=8 file_mib=8 single_mib=32
    echo "note: less than 1.5 GiB free in $tmp, using 64 MiB + 32 MiB of data"
elif [ "$avail_kib" -lt $((6 * 1024 * 1024)) ]; then
    files=16 file_mib=32 single_mib=256
    echo "note: less than 6 GiB free in $tmp, using 512 MiB + 256 MiB of data"
fi

work="$(mktemp -d "$tmp/sonoq-benchcheck.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
for i in $(seq -w 1 "$files"); do
    head -c "${file_mib}M" /dev/urandom >"$work/data/file$i.bin"
done
head -c "${single_mib}M" /dev/urandom >"$work/single.bin"
echo "multi_mib $((files * file_mib))"
echo "single_mib $single_mib"

cat >"$work/lt_check.py" <<'PY'
import sys, time
import libtorrent as lt

torrent, save_path, threads = sys.argv[1], sys.argv[2], int(sys.argv[3])
session = lt.session({
    "enable_dht": False, "enable_lsd": False, "enable_upnp": False, "enable_natpmp": False,
    "listen_interfaces": "127.0.0.1:0", "hashing_threads": threads, "aio_threads": threads,
    "alert_mask": lt.alert.category_t.status_notification | lt.alert.category_t.error_notification,
})
params = lt.add_torrent_params()
params.ti = lt.torrent_info(torrent)
params.save_path = save_path
start = time.monotonic()
handle = session.add_torrent(params)
checked = None
while checked is None:
    session.wait_for_alert(1000)
    for alert in session.pop_alerts():
        if isinstance(alert, lt.torrent_checked_alert):
            checked = time.monotonic()
        elif isinstance(alert, (lt.torrent_error_alert, lt.file_error_alert)):
            sys.exit("libtorrent: " + alert.message())
status = handle.status()
print("ms %.1f" % ((checked - start) * 1000))
print("complete %d" % (status.progress >= 1.0 and status.is_seeding))
PY

# Median wall time in ms of COMMAND (one string, words split by hyperfine).
median_ms() {
    local command="$1"
    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 1 --min-runs "$runs" --style none --export-json "$work/h.json" "$command" >/dev/null
        python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' \
            "$work/h.json"
    else
        local times=() start end
        for _ in $(seq 0 "$runs"); do
            start=$(date +%s%N); eval "$command" >/dev/null; end=$(date +%s%N)
            times+=($(( (end - start) / 1000 )))
        done
        printf '%s\n' "${times[@]:1}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" | awk '{ printf "%.1f", $1 / 1000 }'
    fi
}

missed=0
bench() {
    local kind="$1" source="$2" torrent="$work/$1.torrent"
    local sources=("$source")
    [ -d "$source" ] && sources=("$source"/*)
    mktorrent -t "$(nproc)" -l 18 -a http://localhost/announce -o "$torrent" "$source" >/dev/null
    cat "${sources[@]}" >/dev/null

    local check="${pin[*]} '$cli' torrent check '$torrent' '$source'"
    local log
    log="$(eval "$check")"
    [ "$(printf '%s\n' "$log" | tail -n 1)" = "No errors occurred." ] || { printf '%s\n' "$log" >&2; exit 1; }
    local check_ms
    check_ms="$(median_ms "$check")"

    # libtorrent times itself: a new process and session per run, median of the runs.
    local lt_times=() out
    for _ in $(seq 0 "$runs"); do
        out="$("${pin[@]}" "$python" "$work/lt_check.py" "$torrent" "$(dirname "$source")" "$cores")"
        printf '%s\n' "$out" | grep -qx "complete 1" || { echo "$kind: libtorrent did not find the data complete" >&2; exit 1; }
        lt_times+=("$(printf '%s\n' "$out" | awk '$1 == "ms" { print $2 }')")
    done
    local lt_ms
    lt_ms="$(printf '%s\n' "${lt_times[@]:1}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")"

    echo "${kind}_check_ms $check_ms"
    echo "${kind}_libtorrent_ms $lt_ms"
    local verdict
    verdict="$(awk -v c="$check_ms" -v l="$lt_ms" -v t="$target" -v k="$kind" 'BEGIN {
        a = c / l
        strict = (t == "1.00")
        ok = strict ? a < t : a <= t
        printf "%s_ratio %.2f (target %s %s)\n", k, a, strict ? "<" : "<=", t
        printf "%s target %s\n", k, ok ? "met" : "missed"
    }')"
    printf '%s\n' "$verdict"
    case "$verdict" in *missed*) missed=1 ;; esac
}

bench multi "$work/data"
bench single "$work/single.bin"
[ "$missed" = 0 ] && echo "all targets met" || echo "some targets missed"
