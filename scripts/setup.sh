#!/usr/bin/env bash
# Installs everything Sonoquill needs to build, run and test on Debian 12.
# Safe to run more than once.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libssl-dev libbenchmark-dev
    flac wavpack shntool sox libsox-fmt-all ffmpeg vorbis-tools opus-tools twolame
    fonts-dejavu-core python3 hyperfine
    mktorrent transmission-cli python3-libtorrent strace time
    libflac-dev libwavpack-dev libavformat-dev libavcodec-dev libavutil-dev
    libkissfft-dev libtag1-dev lame openssl ca-certificates dpkg-dev lintian desktop-file-utils
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=()
    [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update
    "${sudo_cmd[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi
