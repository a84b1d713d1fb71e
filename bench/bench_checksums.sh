#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Times `sonoq-cli checksum verify` on warm data against the tools traders use
# today: an .md5 over 2 GiB of files (16 x 128 MiB) against `md5sum -c`, and
# an .ffp over 1,000 small FLAC files against a `metaflac --show-md5sum` loop
# (one metaflac per file, compared with the list). Less than 5 GiB free in
# $TMPDIR shrinks the md5 data to 512 MiB.
#
# BENCH_CORES=N runs every side under `taskset -c 0-(N-1)`.
#
# Usage: bench/bench_checksums.sh [BUILD_DIR]   (default: build)
# Prints md5_ours_ms, md5_md5sum_ms, md5_ratio (target <= 0.30 on 15 cores,
# <= 0.90 on 2), ffp_ours_ms, ffp_metaflac_ms, ffp_ratio (target <= 0.20).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
cli="$build/bin/sonoq-cli"
[ -x "$cli" ] || { echo "missing $cli (build the project)" >&2; exit 1; }

pin=()
cores="$(nproc)"
if [ -n "${BENCH_CORES:-}" ]; then
    cores="$BENCH_CORES"
    pin=(taskset -c "0-$((cores - 1))")
fi
echo "cores $cores"

tmp="${TMPDIR:-/tmp}"
files=16 file_mib=128
avail_kib="$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')"
if [ "$avail_kib" -lt $((5 * 1024 * 1024)) ]; then
    files=4
    echo "note: less than 5 GiB free in $tmp, using 512 MiB of data"
fi
work="$(mktemp -d "$tmp/sonoq-benchchecksums.XXXXXX")"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/show/CD1" "$work/flac"
for i in $(seq -w 1 "$files"); do
    head -c "${file_mib}M" /dev/urandom >"$work/show/CD1/track$i.bin"
done
(cd "$work/show" && md5sum CD1/*.bin >show.md5)
echo "md5_mib $((files * file_mib))"

sox -R -n -r 44100 -b 16 -c 2 "$work/one.wav" synth 0.5 pinknoise 2>/dev/null
flac -s "$work/one.wav" -o "$work/one.flac"
for i in $(seq -w 1 1000); do
    cp "$work/one.flac" "$work/flac/$i.flac"
done
(cd "$work/flac" && metaflac --show-md5sum ./*.flac | sed 's|^\./||' >flac.ffp)

# Median wall time in ms of the command, from 5 runs after a warm-up.
median_ms() {
    local times=() start end
    for _ in 1 2 3 4 5 6; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000 )))
    done
    printf '%s\n' "${times[@]:1}" | sort -n | sed -n 3p | awk '{ printf "%.1f", $1 / 1000 }'
}

metaflac_loop() {
    cd "$work/flac"
    while IFS=: read -r name digest; do
        [ "$(metaflac --show-md5sum "$name")" = "$digest" ] || return 1
    done <flac.ffp
}
export -f metaflac_loop
export work

ours=$(cd "$work/show" && median_ms "${pin[@]}" "$cli" checksum verify show.md5)
peer=$(cd "$work/show" && median_ms "${pin[@]}" md5sum -c --quiet show.md5)
echo "md5_ours_ms $ours"
echo "md5_md5sum_ms $peer"
echo "md5_ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.3f", a / b }')"

ours=$(median_ms "${pin[@]}" "$cli" checksum verify "$work/flac/flac.ffp")
peer=$(median_ms "${pin[@]}" bash -c metaflac_loop)
echo "ffp_ours_ms $ours"
echo "ffp_metaflac_ms $peer"
echo "ffp_ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.3f", a / b }')"
