#!/usr/bin/env bash
# Builds the shorten fuzzers under ASan/UBSan with libFuzzer and runs one mode:
#   run.sh MODE [SECONDS] [JOBS]     MODE: decode, encode or seek
# Seeds: the .shn files of the corpus and of tests/tools/fuzz/shorten/regressions,
# and WAVE and Shorten files made by our own encoder. Findings land in
# $SHN_FUZZ_OUT (default /tmp/shn-fuzz)/MODE/findings.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../../../.." && pwd)"
mode="$1"; seconds="${2:-1800}"; jobs="${3:-1}"
case "$mode" in decode) n=1 ;; encode) n=2 ;; seek) n=3 ;; *) echo "unknown mode $mode" >&2; exit 2 ;; esac
out="${SHN_FUZZ_OUT:-/tmp/shn-fuzz}/$mode"
corpus="${SONOQ_CORPUS:-$repo/../shared/corpus}"
mkdir -p "$out/bin" "$out/seeds" "$out/work" "$out/findings"
flags=(-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
       -I "$repo/tools/shorten" -I "$repo/tools/common")
clang++-14 "${flags[@]}" -DSHN_FUZZ_MODE=$n "$here/fuzz_shorten.cpp" "$repo/tools/shorten/codec.cpp" \
    "$repo/tools/common/riff.cpp" -o "$out/bin/fuzz-$mode"
clang++-14 -std=c++20 -O1 -I "$repo/tools/shorten" -I "$repo/tools/common" "$here/make_seeds.cpp" \
    "$repo/tools/shorten/codec.cpp" "$repo/tools/common/riff.cpp" -o "$out/bin/make-seeds"
"$out/bin/make-seeds" "$mode" "$out/seeds"
if [ "$mode" != encode ]; then
    find "$corpus" -iname '*.shn' -exec cp {} "$out/seeds/" \; 2>/dev/null || true
fi
[ -d "$here/regressions/$mode" ] && cp "$here/regressions/$mode"/* "$out/seeds/" 2>/dev/null || true
cd "$out/findings"
exec "$out/bin/fuzz-$mode" -max_total_time="$seconds" -max_len=16384 -timeout=20 -rss_limit_mb=2048 \
    -jobs="$jobs" -workers="$jobs" -print_final_stats=1 "$out/work" "$out/seeds"
