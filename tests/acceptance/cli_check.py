#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""sonoq-cli check on downloaded shows built from the fixtures: the verdict,
each problem by name, the exit status, the report and the JSON lines."""

import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CLI = None
FIXTURES = os.environ.get("SONOQ_FIXTURES", "")


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120)


def md5_of(path):
    with open(path, "rb") as file:
        return hashlib.md5(file.read()).hexdigest()


class CheckShowsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def show(self, name, tracks, lists=("md5", "ffp"), subfolder=""):
        """A show folder of copies of the fixtures; its lists made by sonoq-cli
        checksum create before anything is damaged."""
        folder = os.path.join(self.tmp, name)
        os.makedirs(os.path.join(folder, subfolder), exist_ok=True)
        for index, fixture in enumerate(tracks, 1):
            shutil.copy(os.path.join(FIXTURES, fixture), os.path.join(folder, subfolder, "t%02d.flac" % index))
        if lists:
            flags = ["--" + kind for kind in lists]
            result = run("checksum", "create", *flags, folder)
            self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        return folder

    def check(self, *args):
        result = run("check", *args)
        return result.returncode, result.stdout, result.stderr

    def test_verdicts_name_each_problem(self):
        cases = [
            # name, change after the lists were made, exit status, verdict, words in the problems
            ("intact", None, 0, "intact", []),
            ("flipped", ("copy", "flipped.flac", "t02.flac"), 1, "damaged",
             ["t02.flac: checksum does not match", "t02.flac: file is truncated or corrupt"]),
            ("truncated", ("copy", "truncated.flac", "t03.flac"), 1, "damaged", ["t03.flac: checksum does not match"]),
            ("missing", ("remove", "t02.flac"), 1, "incomplete", ["t02.flac: file is missing"]),
            ("extra", ("add", "notes.txt"), 0, "intact", []),
        ]
        for name, change, status, verdict, problems in cases:
            with self.subTest(name):
                folder = self.show(name, ["good.flac"] * 3)
                if change and change[0] == "copy":
                    shutil.copy(os.path.join(FIXTURES, change[1]), os.path.join(folder, change[2]))
                elif change and change[0] == "remove":
                    os.remove(os.path.join(folder, change[1]))
                elif change:
                    with open(os.path.join(folder, change[1]), "w") as file:
                        file.write("taped by a friend\n")
                code, out, err = self.check(folder)
                self.assertEqual(code, status, out + err)
                self.assertTrue(out.startswith("%s: %s\n" % (folder, verdict)), out)
                for words in problems:
                    self.assertIn("  problem: " + words, out)
                if name == "extra":
                    self.assertIn("  warning: notes.txt: not listed in any checksum file", out)
                self.assertIn("Total: 1", out)

    def test_show_without_checksum_files_is_unverified(self):
        folder = self.show("bare", ["good.flac"] * 2, lists=())
        code, out, _ = self.check(folder)
        self.assertEqual(code, 3, out)
        self.assertIn(": unverified\n", out)
        # A decode failure still makes it damaged.
        shutil.copy(os.path.join(FIXTURES, "flipped.flac"), os.path.join(folder, "t02.flac"))
        code, out, _ = self.check(folder)
        self.assertEqual(code, 1, out)
        self.assertIn(": damaged\n", out)

    def test_windows_list_over_cd1_cd2(self):
        folder = os.path.join(self.tmp, "Live 1999")
        lines = []
        for disc in ("CD1", "CD2"):
            os.makedirs(os.path.join(folder, disc))
            for track in ("01", "02"):
                path = os.path.join(folder, disc, track + ".flac")
                shutil.copy(os.path.join(FIXTURES, "good.flac"), path)
                # Letter case as a Windows tool may write it.
                lines.append("%s *%s\\%s.FLAC\r\n" % (md5_of(path), disc, track))
        with open(os.path.join(folder, "Live 1999.md5"), "w", newline="") as file:
            file.writelines(lines)
        code, out, err = self.check(folder)
        self.assertEqual(code, 0, out + err)
        self.assertIn("Live 1999: intact\n", out)
        self.assertNotIn("problem", out)

    def test_st5_only(self):
        folder = self.show("st5", ["good.flac"] * 2, lists=("st5",))
        code, out, _ = self.check(folder)
        self.assertEqual(code, 0, out)
        self.assertIn(": intact\n", out)

    def test_misaligned_track_is_a_warning_except_the_last(self):
        middle = self.show("middle", ["good.flac", "misaligned.flac", "good.flac"])
        last = self.show("last", ["good.flac", "good.flac", "misaligned.flac"])
        code, out, _ = self.check(middle, last)
        self.assertEqual(code, 0, out)
        self.assertIn("  warning: t02.flac: audio data is not cut on a sector boundary", out)
        self.assertNotIn("t03.flac", out)
        code, out, _ = self.check("--no-sbe", middle)
        self.assertEqual(code, 0, out)
        self.assertNotIn("sector boundary", out)

    def test_exit_status_is_the_worst_show(self):
        intact = self.show("a", ["good.flac"])
        bare = self.show("b", ["good.flac"], lists=())
        broken = self.show("c", ["good.flac"])
        shutil.copy(os.path.join(FIXTURES, "flipped.flac"), os.path.join(broken, "t01.flac"))
        self.assertEqual(self.check(intact, bare)[0], 3)
        self.assertEqual(self.check(bare, broken, intact)[0], 1)
        for args in ([], ["--bogus", intact], [os.path.join(self.tmp, "nowhere")], ["--report"],
                     ["-j", "0", intact], ["--torrent", intact, intact, bare]):
            with self.subTest(args):
                code, _, err = self.check(*args)
                self.assertEqual(code, 2, err)

    def test_report_and_json(self):
        intact = self.show("Good Show", ["good.flac"] * 2)
        broken = self.show("Bad Show", ["good.flac"] * 2)
        shutil.copy(os.path.join(FIXTURES, "flipped.flac"), os.path.join(broken, "t02.flac"))
        report = os.path.join(self.tmp, "report.txt")
        code, out, err = self.check("--json", "--report", report, intact, broken)
        self.assertEqual(code, 1, out + err)
        document = json.loads(out)
        self.assertEqual(document["summary"],
                         {"total": 2, "intact": 1, "damaged": 1, "incomplete": 0, "unverified": 0})
        shows = document["files"]
        self.assertEqual([show["verdict"] for show in shows], ["intact", "damaged"])
        self.assertEqual(shows[0]["audio_files"], 2)
        self.assertEqual(shows[0]["formats"], ["FLAC"])
        self.assertEqual(shows[0]["sample_formats"], ["44100 Hz, 16 bit"])
        self.assertAlmostEqual(shows[0]["seconds"], 4.0, places=2)
        self.assertTrue(any(p.startswith("t02.flac: checksum does not match") for p in shows[1]["problems"]))
        with open(report, "rb") as file:
            text = file.read().decode("utf-8")
        self.assertIn("Good Show\r\n  Verdict: intact\r\n  Checksum files:\r\n"
                      "    Good Show.ffp: all 2 files match\r\n    Good Show.md5: all 2 files match\r\n"
                      "  Audio: 2 files, 0:04, FLAC, 44100 Hz, 16 bit\r\n", text)
        self.assertIn("Bad Show\r\n  Verdict: damaged\r\n", text)
        self.assertIn("  Problems:\r\n    t02.flac: checksum does not match (Bad Show.md5)\r\n", text)
        self.assertTrue(text.endswith("Total: 2  Intact: 1  Damaged: 1  Incomplete: 0  Unverified: 0\r\n"))

    def test_checksum_verify_takes_folders(self):
        folder = self.show("v", ["good.flac"] * 2, subfolder="CD1")
        result = run("checksum", "verify", folder)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("v.ffp: all 2 files match", result.stdout)
        self.assertIn("v.md5: all 2 files match", result.stdout)
        self.assertIn("Total: 2", result.stdout)
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty)
        result = run("checksum", "verify", empty)
        self.assertEqual(result.returncode, 1)
        self.assertIn("no checksum files found", result.stderr)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
