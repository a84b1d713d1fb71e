#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Screenshots of both torrent pages (filled as after a run, at the window's
# default and minimum sizes), of the spectral analysis page (a spectrogram
# stretched, at its proportions, and at 200 % with a marked section) and of
# both checksum pages (at the minimum size) and of the first window (the
# empty page at the first start's size) under Xvfb at 96 and 144 DPI.
# Usage: scripts/screenshots.sh [BUILD_DIR] [OUT_DIR]   (default: build, build/screenshots)
# Writes OUT_DIR/96dpi/*.png and OUT_DIR/144dpi/*.png; fails when a control
# lies outside its page or has no room for its text.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
out="${2:-$build/screenshots}"
test_binaries=("$build/tests/tst_torrentpageslayout" "$build/tests/tst_pagespectral" "$build/tests/tst_pagechecksums"
               "$build/tests/tst_firstwindow")
# The test functions a binary runs there (all when none are named).
declare -A test_functions=([tst_firstwindow]="emptyPageLinksRunTheirPages firstStartFitsTheScreen titleNamesTheProgramOnce")
for test_binary in "${test_binaries[@]}"; do
    [ -x "$test_binary" ] || { echo "missing $test_binary (build the project first)" >&2; exit 1; }
done
if ! command -v xvfb-run >/dev/null; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends xvfb xauth
fi
for dpi in 96 144; do
    mkdir -p "$out/${dpi}dpi"
    # A 144 DPI desktop scales the whole window by 1.5, as Qt does for Xft.dpi 144.
    for test_binary in "${test_binaries[@]}"; do
        name="$(basename "$test_binary")"
        log="$out/${dpi}dpi/$name.log"
        read -r -a functions <<<"${test_functions[$name]:-}"
        QT_SCALE_FACTOR="$(awk -v d="$dpi" 'BEGIN { print d / 96 }')" \
        QT_QPA_PLATFORM=xcb SONOQ_SCREENSHOTS_DIR="$out/${dpi}dpi" \
            xvfb-run -a -s "-screen 0 1920x1200x24 -dpi $dpi" "$test_binary" "${functions[@]}" >"$log" 2>&1 \
            || { cat "$log" >&2; exit 1; }
    done
done
ls "$out"/*dpi/*.png
