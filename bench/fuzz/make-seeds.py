#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Seeds for the fuzz targets: the corpus's audio files and the test
fixtures, each cut to at most LIMIT bytes, behind an option byte.

make-seeds.py OUT CORPUS FIXTURES"""

import os
import sys

LIMIT = 128 * 1024
AUDIO = (".wav", ".ape", ".flac", ".wv", ".wvc", ".shn", ".mkw", ".oga", ".aif", ".aiff", ".aifc", ".mp3", ".mp2")
# Which files each target starts from: lossycheck reads WAVE only.
TARGETS = {"mac": AUDIO, "shntool": AUDIO, "lossycheck": (".wav",)}


def sources(folders):
    for folder in folders:
        for root, _, files in os.walk(folder):
            for name in sorted(files):
                if name.lower().endswith(AUDIO) or "regression" in root:
                    yield os.path.join(root, name)


def main():
    out, folders = sys.argv[1], sys.argv[2:]
    for target, kinds in TARGETS.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        count = 0
        for path in sources(folders):
            if not path.lower().endswith(kinds) and not (target != "lossycheck" and "regression" in path):
                continue
            with open(path, "rb") as file:
                data = file.read(LIMIT)
            # Every option byte value appears among the seeds.
            with open(os.path.join(folder, "%04d-%s" % (count, os.path.basename(path))), "wb") as seed:
                seed.write(bytes([count * 37 % 256]) + data)
            count += 1
        print(target, count, "seeds")


if __name__ == "__main__":
    main()
