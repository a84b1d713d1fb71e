#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Times `sonoq-cli torrent check` of a BitTorrent v2 torrent (and of a hybrid
# one: both halves in one pass) on warm data against libtorrent's check of the
# same torrent on the same cores (python3-libtorrent through /usr/bin/python3,
# a new session per run with hashing_threads and aio_threads = CORES, timed
# from add_torrent to the torrent_checked alert). Data: 16 files, 4 GiB in all
# (BENCH_V2_MIB sets the total), 1 MiB pieces; the torrents are made by
# `sonoq-cli torrent create --torrent-version 2|hybrid`, and libtorrent must
# report the data complete. Our check must end with "No errors occurred.".
#
# BENCH_CORES=N pins both sides to the first N cores.
#
# Usage: bench/bench_checktorrent_v2.sh [BUILD_DIR]   (default: build)
# Prints per kind (v2, hybrid): KIND_check_ms, KIND_libtorrent_ms, KIND_ratio
# (target <= 0.50) and a "target met/missed" line.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/sonoq-cli"
python="${BENCH_LIBTORRENT_PYTHON:-/usr/bin/python3}"
[ -x "$cli" ] || { echo "missing $cli (build the project)" >&2; exit 1; }
"$python" -c 'import libtorrent' 2>/dev/null || { echo "$python cannot import libtorrent" >&2; exit 1; }

pin=()
cores="$(nproc)"
if [ -n "${BENCH_CORES:-}" ]; then
    cores="$BENCH_CORES"
    pin=(taskset -c "0-$((cores - 1))")
fi
runs="${BENCH_RUNS:-5}"
total_mib="${BENCH_V2_MIB:-4096}"
files=16
file_mib=$((total_mib / files))
echo "cores $cores"
echo "data_mib $((files * file_mib))"

tmp="${TMPDIR:-/tmp}"
work="$(mktemp -d "$tmp/sonoq-benchv2.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/album"
for i in $(seq -w 1 "$files"); do
    # Sizes off the piece grid, so that every file ends in a partial piece.
    head -c "$((file_mib * 1048576 - 10#$i * 4099))" /dev/urandom >"$work/album/track$i.flac"
done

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

median() { sort -n | sed -n "$(( (runs + 1) / 2 ))p"; }

missed=0
bench() {
    local kind="$1" version="$2" torrent="$work/$1.torrent"
    "$cli" torrent create "$work/album" -o "$torrent" --torrent-version "$version" --piece-size 1M \
        --no-private >/dev/null
    cat "$work/album"/* >/dev/null

    local times=() start end log
    for _ in $(seq 0 "$runs"); do
        start=$(date +%s%N)
        log="$("${pin[@]}" "$cli" torrent check "$torrent" "$work/album")"
        end=$(date +%s%N)
        [ "$(printf '%s\n' "$log" | tail -n 1)" = "No errors occurred." ] || { printf '%s\n' "$log" >&2; exit 1; }
        times+=($(( (end - start) / 1000000 )))
    done
    local check_ms
    check_ms="$(printf '%s\n' "${times[@]:1}" | median)"

    local lt_times=() out
    for _ in $(seq 0 "$runs"); do
        out="$("${pin[@]}" "$python" "$work/lt_check.py" "$torrent" "$work" "$cores")"
        printf '%s\n' "$out" | grep -qx "complete 1" || { echo "$kind: libtorrent did not find the data complete" >&2; exit 1; }
        lt_times+=("$(printf '%s\n' "$out" | awk '$1 == "ms" { print $2 }')")
    done
    local lt_ms
    lt_ms="$(printf '%s\n' "${lt_times[@]:1}" | median)"

    echo "${kind}_check_ms $check_ms"
    echo "${kind}_libtorrent_ms $lt_ms"
    local verdict
    verdict="$(awk -v c="$check_ms" -v l="$lt_ms" -v k="$kind" 'BEGIN {
        a = c / l
        printf "%s_ratio %.2f (target <= 0.50)\n", k, a
        printf "%s target %s\n", k, a <= 0.50 ? "met" : "missed"
    }')"
    printf '%s\n' "$verdict"
    case "$verdict" in *missed*) missed=1 ;; esac
}

bench v2 2
bench hybrid hybrid
[ "$missed" = 0 ] && echo "all targets met" || echo "some targets missed"
