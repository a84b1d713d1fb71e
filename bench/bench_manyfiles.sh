#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
#
# Checks and shows a torrent of 1,000,000 files (1 to 7 bytes each, in 1,000
# folders, 16 KiB pieces) with sonoq-cli, once against an empty folder (every
# file missing) and once against the data (made once, 1,000,000 small files;
# BENCH_MANY_DATA=0 leaves that part out). Prints wall time and peak memory
# (maximum resident set size) of each run: missing_check_ms, missing_check_mib,
# present_check_ms, present_check_mib, show_ms, show_mib. Targets: a check
# under 2,000 ms and 300 MiB.
#
# Usage: bench/bench_manyfiles.sh [BUILD_DIR]   (default: build)
# BENCH_MANY_FILES=N changes the number of files; BENCH_MANY_ZERO=1 makes
# every file zero-length (the data part is then left out).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/sonoq-cli"
[ -x "$cli" ] || { echo "missing $cli (build the project)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (scripts/setup.sh installs it)" >&2; exit 1; }
count="${BENCH_MANY_FILES:-1000000}"
tmp="${TMPDIR:-/tmp}"
work="$tmp/sonoq-bench-manyfiles-$count"
mkdir -p "$work/empty/album"

zero="${BENCH_MANY_ZERO:-0}"
[ "$zero" = 1 ] && { BENCH_MANY_DATA=0; work="$work-zero"; mkdir -p "$work/empty/album"; }
python3 - "$count" "$work" "${BENCH_MANY_DATA:-1}" "$zero" <<'PY'
import hashlib, os, sys
count, work, make, zero = int(sys.argv[1]), sys.argv[2], sys.argv[3] == "1", sys.argv[4] == "1"
root = os.path.join(work, "data", "album")
done = os.path.join(work, "data", ".made")
make = make and not os.path.exists(done)
pieces, data, files = [], bytearray(), []
for i in range(count):
    folder, name = b"d%04d" % (i // 1000), b"file%07d.bin" % i
    content = b"" if zero else bytes([i % 251]) * (i % 7 + 1)
    files.append(b"d6:lengthi%de4:pathl%d:%s%d:%see" % (len(content), len(folder), folder, len(name), name))
    data += content
    if make:
        os.makedirs(os.path.join(root.encode(), folder), exist_ok=True)
        with open(os.path.join(root.encode(), folder, name), "wb") as f:
            f.write(content)
if make:
    open(done, "w").close()
piece = 16384
digests = b"".join(hashlib.sha1(data[i:i + piece]).digest() for i in range(0, len(data), piece))
with open(os.path.join(work, "album.torrent"), "wb") as f:
    f.write(b"d4:infod5:filesl" + b"".join(files) + b"e4:name5:album12:piece lengthi%de6:pieces%d:" % (piece, len(digests))
            + digests + b"ee")
PY

# Wall time in ms and peak memory in MiB of one run: "ms mib".
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null 2>&1 || true
    tail -n 1 "$work/time.txt" | awk '{ printf "%d %d\n", $1 * 1000, $2 / 1024 }'
}

read -r ms mib < <(measure "$cli" torrent check "$work/album.torrent" "$work/empty/album")
echo "missing_check_ms $ms"
echo "missing_check_mib $mib"
if [ -e "$work/data/.made" ]; then
    cat "$work/album.torrent" >/dev/null
    "$cli" torrent check "$work/album.torrent" "$work/data/album" >/dev/null || true
    read -r ms mib < <(measure "$cli" torrent check "$work/album.torrent" "$work/data/album")
    echo "present_check_ms $ms"
    echo "present_check_mib $mib"
    "$cli" torrent check "$work/album.torrent" "$work/data/album" | tail -n 1 | grep -qx "No errors occurred." \
        || { echo "the check of the complete data found errors" >&2; exit 1; }
fi
read -r ms mib < <(measure "$cli" torrent show "$work/album.torrent")
echo "show_ms $ms"
echo "show_mib $mib"
