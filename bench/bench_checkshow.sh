#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Times `sonoq-cli check` on a show of 30 FLAC tracks (about 70 minutes of
# audio, 140 s each) with an .md5 and an .ffp, against the shell sequence a
# trader types today: `md5sum -c`, then `flac -t` over every file, one after
# the other. Warm data; each side on all cores, then on 2 (`taskset -c 0,1`).
#
# Usage: bench/bench_checkshow.sh [BUILD_DIR]   (default: build)
# Prints ours_ms, shell_ms and ratio per core count (target <= 0.5 on all
# cores, <= 1.0 on 2).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
cli="$build/bin/sonoq-cli"
[ -x "$cli" ] || { echo "missing $cli (build the project)" >&2; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-benchcheckshow.XXXXXX")"
trap 'rm -rf "$work"' EXIT
show="$work/Live 1999"
mkdir -p "$show"
for i in $(seq -w 1 30); do
    sox -R -n -r 44100 -b 16 -c 2 "$work/t.wav" synth 140 pinknoise brownnoise gain -12 2>/dev/null
    flac -s -5 "$work/t.wav" -o "$show/$i track.flac"
done
rm -f "$work/t.wav"
(cd "$show" && md5sum ./*.flac | sed 's|\./||' >"Live 1999.md5" &&
    metaflac --show-md5sum ./*.flac | sed 's|^\./||' >"Live 1999.ffp")
echo "tracks 30 audio_s 4200 mib $(du -sm "$show" | cut -f1)"

# Median wall time in ms of the command, from 3 runs after a warm-up.
median_ms() {
    local times=() start end
    for _ in 1 2 3 4; do
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000 )))
    done
    printf '%s\n' "${times[@]:1}" | sort -n | sed -n 2p | awk '{ printf "%.1f", $1 / 1000 }'
}

shell_sequence() {
    cd "$show"
    md5sum -c --quiet "Live 1999.md5"
    for f in ./*.flac; do flac -t -s "$f"; done
}
export -f shell_sequence
export show

for cores in all 2; do
    pin=()
    [ "$cores" = all ] || pin=(taskset -c 0,1)
    ours=$(median_ms "${pin[@]}" "$cli" check "$show")
    peer=$(median_ms "${pin[@]}" bash -c shell_sequence)
    echo "cores_$cores ours_ms $ours"
    echo "cores_$cores shell_ms $peer"
    echo "cores_$cores ratio $(awk -v a="$ours" -v b="$peer" 'BEGIN { printf "%.3f", a / b }')"
done
