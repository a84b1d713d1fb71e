#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Times `sonoq-cli torrent create` (256 KiB pieces) and `sonoq-cli torrent
# check` with the data out of the page cache against one `cat` of the same
# files in order, on a folder of 16 files x 128 MiB and on one 2 GiB file
# (a quarter of that below 6 GiB free in $TMPDIR). Every run starts with the
# caches dropped, which needs root; without root the script says so and times
# warm data only. Each figure is the median of BENCH_RUNS runs (default 5);
# peak memory is the largest maximum resident set size of any run.
#
# Usage: bench/bench_coldcache.sh [BUILD_DIR]   (default: build)
# Prints per data set (folder, single): KIND_cat_ms, KIND_create_ms,
# KIND_check_ms, KIND_create_ratio and KIND_check_ratio (over cat; target
# <= 1.15), KIND_create_rss_kib and KIND_check_rss_kib (target < 51200), and a
# "target met/missed" line.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/sonoq-cli"
[ -x "$cli" ] || { echo "missing $cli (build the project)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (scripts/setup.sh installs it)" >&2; exit 1; }
runs="${BENCH_RUNS:-5}"

cold=1
if [ "$(id -u)" != 0 ] || ! [ -w /proc/sys/vm/drop_caches ]; then
    cold=0
    echo "note: not root, cannot drop the page cache: timing warm data only"
fi
echo "cold $cold"

tmp="${TMPDIR:-/tmp}"
file_mib=128 single_mib=2048
avail_kib="$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')"
if [ "$avail_kib" -lt $((6 * 1024 * 1024)) ]; then
    file_mib=32 single_mib=512
    echo "note: less than 6 GiB free in $tmp, using 512 MiB + 512 MiB of data"
fi

work="$(mktemp -d "$tmp/sonoq-benchcold.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
for i in $(seq -w 1 16); do
    head -c "${file_mib}M" /dev/urandom >"$work/data/file$i.bin"
done
head -c "${single_mib}M" /dev/urandom >"$work/single.bin"
echo "folder_mib $((16 * file_mib))"
echo "single_mib $single_mib"

drop() {
    if [ "$cold" = 1 ]; then
        sync
        echo 3 >/proc/sys/vm/drop_caches
    fi
}

# Runs "$@" once after dropping the caches; prints "WALL_MS RSS_KIB".
timed() {
    drop
    local start end
    start=$(date +%s%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
    end=$(date +%s%N)
    echo "$(( (end - start) / 1000 )) $(tail -n 1 "$work/rss")"
}

# Median wall time (ms) and peak RSS (KiB) over the runs of "$@".
measure() {
    local times=() rss=0 t r
    for _ in $(seq 1 "$runs"); do
        read -r t r < <(timed "$@")
        times+=("$t")
        [ "$r" -gt "$rss" ] && rss="$r"
    done
    local ms
    ms="$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p" | awk '{ printf "%.1f", $1 / 1000 }')"
    echo "$ms $rss"
}

missed=0
bench() {
    local kind="$1" source="$2" torrent="$work/$1.torrent"
    local sources=("$source")
    [ -d "$source" ] && sources=("$source"/*)

    local cat_ms create_ms check_ms create_rss check_rss _
    read -r cat_ms _ < <(measure cat "${sources[@]}")
    read -r create_ms create_rss < <(measure sh -c 'rm -f "$1" && exec "$2" torrent create "$3" -o "$1" --piece-size 256K' \
        sh "$torrent" "$cli" "$source")
    [ "$(tail -n 1 "$work/out")" = "No errors occurred." ] || { cat "$work/out" >&2; exit 1; }
    read -r check_ms check_rss < <(measure "$cli" torrent check "$torrent" "$source")
    [ "$(tail -n 1 "$work/out")" = "No errors occurred." ] || { cat "$work/out" >&2; exit 1; }

    echo "${kind}_cat_ms $cat_ms"
    echo "${kind}_create_ms $create_ms"
    echo "${kind}_check_ms $check_ms"
    echo "${kind}_create_rss_kib $create_rss"
    echo "${kind}_check_rss_kib $check_rss"
    local verdict
    verdict="$(awk -v a="$cat_ms" -v c="$create_ms" -v k="$check_ms" -v cr="$create_rss" -v kr="$check_rss" \
        -v n="$kind" 'BEGIN {
        x = c / a; y = k / a
        printf "%s_create_ratio %.2f (target <= 1.15)\n", n, x
        printf "%s_check_ratio %.2f (target <= 1.15)\n", n, y
        ok = x <= 1.15 && y <= 1.15 && cr < 51200 && kr < 51200
        printf "%s target %s\n", n, ok ? "met" : "missed"
    }')"
    printf '%s\n' "$verdict"
    case "$verdict" in *missed*) missed=1 ;; esac
}

bench folder "$work/data"
bench single "$work/single.bin"
[ "$missed" = 0 ] && echo "all targets met" || echo "some targets missed"
