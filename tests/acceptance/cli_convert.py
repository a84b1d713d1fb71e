#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""sonoq-cli convert as a user runs it on a show: the samples survive (ffmpeg's
decodes), md5sum and metaflac agree with the written lists, nothing is
replaced unless asked, a full disk leaves nothing, bad usage exits 2."""

import hashlib
import json
import os
import resource
import signal
import subprocess
import sys
import tempfile
import unittest

CLI = None


def run(*args, size_limit=None):
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))

    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120,
                          preexec_fn=limit if size_limit is not None else None)


def check(*args, cwd=None):
    return subprocess.run(list(args), capture_output=True, check=True, cwd=cwd).stdout


def samples(path):
    return hashlib.md5(check("ffmpeg", "-v", "error", "-i", path, "-f", "s32le", "-")).hexdigest()


def digest(path):
    with open(path, "rb") as file:
        return hashlib.md5(file.read()).hexdigest()


def tree(folder):
    return sorted(os.path.relpath(os.path.join(root, name), folder)
                  for root, _, names in os.walk(folder) for name in names)


class CliConvertTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.show = os.path.join(cls.tmp.name, "Show")
        tools = os.path.join(os.path.dirname(CLI), "3rdParty")
        for cd in ("CD1", "CD2"):
            os.makedirs(os.path.join(cls.show, cd))
        wave = os.path.join(cls.tmp.name, "a.wav")
        check("sox", "-n", "-r", "44100", "-b", "16", "-c", "2", wave, "synth", "3", "pinknoise", "vol", "0.3")
        check(os.path.join(tools, "shorten"), wave, os.path.join(cls.show, "CD1", "t01.shn"))
        check("wavpack", "-q", "-w", "Title=Two", wave, "-o", os.path.join(cls.show, "CD1", "t02.wv"))
        six = os.path.join(cls.tmp.name, "six.wav")
        check("sox", "-n", "-r", "48000", "-b", "24", "-c", "6", six, "synth", "2", "sine", "300")
        check("flac", "-s", "-T", "TITLE=Six", six, "-o", os.path.join(cls.show, "CD2", "t03.flac"))
        with open(os.path.join(cls.show, "CD1", "notes.txt"), "w") as file:
            file.write("lineage\n")
        with open(os.path.join(cls.show, "CD1", "CD1.md5"), "w") as file:
            file.write("00000000000000000000000000000000  t01.shn\n")
        cls.sources = {name: digest(os.path.join(cls.show, name)) for name in tree(cls.show)}

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def setUp(self):
        self.out = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.out.cleanup()
        self.assertEqual({name: digest(os.path.join(self.show, name)) for name in tree(self.show)}, self.sources)

    def test_a_show_to_flac_with_lists_that_verify(self):
        result = run("convert", "--copy-other", "-d", self.out.name, self.show)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("Converted: 3  Skipped: 0  Errors: 0", result.stdout)
        self.assertEqual(tree(self.out.name), ["CD1/CD1.ffp", "CD1/CD1.md5", "CD1/notes.txt", "CD1/t01.flac",
                                               "CD1/t02.flac", "CD2/CD2.ffp", "CD2/CD2.md5", "CD2/t03.flac"])
        for source, target in (("CD1/t01.shn", "CD1/t01.flac"), ("CD1/t02.wv", "CD1/t02.flac"),
                               ("CD2/t03.flac", "CD2/t03.flac")):
            self.assertEqual(samples(os.path.join(self.out.name, target)), samples(os.path.join(self.show, source)))
        for cd in ("CD1", "CD2"):
            folder = os.path.join(self.out.name, cd)
            check("md5sum", "-c", cd + ".md5", cwd=folder)
            with open(os.path.join(folder, cd + ".ffp")) as file:
                for line in file.read().splitlines():
                    name, fingerprint = line.split(":")
                    self.assertEqual(check("metaflac", "--show-md5sum", os.path.join(folder, name)).decode().strip(),
                                     fingerprint)
        tags = check("metaflac", "--export-tags-to=-", os.path.join(self.out.name, "CD2", "t03.flac")).decode()
        self.assertIn("TITLE=Six", tags)
        self.assertIn("WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x003F", tags)
        self.assertIn("TITLE=Two", check("metaflac", "--export-tags-to=-",
                                         os.path.join(self.out.name, "CD1", "t02.flac")).decode())
        streaminfo = check("metaflac", "--show-sample-rate", "--show-channels", "--show-bps",
                           os.path.join(self.out.name, "CD2", "t03.flac")).decode().split()
        self.assertEqual(streaminfo, ["48000", "6", "24"])

        # Again: nothing is replaced, and that is not a success; --overwrite replaces.
        before = {name: digest(os.path.join(self.out.name, name)) for name in tree(self.out.name)}
        again = run("convert", "--json", "-d", self.out.name, self.show)
        self.assertEqual(again.returncode, 1)
        document = json.loads(again.stdout)
        classes = sorted(row["class"] for row in document["files"])
        self.assertEqual(classes, ["skipped"] * 3, again.stdout)
        self.assertEqual({name: digest(os.path.join(self.out.name, name)) for name in tree(self.out.name)}, before)
        # A file converted again joins the kept ones in the new lists of its folder.
        for name in ("CD1/t01.flac", "CD1/CD1.md5", "CD1/CD1.ffp"):
            os.remove(os.path.join(self.out.name, name))
        refill = run("convert", "-d", self.out.name, self.show)
        self.assertEqual(refill.returncode, 1)
        self.assertIn("Converted: 1  Skipped: 2  Errors: 0", refill.stdout)
        with open(os.path.join(self.out.name, "CD1", "CD1.md5")) as file:
            self.assertEqual([line.split()[1] for line in file.read().splitlines()], ["t01.flac", "t02.flac"])
        check("md5sum", "-c", "CD1.md5", cwd=os.path.join(self.out.name, "CD1"))
        forced = run("convert", "--overwrite", "--no-checksums", "-j", "2", "-d", self.out.name, self.show)
        self.assertEqual(forced.returncode, 0, forced.stdout + forced.stderr)

    def test_wave_output_keeps_the_layout(self):
        result = run("convert", "--to", "wav", "--no-checksums", "-d", self.out.name,
                     os.path.join(self.show, "CD2", "t03.flac"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        target = os.path.join(self.out.name, "t03.wav")
        self.assertEqual(tree(self.out.name), ["t03.wav"])
        self.assertEqual(samples(target), samples(os.path.join(self.show, "CD2", "t03.flac")))
        probe = check("ffprobe", "-v", "error", "-show_entries", "stream=channels,sample_rate,channel_layout,"
                      "bits_per_sample", "-of", "compact", target).decode()
        self.assertIn("channels=6", probe)
        self.assertIn("channel_layout=5.1", probe)
        self.assertIn("bits_per_sample=24", probe)

    def test_a_full_disk_leaves_nothing(self):
        result = run("convert", "--no-checksums", "-d", self.out.name, os.path.join(self.show, "CD1", "t01.shn"),
                     size_limit=200000)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertIn("Errors: 1", result.stdout)
        self.assertEqual(tree(self.out.name), [])

    def test_bad_usage(self):
        for args in ([self.show], ["--level", "9", "-d", self.out.name, self.show],
                     ["--to", "mp3", "-d", self.out.name, self.show],
                     ["-d", os.path.join(self.out.name, "missing"), self.show]):
            result = run("convert", *args)
            self.assertEqual(result.returncode, 2, args)
        self.assertEqual(tree(self.out.name), [])


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
