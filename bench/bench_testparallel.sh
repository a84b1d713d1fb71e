#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Files checked at once: testing 5,000 short FLAC files with
# `sonoq-cli test -j CORES` against `xargs -P CORES` running `flac -t`, and
# against the serial loop of `flac -t`. Usage:
# bench/bench_testparallel.sh [BUILD_DIR]   (default: build)
# Prints cli_ms, xargs_ms, loop_ms, ratio (cli / xargs, target <= 1.1) and
# serial_ratio (cli / loop, target <= 0.2 on 8 cores or more).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/sonoq-cli"
[ -x "$cli" ] || { echo "missing $cli (build the sonoq-cli target)" >&2; exit 1; }
cores="$(nproc)"
count="${BENCH_TEST_FILES:-5000}"

data="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-bench-testparallel.XXXXXX")"
trap 'rm -rf "$data"' EXIT
sox -n -r 44100 -c 2 -b 16 "$data/one.wav" synth 1 sine 440 2>/dev/null
flac -s -o "$data/one.flac" "$data/one.wav"
rm "$data/one.wav"
mkdir "$data/files"
for i in $(seq -w 1 "$count"); do cp "$data/one.flac" "$data/files/$i.flac"; done

passed="$("$cli" test -j "$cores" "$data/files" | grep -c 'tested ok')"
[ "$passed" -eq "$count" ] || { echo "sonoq-cli passed $passed of $count files" >&2; exit 1; }

cli_cmd="'$cli' test -j $cores '$data/files'"
xargs_cmd="find '$data/files' -name '*.flac' -print0 | xargs -0 -n 1 -P $cores flac -t -s"
loop_cmd="for f in '$data'/files/*.flac; do flac -t -s \"\$f\"; done"
json="$data/times.json"
hyperfine --warmup 1 --runs 5 --export-json "$json" "$cli_cmd" "$xargs_cmd" "$loop_cmd" >/dev/null
python3 - "$json" "$cores" <<'PY'
import json, sys
r = [x["median"] * 1000 for x in json.load(open(sys.argv[1]))["results"]]
print("cores %s" % sys.argv[2])
print("cli_ms %.1f\nxargs_ms %.1f\nloop_ms %.1f" % tuple(r))
print("ratio %.2f (target <= 1.1)" % (r[0] / r[1]))
print("serial_ratio %.2f (target <= 0.2)" % (r[0] / r[2]))
PY
