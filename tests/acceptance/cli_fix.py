#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""sonoq-cli fix on WAVE and FLAC sets: every break but the last on a sector
boundary, the joined audio of the fixed tracks the joined audio of the sources
followed only by zeros, the sources untouched, and errors that leave nothing."""

import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

CLI = None
SECTOR = 2352


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120)


def wave(path, data, rate=44100):
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 2, rate, rate * 4, 4, 16) + b"data" + struct.pack("<I", len(data))
    with open(path, "wb") as file:
        file.write(header + data)


def pcm(path):
    """The audio bytes of a WAVE, FLAC, WavPack or Shorten file."""
    if path.endswith(".wv"):
        return subprocess.run(["wvunpack", "-q", "-y", "--raw", path, "-o", "-"], capture_output=True,
                              check=True).stdout
    if path.endswith(".shn"):
        return subprocess.run([os.path.join(os.path.dirname(CLI), "3rdParty", "shorten"), "-x", path, "-"],
                              capture_output=True, check=True).stdout[44:]
    if path.endswith(".flac"):
        return subprocess.run(["flac", "-d", "-s", "-c", "--force-raw-format", "--endian=little",
                               "--sign=signed", path], capture_output=True, check=True).stdout
    with open(path, "rb") as file:
        data = file.read()
    at = 12
    while at + 8 <= len(data):
        kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        if kind == b"data":
            return data[at + 8:at + 8 + size]
        at += 8 + size + (size & 1)
    raise ValueError("no data chunk in " + path)


def make_set(folder, sizes, seed, flac=False, names=None):
    """flac: False (WAVE), True (FLAC), or "wv" (WavPack 5) or "shn" (Shorten)."""
    """Tracks of the given audio sizes (bytes, whole frames), in play order."""
    generator = random.Random(seed)
    os.makedirs(folder, exist_ok=True)
    paths = []
    for i, size in enumerate(sizes):
        name = names[i] if names else "track%02d" % (i + 1)
        path = os.path.join(folder, name + ".wav")
        wave(path, bytes(generator.getrandbits(8) for _ in range(size)))
        if flac == "wv":
            subprocess.run(["wavpack", "-q", "-y", path, "-o", path[:-4] + ".wv"], check=True)
        elif flac == "shn":
            subprocess.run([os.path.join(os.path.dirname(CLI), "3rdParty", "shorten"), path, path[:-4] + ".shn"],
                           check=True)
        elif flac:
            subprocess.run(["flac", "-s", "-f", path, "-o", path[:-4] + ".flac"], check=True)
        if flac:
            os.remove(path)
            path = path[:-4] + (".flac" if flac is True else "." + flac)
        paths.append(path)
    return paths


def snapshot(folder):
    result = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as file:
            result[name] = file.read()
    return result


class CliFixTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.data = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def assertFixed(self, sources, outputs, pad=True):
        joined_in = b"".join(pcm(path) for path in sources)
        joined_out = b"".join(pcm(path) for path in outputs)
        for path in outputs[:-1] if not pad else outputs:
            self.assertEqual(len(pcm(path)) % SECTOR, 0, path)
        self.assertEqual(joined_out[:len(joined_in)], joined_in)
        padding = joined_out[len(joined_in):]
        self.assertEqual(padding, bytes(len(padding)))
        self.assertEqual(len(padding), (-len(joined_in)) % SECTOR if pad else 0)
        return len(padding)

    def test_sets_are_fixed_in_every_mode_and_format(self):
        cases = [  # sizes, flags, FLAC sources
            ([SECTOR * 40 + 4, SECTOR * 31 + 2348, SECTOR * 7 + 1176, SECTOR * 12 + 100], [], False),
            ([SECTOR * 3 + 8, SECTOR * 50 + 1000, SECTOR * 2 + 4], ["-f"], True),
            ([SECTOR * 9 + 1172, SECTOR * 9 + 1180, SECTOR * 4 + 2000, SECTOR + 40, SECTOR * 6 + 12],
             ["-u", "--no-pad"], False),
            ([SECTOR * 20 + 4, SECTOR * 20 + 2348, SECTOR * 30 + 1000], ["--format", "flac"], True),
            ([SECTOR * 11 + 2000, SECTOR * 5 + 16, SECTOR * 8 + 44], [], "wv"),
            ([SECTOR * 7 + 1000, SECTOR * 13 + 2340, SECTOR * 3 + 4], ["--format", "flac"], "shn"),
        ]
        for number, (sizes, flags, flac) in enumerate(cases):
            with self.subTest(case=number):
                folder = os.path.join(self.data, "set%d" % number)
                sources = make_set(folder, sizes, number, flac)
                before = snapshot(folder)
                result = run("fix", *flags, *sources)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                extension = ".flac" if "flac" in flags else ".wav"
                outputs = [os.path.splitext(path)[0] + "-fixed" + extension for path in sources]
                for path in outputs:
                    self.assertTrue(os.path.isfile(path), path)
                padding = self.assertFixed(sources, outputs, pad="--no-pad" not in flags)
                self.assertIn("Fixed: %d" % len(sources), result.stdout)
                self.assertIn("Padding: %d" % padding, result.stdout)
                self.assertIn("Verified: the fixed tracks hold the sources' audio", result.stderr)
                after = snapshot(folder)
                for name, content in before.items():
                    self.assertEqual(after[name], content, name)
                self.assertEqual(sorted(after), sorted(list(before) + [os.path.basename(p) for p in outputs]))
                # The sector check passes every fixed track (the last one only when padded).
                checked = outputs if "--no-pad" not in flags else outputs[:-1]
                sbe = run("sbe", *checked)
                self.assertEqual(sbe.returncode, 0, sbe.stdout + sbe.stderr)

    def test_statuses_json_and_the_tracks_it_leaves_alone(self):
        folder = os.path.join(self.data, "lead")
        sources = make_set(folder, [SECTOR * 10, SECTOR * 5, SECTOR * 3 + 400, SECTOR * 2 + 8], 7)
        out = os.path.join(self.data, "out")
        os.mkdir(out)
        result = run("fix", "--json", "-d", out, "--suffix", " (fixed)", *sources)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        document = json.loads(result.stdout)
        classes = [entry["class"] for entry in document["files"]]
        self.assertEqual(classes, ["unchanged", "unchanged", "fixed", "fixed"])
        self.assertEqual([entry["path"] for entry in document["files"]], sources)
        third = document["files"][2]
        self.assertEqual(third["output"], os.path.join(out, "track03 (fixed).wav"))
        self.assertEqual(third["status"], "fixed (shifted by 400 bytes) to 'track03 (fixed).wav'")
        self.assertEqual(third["shift"], 400)
        self.assertEqual(document["summary"]["fixed"], 2)
        self.assertEqual(document["summary"]["unchanged"], 2)
        self.assertEqual(sorted(os.listdir(out)), ["track03 (fixed).wav", "track04 (fixed).wav"])
        self.assertFixed(sources[2:], [os.path.join(out, n) for n in sorted(os.listdir(out))])

    def test_an_aligned_set_and_a_short_set(self):
        aligned = make_set(os.path.join(self.data, "aligned"), [SECTOR * 4, SECTOR * 9, SECTOR * 2], 3)
        result = run("fix", *aligned)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[:3], [path + ": unchanged" for path in aligned])
        self.assertIn("nothing needs fixing", result.stderr)
        self.assertEqual(len(os.listdir(os.path.join(self.data, "aligned"))), 3)

        short = make_set(os.path.join(self.data, "short"), [400, 800, 600], 4)
        result = run("fix", *short)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        outputs = [path[:-4] + "-fixed.wav" for path in short]
        self.assertEqual([len(pcm(path)) for path in outputs], [0, 0, SECTOR])
        self.assertFixed(short, outputs)

    def test_a_folder_is_its_cd_quality_tracks_in_natural_order(self):
        folder = os.path.join(self.data, "natural")
        sources = make_set(folder, [SECTOR * 3 + 4, SECTOR * 2 + 8, SECTOR + 12], 5,
                           names=["t10", "t2", "t1"])
        wave(os.path.join(folder, "x.wav"), bytes(4000), rate=48000)
        result = run("fix", folder)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        order = [sources[2], sources[1], sources[0]]
        self.assertEqual([line.split(": ")[0] for line in result.stdout.splitlines()[:3]], order)
        self.assertFixed(order, [path[:-4] + "-fixed.wav" for path in order])
        self.assertFalse(os.path.exists(os.path.join(folder, "x-fixed.wav")))

    def test_errors_leave_nothing_behind(self):
        folder = os.path.join(self.data, "errors")
        sources = make_set(folder, [SECTOR * 3 + 4, SECTOR * 2 + 8], 6)
        odd = os.path.join(folder, "odd.wav")
        wave(odd, bytes(4000), rate=48000)
        before = snapshot(folder)
        result = run("fix", sources[0], odd, sources[1])
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(odd + ": audio data is not CD-quality", result.stdout)
        self.assertIn(sources[0] + ": skipped (the set could not be fixed)", result.stdout)
        self.assertEqual(snapshot(folder), before)

        with open(sources[1][:-4] + "-fixed.wav", "wb") as file:
            file.write(b"mine")
        before = snapshot(folder)
        result = run("fix", *sources)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(sources[1] + ": error (the file 'track02-fixed.wav' exists already)", result.stdout)
        self.assertEqual(snapshot(folder), before)
        # An empty suffix would give a source's own name.
        result = run("fix", "--suffix", "", *sources)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("would replace a source", result.stdout)
        self.assertEqual(snapshot(folder), before)
        result = run("fix", "--overwrite", *sources)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFixed(sources, [path[:-4] + "-fixed.wav" for path in sources])

        # A damaged FLAC track stops the run before anything shifted is kept.
        damaged = make_set(os.path.join(self.data, "damaged"), [SECTOR * 30 + 4, SECTOR * 9 + 8], 8, flac=True)
        with open(damaged[0], "r+b") as file:
            file.seek(os.path.getsize(damaged[0]) // 2)
            chunk = file.read(64)
            file.seek(-64, os.SEEK_CUR)
            file.write(bytes(b ^ 0x55 for b in chunk))
        before = snapshot(os.path.dirname(damaged[0]))
        result = run("fix", *damaged)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn(damaged[0] + ": error (", result.stdout)
        self.assertIn(damaged[1] + ": skipped (the set could not be fixed)", result.stdout)
        self.assertEqual(snapshot(os.path.dirname(damaged[0])), before)

        for flags in (["-b", "-f"], ["--format", "mp3"], ["-d", os.path.join(self.data, "none")],
                      ["--suffix", "a/b"]):
            with self.subTest(flags=flags):
                self.assertEqual(run("fix", *flags, *sources).returncode, 2)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
