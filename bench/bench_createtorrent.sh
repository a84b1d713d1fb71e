#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Times `sonoq-cli torrent create` (256 KiB pieces) on warm data against
# `mktorrent -t CORES` and against a plain parallel reference (pread + SHA-1 on
# CORES threads, bench_parallelsha1), on a folder of 64 files x 32 MiB (2 GiB)
# and on a single 1 GiB file. Less free space in $TMPDIR shrinks the data
# (512 MiB + 256 MiB below 6 GiB free, 64 MiB + 32 MiB below 1.5 GiB). Every
# torrent's pieces are compared with mktorrent's and the reference's.
#
# BENCH_CORES=2 runs every side under `taskset -c 0,1` (a 2-core machine):
# the targets are then only "faster than mktorrent" and 1.5 x the reference.
#
# Usage: bench/bench_createtorrent.sh [BUILD_DIR]   (default: build)
# Prints per data set (folder, single): KIND_create_ms, KIND_mktorrent_ms,
# KIND_ratio (target <= 0.50, with BENCH_CORES=2 < 1.00), KIND_reference_ms,
# KIND_reference_ratio (target <= 1.50), and a "target met/missed" line.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/sonoq-cli"
ref="$build/bench/bench_parallelsha1"
[ -x "$cli" ] || { echo "missing $cli (build the project)" >&2; exit 1; }
[ -x "$ref" ] || { echo "missing $ref (build the bench_parallelsha1 target)" >&2; exit 1; }
command -v mktorrent >/dev/null || { echo "mktorrent is not installed" >&2; exit 1; }

pin=()
cores="$(nproc)"
mk_target="0.50"
if [ -n "${BENCH_CORES:-}" ]; then
    cores="$BENCH_CORES"
    pin=(taskset -c "0-$((cores - 1))")
    mk_target="1.00"
fi
ref_target="1.50"
echo "cores $cores"

tmp="${TMPDIR:-/tmp}"
files=64 file_mib=32 single_mib=1024
avail_kib="$(df -Pk "$tmp" | awk 'NR == 2 { print $4 }')"
if [ "$avail_kib" -lt $((3 * 512 * 1024)) ]; then
    files=8 file_mib=8 single_mib=32
    echo "note: less than 1.5 GiB free in $tmp, using 64 MiB + 32 MiB of data"
elif [ "$avail_kib" -lt $((6 * 1024 * 1024)) ]; then
    files=16 file_mib=32 single_mib=256
    echo "note: less than 6 GiB free in $tmp, using 512 MiB + 256 MiB of data"
fi

work="$(mktemp -d "$tmp/sonoq-benchcreate.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir "$work/data"
for i in $(seq -w 1 "$files"); do
    head -c "${file_mib}M" /dev/urandom >"$work/data/file$i.bin"
done
head -c "${single_mib}M" /dev/urandom >"$work/single.bin"
echo "folder_mib $((files * file_mib))"
echo "single_mib $single_mib"

# Median wall time in ms of COMMAND (one string, words split by hyperfine),
# with PREPARE (one plain command) before every run.
median_ms() {
    local prepare="$1" command="$2"
    if command -v hyperfine >/dev/null; then
        hyperfine -N --warmup 1 --min-runs 7 --style none --prepare "$prepare" \
            --export-json "$work/h.json" "$command" >/dev/null
        python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' \
            "$work/h.json"
    else
        local times=() start end
        for _ in 1 2 3 4 5 6 7 8; do
            eval "$prepare" >/dev/null
            start=$(date +%s%N); eval "$command" >/dev/null; end=$(date +%s%N)
            times+=($(( (end - start) / 1000 )))
        done
        printf '%s\n' "${times[@]:1}" | sort -n | sed -n 4p | awk '{ printf "%.1f", $1 / 1000 }'
    fi
}

# SHA-1 of the "pieces" string of a torrent file.
pieces_sha1() {
    python3 - "$1" <<'PY'
import hashlib, re, sys
raw = open(sys.argv[1], "rb").read()
m = re.search(rb"6:pieces(\d+):", raw)
print(hashlib.sha1(raw[m.end():m.end() + int(m.group(1))]).hexdigest())
PY
}

missed=0
bench() {
    local kind="$1" source="$2" ours="$work/ours.torrent" theirs="$work/theirs.torrent"
    local sources=("$source")
    [ -d "$source" ] && sources=("$source"/*)
    cat "${sources[@]}" >/dev/null

    local create="${pin[*]} '$cli' torrent create '$source' -o '$ours' --piece-size 256K --tracker http://localhost/announce"
    local mk="${pin[*]} mktorrent -t $cores -l 18 -a http://localhost/announce -o '$theirs' '$source'"
    local reference="${pin[*]} '$ref' 262144 $cores 1"
    for f in "${sources[@]}"; do reference+=" '$f'"; done

    local create_ms mk_ms ref_ms
    create_ms="$(median_ms "rm -f $ours" "$create")"
    mk_ms="$(median_ms "rm -f $theirs" "$mk")"
    ref_ms="$(median_ms "true" "$reference")"

    rm -f "$ours" "$theirs"
    local log
    log="$(eval "$create")"
    [ "$(printf '%s\n' "$log" | tail -n 1)" = "No errors occurred." ] || { printf '%s\n' "$log" >&2; exit 1; }
    eval "$mk" >/dev/null
    local ours_sha1 theirs_sha1 ref_sha1
    ours_sha1="$(pieces_sha1 "$ours")"
    theirs_sha1="$(pieces_sha1 "$theirs")"
    ref_sha1="$(eval "$reference" | awk '$1 == "pieces_sha1" { print $2 }')"
    [ "$ours_sha1" = "$theirs_sha1" ] || { echo "$kind: pieces differ from mktorrent's" >&2; exit 1; }
    [ "$ours_sha1" = "$ref_sha1" ] || { echo "$kind: pieces differ from the reference's" >&2; exit 1; }

    echo "${kind}_create_ms $create_ms"
    echo "${kind}_mktorrent_ms $mk_ms"
    echo "${kind}_reference_ms $ref_ms"
    local verdict
    verdict="$(awk -v c="$create_ms" -v m="$mk_ms" -v r="$ref_ms" -v mt="$mk_target" -v rt="$ref_target" -v k="$kind" 'BEGIN {
        a = c / m; b = c / r
        strict = (mt == "1.00")
        ok = (strict ? a < mt : a <= mt) && b <= rt
        printf "%s_ratio %.2f (target %s %s)\n", k, a, strict ? "<" : "<=", mt
        printf "%s_reference_ratio %.2f (target <= %s)\n", k, b, rt
        printf "%s target %s\n", k, ok ? "met" : "missed"
    }')"
    printf '%s\n' "$verdict"
    case "$verdict" in *missed*) missed=1 ;; esac
}

bench folder "$work/data"
bench single "$work/single.bin"
[ "$missed" = 0 ] && echo "all targets met" || echo "some targets missed"
