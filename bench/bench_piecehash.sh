#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Times the piece hashing of a torrent (256 KiB pieces, all cores) on a warm
# 2 GiB folder of 64 files x 32 MiB (16 files, 512 MiB, when less than 6 GiB
# are free) against mktorrent with as many threads, and a single-core sha1sum
# of the concatenation as a rough reference. Also checks that the pieces equal
# mktorrent's.
# Usage: bench/bench_piecehash.sh [BUILD_DIR]   (default: build)
# Prints "hash_ms N", "mktorrent_ms M", "ratio R" (target R <= 0.5) and "sha1sum_ms S".
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
driver="${PIECEHASH_DRIVER:-$build/bench/bench_piecehash}"
[ -x "$driver" ] || { echo "missing $driver (build the bench_piecehash target)" >&2; exit 1; }

tmp="${TMPDIR:-/tmp}"
count=64
avail_kib="$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')"
if [ "$avail_kib" -lt $((6 * 1024 * 1024)) ]; then
    count=16
    echo "note: less than 6 GiB free in $tmp, using 512 MiB of data"
fi

work="$(mktemp -d "$tmp/sonoq-piecehash.XXXXXX")"
trap 'rm -rf "$work"' EXIT
data="$work/data"
mkdir "$data"
for i in $(seq -w 1 "$count"); do
    head -c 32M /dev/urandom >"$data/file$i.bin"
done
echo "data_mib $((count * 32))"
cat "$data"/* >/dev/null

read -r pieces_sha1 hash_ms < <("$driver" "$data" 262144 0 9 | awk '
    $1 == "pieces_sha1" { s = $2 } $1 == "hash_ms" { h = $2 } END { print s, h }')
echo "hash_ms $hash_ms"

if command -v mktorrent >/dev/null; then
    out="$work/m.torrent"
    mk_cmd="mktorrent -t $(nproc) -l 18 -a http://localhost/announce -o '$out' '$data'"
    if command -v hyperfine >/dev/null; then
        json="$work/h.json"
        hyperfine --warmup 1 --min-runs 5 --style none --prepare "rm -f '$out'" \
            --export-json "$json" "$mk_cmd" >/dev/null
        mktorrent_ms="$(python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$json")"
    else
        times=()
        for _ in 1 2 3 4 5; do
            rm -f "$out"
            start=$(date +%s%N); eval "$mk_cmd" >/dev/null; end=$(date +%s%N)
            times+=($(( (end - start) / 1000 )))
        done
        mktorrent_ms="$(printf '%s\n' "${times[@]}" | sort -n | sed -n 3p | awk '{ printf "%.1f", $1 / 1000 }')"
    fi
    rm -f "$out"
    eval "$mk_cmd" >/dev/null
    mk_sha1="$(python3 - "$out" <<'PY'
import hashlib, re, sys
raw = open(sys.argv[1], "rb").read()
m = re.search(rb"6:pieces(\d+):", raw)
start = m.end()
print(hashlib.sha1(raw[start:start + int(m.group(1))]).hexdigest())
PY
)"
    [ "$mk_sha1" = "$pieces_sha1" ] || { echo "pieces differ from mktorrent's" >&2; exit 1; }
    echo "mktorrent_ms $mktorrent_ms"
    awk -v h="$hash_ms" -v m="$mktorrent_ms" 'BEGIN { printf "ratio %.2f\n", h / m }'
else
    echo "mktorrent_ms n/a (mktorrent is not installed)"
    echo "ratio n/a"
fi

start=$(date +%s%N)
cat "$data"/* | sha1sum >/dev/null
end=$(date +%s%N)
echo "sha1sum_ms $(( (end - start) / 1000000 ))"
