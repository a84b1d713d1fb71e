#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Compares the folder search with find(1) on a warm tree of 100,000 files in
# 1,000 leaf folders (10 x 10 x 10, 100 ".flac" files each).
# Usage: bench/bench_enumfiles.sh [BUILD_DIR]   (default: build)
# Prints "enum_ms N", "find_ms M" and "ratio R"; the target is R <= 1.5.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
driver="${ENUMFILES_DRIVER:-$build/bench/bench_enumfiles}"
[ -x "$driver" ] || { echo "missing $driver (build the bench_enumfiles target)" >&2; exit 1; }

tree="$(mktemp -d "${TMPDIR:-/tmp}/sonoq-enum.XXXXXX")"
trap 'rm -rf "$tree"' EXIT
for a in {0..9}; do
    for b in {0..9}; do
        for c in {0..9}; do
            dir="$tree/Artist $a/Album $b/CD $c"
            mkdir -p "$dir"
            (cd "$dir" && touch {00..99}" - Track.flac")
        done
    done
done

find_cmd="find '$tree' -type f -not -name '.*' | wc -l"
enum_cmd="'$driver' '$tree'"
expected="$(eval "$find_cmd")"
got="$(eval "$enum_cmd")"
[ "$got" = "$expected" ] && [ "$expected" = 100000 ] \
    || { echo "file counts differ: search $got, find $expected" >&2; exit 1; }

if command -v hyperfine >/dev/null; then
    json="$tree.json"
    hyperfine --warmup 3 --min-runs 15 --style none --export-json "$json" "$enum_cmd" "$find_cmd" >/dev/null
    read -r enum_ms find_ms < <(python3 - "$json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
print(" ".join("%.1f" % (r["median"] * 1000) for r in results))
PY
)
    rm -f "$json"
else
    median_ms() {
        local times=() start end
        for _ in 1 2 3; do eval "$1" >/dev/null; done
        for _ in $(seq 15); do
            start=$(date +%s%N); eval "$1" >/dev/null; end=$(date +%s%N)
            times+=($(( (end - start) / 1000 )))
        done
        printf '%s\n' "${times[@]}" | sort -n | sed -n 8p | awk '{ printf "%.1f", $1 / 1000 }'
    }
    enum_ms="$(median_ms "$enum_cmd")"
    find_ms="$(median_ms "$find_cmd")"
fi

echo "enum_ms $enum_ms"
echo "find_ms $find_ms"
awk -v e="$enum_ms" -v f="$find_ms" 'BEGIN { printf "ratio %.2f\n", e / f }'
