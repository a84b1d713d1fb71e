#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Our shntool against Debian's in the same run: `len` over 1,000 short FLAC
# files and over 200 WAVE files, `conv -o null` over one 10-minute FLAC
# (ours decodes in process, Debian's through a flac child), and `hash` over
# the 200 WAVE files (also against md5sum over the same files: I/O speed) and
# the 10-minute FLAC.
# Usage: bench/bench_shntool.sh [BUILD_DIR]   (default: build)
# Prints "<case>_ours_ms", "<case>_debian_ms" and "<case>_ratio" lines; the target is ratio <= 1.0.
# BENCH_CORES=2 runs both under `taskset -c 0,1`, as on a 2-core machine.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
ours="$build/bin/3rdParty/shntool"
peer=/usr/bin/shntool
[ -x "$ours" ] || { echo "missing $ours (build the sonoq_shntool_main target)" >&2; exit 1; }
[ -x "$peer" ] || { echo "missing $peer (Debian's shntool, scripts/setup.sh)" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-bench-shntool.XXXXXX")"
trap 'rm -rf "$data"' EXIT
mkdir "$data/flac" "$data/wav"
sox -n -r 44100 -c 2 -b 16 "$data/one.wav" synth 3 pinknoise gain -6 2>/dev/null
flac -s -o "$data/one.flac" "$data/one.wav"
for i in $(seq -w 1 1000); do cp "$data/one.flac" "$data/flac/$i.flac"; done
sox -n -r 44100 -c 2 -b 16 "$data/long.wav" synth 600 pinknoise gain -6 2>/dev/null
flac -s -o "$data/long.flac" "$data/long.wav"
sox "$data/long.wav" "$data/ten.wav" trim 0 56.689
for i in $(seq -w 1 200); do cp "$data/ten.wav" "$data/wav/$i.wav"; done
rm "$data/long.wav" "$data/ten.wav"
# Debian's shntool looks its flac decoder up on PATH, as ours does its helpers.
export PATH="$(dirname "$ours"):$PATH"

# Best of three runs; a run of more than 5 s is not repeated.
best() {
    local best_ms=""
    for _ in 1 2 3; do
        local t0 t1 ms
        t0=$(date +%s%N); (cd "$data" && eval "$1") >/dev/null 2>&1 || true; t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
        [ "$ms" -lt 5000 ] || break
    done
    echo "$best_ms"
}

pin=""
if [ "${BENCH_CORES:-}" = 2 ]; then pin="taskset -c 0,1 "; fi

compare() {
    local name="$1" args="$2"
    local a b
    a=$(best "$pin'$ours' $args")
    b=$(best "$pin'$peer' $args")
    printf '%s_ours_ms %d\n%s_debian_ms %d\n%s_ratio %.2f\n' "$name" "$a" "$name" "$b" "$name" \
        "$(python3 -c "print($a / max($b, 1))")"
}

# Both must agree before their times mean anything.
(cd "$data" && "$ours" len -- wav/*.wav > ours.txt && "$peer" len -- wav/*.wav > peer.txt && cmp ours.txt peer.txt)
compare len_1000_flac "len -ukb -Umb -- flac/*.flac"
compare len_200_wav "len -ukb -Umb -- wav/*.wav"
compare conv_10min_flac "conv -P pct -o null -- long.flac"
(cd "$data" && "$ours" hash -q -- wav/*.wav long.flac > ours.txt && "$peer" hash -q -- wav/*.wav long.flac > peer.txt &&
    cmp ours.txt peer.txt)
compare hash_200_wav "hash -P none -- wav/*.wav"
compare hash_10min_flac "hash -P none -- long.flac"
# md5sum reads whole files, our hash the audio alone: the same bytes but 44 a file.
a=$(best "$pin'$ours' hash -P none -- wav/*.wav")
b=$(best "${pin}md5sum -- wav/*.wav")
printf 'hash_200_wav_md5sum_ms %d\nhash_200_wav_md5sum_ratio %.2f\n' "$b" "$(python3 -c "print($a / max($b, 1))")"
