#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Converting 20 Shorten and 20 Monkey's Audio files of 5 minutes each to FLAC:
#   sonoq-cli convert -j N (decode, flac -8 --verify, tags, MD5 check, checksum files)
#   xargs -P N ffmpeg -i X -c:a flac Y
#   Debian's shntool conv -o flac, one file after the other
# on all cores and on two (taskset). The Shorten files come from our encoder;
# there is no Monkey's Audio encoder here, so the APE files are built from
# the frames of the corpus file mac-399.ape, as bench_shorten_mac.sh does.
# Usage: bench/bench_convert.sh [BUILD_DIR]   (default: build)
# Prints one line per run in ms and "ratio_all", "ratio_2" (ours / ffmpeg,
# target <= 1.1), the same for ours at flac's level 5 (ffmpeg's own default
# level is 5); best of 3 runs each.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/sonoq-cli"
tools="$build/bin/3rdParty"
corpus="${SONOQ_CORPUS:-$here/../shared/corpus}/taglib-testdata/data"
[ -x "$cli" ] || { echo "missing $cli (build the project)" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-bench-convert.XXXXXX")"
trap 'rm -rf "$data"' EXIT
mkdir -p "$data/src"

sox -n -r 44100 -c 2 -b 16 "$data/a.wav" synth 300 pinknoise vol 0.3 \
    synth 300 sine mix 220-880 synth 300 sine mix 330-660 2>/dev/null
python3 - "$corpus/mac-399.ape" "$data/a.ape" 300 <<'PY'
import struct, sys
src = open(sys.argv[1], 'rb').read()
dl, hl, sl = struct.unpack_from('<III', src, 8)
seek = struct.unpack_from('<3I', src, dl + hl)
first = seek[0]
ends = [seek[1], seek[2], dl + hl + sl + struct.unpack_from('<I', src, 24)[0]]
blocks = struct.unpack_from('<I', src, dl + 4)[0]
rate = struct.unpack_from('<I', src, dl + 20)[0]
count = max(1, int(float(sys.argv[3]) * rate / blocks))
def frame(i):
    skip = (seek[i] - first) & 3
    start = seek[i] - skip
    end = (ends[i] + 3) & ~3
    return skip, src[start:end]
frames = [frame(i % 2) for i in range(count)] + [frame(2)]
out = bytearray(src[:first])
positions = []
for skip, body in frames:
    positions.append(len(out) + skip)
    out += body
struct.pack_into('<I', out, 24, len(out) - first)
struct.pack_into('<I', out, dl + 12, len(frames))
out[36:52] = bytes(16)
table = struct.pack('<%dI' % len(frames), *positions)
out[dl + hl:dl + hl + len(table)] = table
open(sys.argv[2], 'wb').write(out)
PY
"$tools/shorten" "$data/a.wav" "$data/a.shn"
for i in $(seq -w 1 20); do
    cp "$data/a.shn" "$data/src/s$i.shn"
    cp "$data/a.ape" "$data/src/m$i.ape"
done
rm -f "$data/a.wav"

best() {
    local best_ms=""
    for _ in 1 2 3; do
        rm -rf "$data/out" && mkdir -p "$data/out"
        local t0 t1 ms
        t0=$(date +%s%N); eval "$1" >/dev/null 2>&1; t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    done
    echo "$best_ms"
}

# Every run must give the same samples as ffmpeg's decode of the sources.
mkdir -p "$data/out"
"$cli" convert -d "$data/out" "$data/src" >/dev/null
for f in s01 m01; do
    src=$(ls "$data/src/$f".*)
    [ "$(ffmpeg -v error -i "$src" -f s16le - | md5sum)" = \
      "$(ffmpeg -v error -i "$data/out/$f.flac" -f s16le - | md5sum)" ] ||
        { echo "the converted $f differs from its source" >&2; exit 1; }
done

all=$(nproc)
run_set() { # CPUS JOBS LABEL
    local pin="taskset -c $1"
    local ours ours5 ff shn
    ours=$(best "$pin '$cli' convert -j $2 -d '$data/out' '$data/src'")
    ours5=$(best "$pin '$cli' convert --level 5 -j $2 -d '$data/out' '$data/src'")
    ff=$(best "ls '$data/src'/* | $pin xargs -P $2 -I{} sh -c 'ffmpeg -nostdin -v error -i \"\$1\" -c:a flac \"$data/out/\$(basename \"\$1\").flac\"' _ {}")
    shn=$(best "PATH='$tools':\$PATH $pin /usr/bin/shntool conv -q -o flac -d '$data/out' '$data/src'/*")
    printf 'sonoq_%s_ms %d\nsonoq_level5_%s_ms %d\nffmpeg_%s_ms %d\nshntool_%s_ms %d\nratio_%s %.2f\nratio_level5_%s %.2f\n' \
        "$3" "$ours" "$3" "$ours5" "$3" "$ff" "$3" "$shn" "$3" "$(python3 -c "print($ours / $ff)")" \
        "$3" "$(python3 -c "print($ours5 / $ff)")"
}
run_set "0-$((all - 1))" "$all" all
run_set "0,1" 2 2
