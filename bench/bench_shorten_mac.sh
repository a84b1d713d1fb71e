#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Our decoders against FFmpeg's on the same files, in the same run:
#   `shorten -x F -` on 10 minutes of CD audio against `ffmpeg -i F -f s16le -`
#   `mac F - -d` on a 10-minute APE file against `ffmpeg -i F -f s16le -`
# Usage: bench/bench_shorten_mac.sh [BUILD_DIR]   (default: build)
# The APE file is built from the frames of the corpus file mac-399.ape (Debian
# has no APE encoder): its two full frames alternate, each at its own word
# alignment, under a rewritten header and seek table.
# Prints "shorten_ms", "ffmpeg_shn_ms", "shorten_ratio" (target <= 1.0) and
# "mac_ms", "ffmpeg_ape_ms", "mac_ratio" (target <= 1.2); best of 5 runs each.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
tools="$build/bin/3rdParty"
corpus="${SONOQ_CORPUS:-$here/../shared/corpus}/taglib-testdata/data"
for t in shorten mac; do
    [ -x "$tools/$t" ] || { echo "missing $tools/$t (build the project)" >&2; exit 1; }
done

data="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-bench-shn.XXXXXX")"
trap 'rm -rf "$data"' EXIT

# Ten minutes of music-like CD audio: chords over pink noise.
sox -n -r 44100 -c 2 -b 16 "$data/a.wav" synth 600 pinknoise vol 0.3 \
    synth 600 sine mix 220-880 synth 600 sine mix 330-660 2>/dev/null
"$tools/shorten" "$data/a.wav" "$data/a.shn"

python3 - "$corpus/mac-399.ape" "$data/a.ape" <<'PY'
import struct, sys
src = open(sys.argv[1], 'rb').read()
dl, hl, sl = struct.unpack_from('<III', src, 8)
seek = struct.unpack_from('<3I', src, dl + hl)
first = seek[0]
ends = [seek[1], seek[2], dl + hl + sl + struct.unpack_from('<I', src, 24)[0]]
def frame(i):  # whole words from the word holding the frame's first byte
    skip = (seek[i] - first) & 3
    start = seek[i] - skip
    end = (ends[i] + 3) & ~3
    return skip, src[start:end]
frames = [frame(i % 2) for i in range(358)] + [frame(2)]
out = bytearray(src[:first])
positions = []
for skip, body in frames:
    positions.append(len(out) + skip)
    out += body
struct.pack_into('<I', out, 24, len(out) - first)                      # audio data length
struct.pack_into('<I', out, dl + 12, len(frames))                      # total frames
out[36:52] = bytes(16)                                                 # no MD5 for the new layout
table = struct.pack('<%dI' % len(frames), *positions)
out[dl + hl:dl + hl + len(table)] = table
open(sys.argv[2], 'wb').write(out)
PY

best() {
    local best_ms=""
    for _ in 1 2 3 4 5; do
        local t0 t1 ms
        t0=$(date +%s%N); eval "$1" >/dev/null; t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    done
    echo "$best_ms"
}
ff="ffmpeg -nostdin -v error -threads 1"

# Both sides must produce the same samples before they are timed.
[ "$("$tools/shorten" -x "$data/a.shn" - | tail -c +45 | md5sum)" = "$($ff -i "$data/a.shn" -f s16le - | md5sum)" ] ||
    { echo "shorten and ffmpeg disagree" >&2; exit 1; }
[ "$("$tools/mac" "$data/a.ape" - -d | tail -c +45 | md5sum)" = "$($ff -i "$data/a.ape" -f s16le - | md5sum)" ] ||
    { echo "mac and ffmpeg disagree" >&2; exit 1; }

shorten_ms=$(best "'$tools/shorten' -x '$data/a.shn' - | cat >/dev/null")
ffshn_ms=$(best "$ff -i '$data/a.shn' -f s16le - | cat >/dev/null")
mac_ms=$(best "'$tools/mac' '$data/a.ape' - -d | cat >/dev/null")
ffape_ms=$(best "$ff -i '$data/a.ape' -f s16le - | cat >/dev/null")
printf 'shorten_ms %d\nffmpeg_shn_ms %d\nshorten_ratio %.2f\n' "$shorten_ms" "$ffshn_ms" \
    "$(python3 -c "print($shorten_ms / $ffshn_ms)")"
printf 'mac_ms %d\nffmpeg_ape_ms %d\nmac_ratio %.2f\n' "$mac_ms" "$ffape_ms" \
    "$(python3 -c "print($mac_ms / $ffape_ms)")"
