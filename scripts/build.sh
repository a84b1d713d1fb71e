#!/usr/bin/env bash
# Configures and builds one build folder: build.sh FOLDER [extra cmake args...]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
folder="$1"; shift
cmake -S "$here" -B "$folder" -G Ninja -DCMAKE_BUILD_TYPE="${SONOQ_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
cmake --build "$folder" -j "$(nproc)"
