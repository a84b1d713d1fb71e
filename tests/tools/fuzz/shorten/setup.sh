#!/usr/bin/env bash
# Installs what the shorten fuzzers need (Debian 12): clang 14 and its
# sanitizer and libFuzzer runtimes.
set -euo pipefail
sudo=$([ "$(id -u)" = 0 ] || echo sudo)
$sudo apt-get install -y --no-install-recommends clang-14 libclang-rt-14-dev
