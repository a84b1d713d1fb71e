#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# `sonoq-cli lossy -j N` against `xargs -P N` of the detector on the same
# files: COUNT FLAC files of SECONDS each (default 50 of 300 s, distinct
# noise and tones per file). Usage:
#   bench/bench_lossy_jobs.sh [BUILD_DIR] [COUNT] [SECONDS] [JOBS]
# Prints "cli_ms", "xargs_ms" and "ratio"; the target is ratio <= 1.1.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
count="${2:-50}" seconds="${3:-300}" jobs="${4:-$(nproc)}"
cli="$build/bin/sonoq-cli"
tool="$build/bin/3rdParty/auCDtect"
[ -x "$cli" ] && [ -x "$tool" ] || { echo "missing $cli or $tool" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-bench-lossy.XXXXXX")"
trap 'rm -rf "$data"' EXIT
mkdir "$data/files"
for i in $(seq -w 1 "$count"); do
    n=$((10#$i))
    sox -R -q -n -r 44100 -c 2 -b 16 "$data/b.wav" synth "$seconds" pinknoise pinknoise vol 0.1
    sox -q -n -r 44100 -c 2 -b 16 "$data/t.wav" synth "$seconds" sine $((200 + n * 7)) sine $((300 + n * 11)) tremolo 3 50
    sox -q -m "$data/b.wav" "$data/t.wav" -b 16 "$data/m.wav" norm -3
    flac -s -f "$data/m.wav" -o "$data/files/$i.flac"
done
rm -f "$data"/*.wav

ms() { local t0 t1; t0=$(date +%s%N); "$@" >/dev/null; t1=$(date +%s%N); echo $(((t1 - t0) / 1000000)); }
cli_ms=$(ms "$cli" lossy -j "$jobs" "$data/files")
xargs_ms=$(ms sh -c "ls '$data'/files/*.flac | xargs -P '$jobs' -I{} '$tool' -m8 {}")
echo "cli_ms $cli_ms"
echo "xargs_ms $xargs_ms"
awk -v a="$cli_ms" -v b="$xargs_ms" 'BEGIN { printf "ratio %.2f\n", a / b }'
