#!/usr/bin/env bash
# Installs what is needed, builds Sonoquill twice (plain and with ASan/UBSan)
# and runs every test in both builds.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
"$here/scripts/setup.sh"

export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# CI sets SONOQ_REQUIRE_CORPUS=ON: there a missing test corpus fails the run.
corpus=(-DSONOQ_REQUIRE_CORPUS="${SONOQ_REQUIRE_CORPUS:-OFF}")
"$here/scripts/build.sh" "$here/build" "${corpus[@]}"
(cd "$here/build" && ctest --output-on-failure -j "$jobs")

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$here/scripts/build.sh" "$here/build-asan" -DSONOQ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug "${corpus[@]}"
(cd "$here/build-asan" && ctest --output-on-failure -j "$jobs")
echo "All tests passed in both builds."
