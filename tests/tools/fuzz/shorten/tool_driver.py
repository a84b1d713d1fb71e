#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Mutation driver for the shorten program itself, for the modes that change
or inspect files (-k, -e, -i, -s, -S) and the file-level paths of -x and
encoding, which the in-process targets do not reach.

  tool_driver.py SHORTEN SEEDS_FOLDER FINDINGS_FOLDER SECONDS [SEED]

SHORTEN should be a sanitizer build. A run that ends by a signal, reports a
sanitizer error or takes longer than the time-out is kept in FINDINGS_FOLDER
with the command that found it. Prints the number of runs and findings."""

import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import time

MODES = [["-x", "{f}", "out.wav"], ["-k", "{f}"], ["-e", "{f}"], ["-i", "{f}"], ["-s", "{f}"],
         ["-Snamed.skt", "{f}"], ["-v2", "{f}", "out.shn"], ["{f}", "out.shn"], ["-v1", "-p8", "-b7", "{f}", "out.shn"]]


def mutate(rng, data, seeds):
    data = bytearray(data)
    for _ in range(rng.randint(1, 6)):
        op = rng.randrange(9)
        if op == 0 and data:
            i = rng.randrange(len(data))
            data[i] ^= 1 << rng.randrange(8)
        elif op == 1 and data:
            data[rng.randrange(len(data))] = rng.choice([0, 0xFF, 0x7F, 0x80, rng.randrange(256)])
        elif op == 2 and data:
            del data[rng.randrange(len(data)):]
        elif op == 3 and len(data) > 4:
            i = rng.randrange(len(data) - 4)
            data[i:i + 4] = struct.pack("<I", rng.choice([0, 1, 0xFFFFFFFF, 0x7FFFFFFF, len(data), rng.randrange(1 << 32)]))
        elif op == 4:
            # An appended table's trailer with any size, behind or in front of an ID3v1 tag.
            trailer = struct.pack("<I", rng.choice([0, 12, 24, len(data), len(data) + 100, rng.randrange(1 << 32)])) + b"SHNAMPSK"
            data += (b"SEEK" + struct.pack("<I", 1) if rng.random() < 0.5 else b"") + trailer
        elif op == 5:
            data += b"TAG" + bytes(125)
        elif op == 6:
            other = rng.choice(seeds)
            cut = rng.randrange(len(data) + 1)
            data = data[:cut] + other[rng.randrange(len(other) + 1):]
        elif op == 7 and data:
            i = rng.randrange(len(data))
            data[i:i] = bytes(rng.randrange(1, 64))
        elif op == 8:
            data[:0] = rng.choice([b"SEEK\x01\x00\x00\x00", b"ajkg\x02", b"RIFF", b""])
    return bytes(data)


def main():
    shorten, seeds_dir, findings, seconds = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
    rng = random.Random(int(sys.argv[5]) if len(sys.argv) > 5 else None)
    seeds = []
    for name in sorted(os.listdir(seeds_dir)):
        with open(os.path.join(seeds_dir, name), "rb") as file:
            seeds.append(file.read()[:65536])
    os.makedirs(findings, exist_ok=True)
    env = dict(os.environ, ASAN_OPTIONS="detect_leaks=1:abort_on_error=0", UBSAN_OPTIONS="print_stacktrace=1")
    runs = found = 0
    end = time.time() + seconds
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as bin_dir:
        # A copy, so that a rebuild meanwhile does not pull the program away.
        shorten = shutil.copy(shorten, os.path.join(bin_dir, "shorten"))
        while time.time() < end:
            data = mutate(rng, rng.choice(seeds), seeds)
            mode = rng.choice(MODES)
            name = rng.choice(["in.shn", "in.wav", "in.SHN", "in"])
            for entry in os.listdir(work):
                os.unlink(os.path.join(work, entry))
            with open(os.path.join(work, name), "wb") as file:
                file.write(data)
            args = [a.format(f=name) for a in mode]
            try:
                r = subprocess.run([shorten, *args], cwd=work, capture_output=True, timeout=20, env=env)
                bad = r.returncode < 0 or r.returncode not in (0, 1) or b"Sanitizer" in r.stderr or b"runtime error" in r.stderr
                err = r.stderr
            except subprocess.TimeoutExpired:
                bad, err = True, b"time-out"
            runs += 1
            if bad:
                found += 1
                stem = os.path.join(findings, "finding-%d" % found)
                with open(stem + ".bin", "wb") as file:
                    file.write(data)
                with open(stem + ".txt", "wb") as file:
                    file.write((" ".join(args) + "\n").encode() + err)
    print("runs %d findings %d" % (runs, found))


if __name__ == "__main__":
    main()
