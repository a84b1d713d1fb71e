#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Peak memory of our shorten on 60 minutes of music-like CD audio (635 MB):
# encoding (with the appended seek table, as by default), decoding, and a
# seek table file. Target: under 50 MB each, whatever the length.
# Usage: bench/bench_shorten_memory.sh [BUILD_DIR]   (default: build)
# Prints "encode_max_rss_kb", "encode_s", "decode_max_rss_kb", "decode_s",
# "seektable_max_rss_kb"; fails when decoding does not give the input back.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
shorten="$build/bin/3rdParty/shorten"
[ -x "$shorten" ] || { echo "missing $shorten (build the project)" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-bench-shnmem.XXXXXX")"
trap 'rm -rf "$data"' EXIT
sox -n -r 44100 -c 2 -b 16 "$data/a.wav" synth 3600 pinknoise vol 0.3 \
    synth 3600 sine mix 220-880 2>/dev/null

measure() { # prints "max_rss_kb seconds"
    /usr/bin/time -f '%M %e' -o "$data/time" "$@" 2>/dev/null
    cat "$data/time"
}
read -r enc_kb enc_s < <(measure "$shorten" "$data/a.wav" "$data/a.shn")
read -r dec_kb dec_s < <(measure "$shorten" -x "$data/a.shn" "$data/b.wav")
cmp -s "$data/a.wav" "$data/b.wav" || { echo "decoding did not give the input back" >&2; exit 1; }
rm -f "$data/b.wav"
"$shorten" -e "$data/a.shn" 2>/dev/null
read -r skt_kb _ < <(measure "$shorten" -s "$data/a.shn")
printf 'encode_max_rss_kb %s\nencode_s %s\ndecode_max_rss_kb %s\ndecode_s %s\nseektable_max_rss_kb %s\n' \
    "$enc_kb" "$enc_s" "$dec_kb" "$dec_s" "$skt_kb"
