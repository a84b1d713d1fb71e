#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# The program's cost around each tool run: testing 500 short FLAC files with
# `sonoq-cli test` against a shell loop running `flac -t` on them one after
# another. Usage: bench/bench_test.sh [BUILD_DIR]   (default: build)
# Prints "cli_ms N", "loop_ms M" and "ratio R"; the target is R <= 1.1.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/sonoq-cli"
[ -x "$cli" ] || { echo "missing $cli (build the sonoq-cli target)" >&2; exit 1; }

data="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-bench-test.XXXXXX")"
trap 'rm -rf "$data"' EXIT
sox -n -r 44100 -c 2 -b 16 "$data/one.wav" synth 1 sine 440 2>/dev/null
flac -s -o "$data/one.flac" "$data/one.wav"
rm "$data/one.wav"
mkdir "$data/files"
for i in $(seq -w 1 500); do cp "$data/one.flac" "$data/files/$i.flac"; done

cli_cmd="'$cli' test -j 1 '$data/files' >/dev/null"
loop_cmd="for f in '$data'/files/*.flac; do flac -t -s \"\$f\"; done"
count="$(eval "'$cli' test '$data/files'" | grep -c 'tested ok')"
[ "$count" -eq 500 ] || { echo "sonoq-cli passed $count of 500 files" >&2; exit 1; }

if command -v hyperfine >/dev/null; then
    json="$data/times.json"
    hyperfine --warmup 1 --runs 5 --export-json "$json" "$cli_cmd" "$loop_cmd" >/dev/null
    read -r cli_ms loop_ms < <(python3 -c "
import json, sys
r = json.load(open(sys.argv[1]))['results']
print(r[0]['median'] * 1000, r[1]['median'] * 1000)" "$json")
else
    best() {
        local best_ms=""
        for _ in 1 2 3; do
            local t0 t1 ms
            t0=$(date +%s%N); eval "$1" >/dev/null; t1=$(date +%s%N)
            ms=$(( (t1 - t0) / 1000000 ))
            if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
        done
        echo "$best_ms"
    }
    cli_ms=$(best "$cli_cmd")
    loop_ms=$(best "$loop_cmd")
fi
printf 'cli_ms %.1f\nloop_ms %.1f\nratio %.2f\n' "$cli_ms" "$loop_ms" "$(python3 -c "print($cli_ms / $loop_ms)")"
