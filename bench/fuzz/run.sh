#!/usr/bin/env bash
# Builds the fuzz targets and runs one libFuzzer campaign per tool mode, side
# by side: run.sh [SECONDS per campaign, default 1800] [CAMPAIGNS...]
# Environment: FUZZ_BUILD (build folder, default build-fuzz in the repository),
# FUZZ_TOOLS (our tools' folder for the helpers shntool starts, default
# build-asan/bin/3rdParty), SONOQ_CORPUS (default ../shared/corpus beside it),
# FUZZ_FIXTURES (default build/fixtures).
# Crashes, leaks, time-outs and out-of-memory inputs land in FUZZ_BUILD/artifacts.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
seconds="${1:-1800}"
shift || true
campaigns=("$@")
[ ${#campaigns[@]} -gt 0 ] || campaigns=(mac:d mac:v shntool:len shntool:info shntool:conv shntool:strip shntool:hash lossycheck:run)
build="${FUZZ_BUILD:-$repo/build-fuzz}"
tools="${FUZZ_TOOLS:-$repo/build-asan/bin/3rdParty}"
corpus="${SONOQ_CORPUS:-$repo/../shared/corpus}"
fixtures="${FUZZ_FIXTURES:-$repo/build/fixtures}"

CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 6
[ -d "$build/seeds" ] || python3 "$here/make-seeds.py" "$build/seeds" "$corpus" "$fixtures"
mkdir -p "$build/artifacts" "$build/logs"

pids=()
for campaign in "${campaigns[@]}"; do
    target="${campaign%%:*}"
    mode="${campaign#*:}"
    name="$target-$mode"
    work="$build/corpus/$name"
    mkdir -p "$work" "$build/artifacts/$name"
    (
        cd "$build/artifacts/$name"
        # fork mode goes on after a finding; every finding is kept.
        PATH="$tools:$PATH" FUZZ_MODE="$mode" SONOQ_HELPER_TIMEOUT=10 \
            ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            exec "$build/fuzz_$target" -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
            -max_total_time="$seconds" -max_len=131072 -timeout=30 -rss_limit_mb=1024 -malloc_limit_mb=512 \
            -close_fd_mask=3 -artifact_prefix="$build/artifacts/$name/" -print_final_stats=1 \
            "$work" "$build/seeds/$target"
    ) >"$build/logs/$name.log" 2>&1 &
    pids+=($!)
    echo "$name: pid $!, log $build/logs/$name.log"
done
status=0
for pid in "${pids[@]}"; do
    wait "$pid" || status=1
done
for campaign in "${campaigns[@]}"; do
    name="${campaign%%:*}-${campaign#*:}"
    echo "== $name: $(grep -E '^#[0-9]+' "$build/logs/$name.log" | tail -1)"
    ls "$build/artifacts/$name" | sed 's/^/   /'
done
exit $status
