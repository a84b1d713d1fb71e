#!/usr/bin/env bash
# What the fuzz targets need beyond scripts/setup.sh: clang and its libFuzzer
# and sanitizer runtimes (Debian 12).
set -euo pipefail
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends clang libclang-rt-14-dev cmake ninja-build python3
