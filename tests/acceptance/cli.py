#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Runs sonoq-cli as a user scripts it, over the generated audio fixtures."""

import json
import signal
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

CLI = None
SHORTEN = None
FIXTURES = os.environ.get("SONOQ_FIXTURES", "")


def run(*args, cli=None):
    return subprocess.run([cli or CLI, *args], capture_output=True, text=True, timeout=120)


CRASHING_SHNTOOL = """#!/bin/bash
ulimit -c 0
real='%s'
args=() files=0
for a in "$@"; do
    if [[ $a == *crash* ]]; then
        if (( files > 0 )); then
            if [[ $1 == len ]]; then "$real" "${args[@]}" | sed '$d'; else "$real" "${args[@]}"; fi
        fi
        kill -SEGV $$
    fi
    [[ -e $a ]] && files=$((files + 1))
    args+=("$a")
done
exec "$real" "$@"
"""


def cli_with_crashing_shntool(folder):
    """A copy of sonoq-cli whose tool folder has a shntool that crashes
    (SIGSEGV) on the first file with "crash" in its name, after the real one
    has done the files before it."""
    tools = os.path.join(os.path.dirname(os.path.realpath(CLI)), "3rdParty")
    os.makedirs(os.path.join(folder, "3rdParty"))
    for name in os.listdir(tools):
        if name != "shntool":
            os.symlink(os.path.join(tools, name), os.path.join(folder, "3rdParty", name))
    script = os.path.join(folder, "3rdParty", "shntool")
    with open(script, "w") as f:
        f.write(CRASHING_SHNTOOL % os.path.join(tools, "shntool"))
    os.chmod(script, 0o755)
    cli = os.path.join(folder, "sonoq-cli")
    try:
        os.link(os.path.realpath(CLI), cli)
    except OSError:
        shutil.copy(CLI, cli)
    return cli


class CliTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.data = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def copy(self, name, target):
        path = os.path.join(self.data, target)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copy(os.path.join(FIXTURES, name), path)
        return path

    def test_folder_is_searched_sorted_and_filtered(self):
        self.copy("good.flac", "a/10.flac")
        self.copy("good.flac", "a/2.flac")
        self.copy("lossless.wv", "a/sub/1.wv")
        self.copy("cd.wav", "a/skip.wav")
        result = run("test", os.path.join(self.data, "a"))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        names = [os.path.relpath(line.split(": ")[0], self.data) for line in lines[:-1]]
        self.assertEqual(names, ["a/2.flac", "a/10.flac", "a/sub/1.wv"])
        self.assertTrue(all(line.endswith(": tested ok (file is decodable without error)") for line in lines[:-1]))
        self.assertEqual(lines[-1], "Total: 3  Processed: 3  Passed: 3  Failed: 0  Errors: 0")

        flat = run("test", "--no-recurse", os.path.join(self.data, "a"))
        self.assertEqual(len(flat.stdout.splitlines()), 3)

    def test_files_checked_at_once_print_in_list_order(self):
        for i, name in enumerate(["good.flac", "flipped.flac", "lossless.wv", "cd.wav", "good.flac", "misaligned.wav"] * 2):
            self.copy(name, "set/%02d-%s" % (i, name))
        folder = os.path.join(self.data, "set")
        for command, lines in (("test", 9), ("sbe", 13)):
            with self.subTest(command):
                serial = run(command, "-j", "1", folder)
                self.assertEqual(run(command, "-j4", folder).stdout, serial.stdout)
                self.assertEqual(run(command, folder).stdout, serial.stdout)
                self.assertEqual(len(serial.stdout.splitlines()), lines)
                self.assertEqual(run(command, "-j", "0", folder).returncode, 2)
                self.assertEqual(run(command, "-j", folder).returncode, 2)

    def test_names_with_a_line_break_are_tested_like_any_other(self):
        files = [self.copy("good.flac", "two\nlines.flac"), self.copy("lossless.wv", "two\nlines.wv")]
        result = run("test", "--json-lines", *files)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        rows = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual([row["status"] for row in rows], ["tested ok (file is decodable without error)"] * 2)
        props = run("props", "--json-lines", files[0])
        self.assertEqual(props.returncode, 0, props.stdout + props.stderr)
        self.assertEqual(json.loads(props.stdout)["class"], "passed")
        summary = run("props", files[0])
        self.assertIn("flac  0.", summary.stdout)
        # The name is printed on one line, escaped as md5sum does.
        row = summary.stdout.splitlines()[1]
        self.assertTrue(row.startswith("\\") and row.endswith("two\\nlines.flac"), summary.stdout)

    def test_damaged_files_fail_with_json_classes(self):
        files = [self.copy(name, name) for name in ("good.flac", "flipped.flac", "wav-named.flac")]
        files.append(os.path.join(self.data, "missing.flac"))
        result = run("test", "--json-lines", *files)
        self.assertEqual(result.returncode, 1)
        rows = {os.path.basename(row["path"]): row for row in map(json.loads, result.stdout.splitlines())}
        self.assertEqual(rows["good.flac"]["class"], "passed")
        self.assertEqual(rows["flipped.flac"]["class"], "failed")
        self.assertEqual(rows["wav-named.flac"]["status"],
                         "file is not a FLAC file (file signature does not match filename extension)")
        self.assertEqual(rows["missing.flac"]["class"], "error")
        self.assertIn("Failed: 2  Errors: 1", result.stderr)

    def test_sbe_sorts_files_by_sector_alignment(self):
        aligned = [self.copy(name, name) for name in ("cd.wav", "good.flac", "lossless.wv")]
        result = run("sbe", *aligned)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(all(line.endswith(": audio data is cut on a sector boundary")
                            for line in result.stdout.splitlines()[:-1]))
        self.assertEqual(result.stdout.splitlines()[-1], "Total: 3  Processed: 3  Passed: 3  Failed: 0  Errors: 0")

        with open(os.path.join(FIXTURES, "misaligned.wav"), "rb") as wav:
            header = wav.read(44)
        self.assertEqual(header[36:40], b"data")
        misalignment = int.from_bytes(header[40:44], "little") % 2352
        self.copy("misaligned.wav", "sub/misaligned.wav")
        self.copy("48k.wav", "sub/48k.wav")
        result = run("sbe", "--json-lines", self.data)
        self.assertEqual(result.returncode, 1)
        rows = {os.path.basename(row["path"]): row for row in map(json.loads, result.stdout.splitlines())}
        self.assertEqual(rows["misaligned.wav"]["status"],
                         "audio data is not cut on a sector boundary (sector misalignment = %d bytes)" % misalignment)
        self.assertEqual(rows["misaligned.wav"]["class"], "failed")
        self.assertEqual(rows["48k.wav"], {"path": os.path.join(self.data, "sub", "48k.wav"),
                                           "status": "audio data is not CD-quality", "class": "error"})
        self.assertIn("Total: 5  Processed: 5  Passed: 3  Failed: 1  Errors: 1", result.stderr)

    def test_props_prints_the_log_and_the_files_without_properties(self):
        for name in ("cd.wav", "misaligned.wav", "good.flac", "lossless.wv", "fake.mkw"):
            self.copy(name, name)
        result = run("props", self.data)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[0][65:], "filename")
        self.assertEqual([line[65:] for line in lines[1:6]],
                         ["cd.wav", "good.flac", "lossless.wv", "misaligned.wav", "(4 files)"])
        self.assertEqual(lines[6:], ["", "", "Files whose properties cannot be determined...", "",
                                     "fake.mkw: task could not be performed "
                                     "(required third party helper program 'mkwcon' is missing)"])

        good = run("props", "--details", os.path.join(self.data, "cd.wav"), os.path.join(self.data, "good.flac"))
        self.assertEqual(good.returncode, 0, good.stdout + good.stderr)
        lines = good.stdout.splitlines()
        self.assertEqual(len(lines), 66)
        self.assertEqual(lines[34], "File name:                    good.flac")

        rows = [json.loads(line) for line in run("props", "--json-lines", self.data).stdout.splitlines()]
        self.assertEqual({os.path.basename(row["path"]): row["class"] for row in rows},
                         {"cd.wav": "passed", "misaligned.wav": "passed", "good.flac": "passed", "lossless.wv": "passed",
                          "fake.mkw": "error"})

    def test_props_names_a_file_the_tool_crashed_on(self):
        for name in ("a.wav", "b-crash.wav", "c.wav"):
            self.copy("cd.wav", os.path.join("audio", name))
        cli = cli_with_crashing_shntool(os.path.join(self.data, "program"))
        audio = os.path.join(self.data, "audio")
        crashed = "b-crash.wav: file is corrupt (external third party module crashed while processing file)"
        result = run("props", audio, cli=cli)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        lines = result.stdout.splitlines()
        self.assertEqual([line[65:] for line in lines[:4]], ["filename", "a.wav", "c.wav", "(1 file)"])
        self.assertEqual(lines[4:], ["", "", "Files whose properties cannot be determined...", "", crashed])

        details = run("props", "--details", audio, cli=cli)
        self.assertEqual(details.returncode, 1, details.stdout + details.stderr)
        self.assertEqual(details.stdout.splitlines()[-1], crashed)

    def test_shorten_and_monkeys_audio_get_real_verdicts(self):
        # Our own shorten and mac decode for shntool; APE files come from the corpus.
        files = [self.copy(name, name) for name in ("good.shn", "truncated.shn", "misaligned.shn")]
        corpus = os.path.join(os.environ.get("SONOQ_CORPUS", ""), "taglib-testdata", "data")
        ape = os.path.join(corpus, "mac-399.ape")
        if os.path.exists(ape):
            files.append(os.path.join(self.data, "good.ape"))
            shutil.copy(ape, files[-1])
            with open(ape, "rb") as f:
                data = bytearray(f.read())
            first_frame = sum(int.from_bytes(data[at:at + 4], "little") for at in (8, 12, 16))
            data[first_frame] ^= 0x10  # the frame's CRC
            files.append(os.path.join(self.data, "crc.ape"))
            with open(files[-1], "wb") as f:
                f.write(data)

        def classes(mode):
            result = run(mode, "--json-lines", *files)
            return {os.path.basename(row["path"]): (row["class"], row["status"])
                    for row in map(json.loads, result.stdout.splitlines())}

        tested = classes("test")
        self.assertEqual(tested["good.shn"], ("passed", "tested ok (file is decodable without error)"))
        self.assertEqual(tested["misaligned.shn"], ("passed", "tested ok (file is decodable without error)"))
        self.assertEqual(tested["truncated.shn"],
                         ("failed", "file is truncated or corrupt (error while transferring data)"))
        sectors = classes("sbe")
        self.assertEqual(sectors["good.shn"], ("passed", "audio data is cut on a sector boundary"))
        self.assertEqual(sectors["misaligned.shn"][0], "failed")
        props = classes("props")
        self.assertEqual(props["good.shn"][0], "passed")
        if os.path.exists(ape):
            self.assertEqual(tested["good.ape"], ("passed", "tested ok (file is decodable without error)"))
            self.assertEqual(tested["crc.ape"],
                             ("failed", "file is truncated or corrupt (error while transferring data)"))
            # 156,556 frames: 148 past whole sectors.
            self.assertEqual(sectors["good.ape"],
                             ("failed", "audio data is not cut on a sector boundary (sector misalignment = 592 bytes)"))
            self.assertEqual(props["good.ape"][0], "passed")

    def test_strip_and_seektable(self):
        self.copy("list.wav", "s/list.wav")
        self.copy("cd.wav", "s/cd.wav")
        self.copy("list.wav", "s/CAPS.WAV")
        shn = self.copy("good.shn", "s/good.shn")
        folder = os.path.join(self.data, "s")
        def contents(name):
            with open(os.path.join(folder, name), "rb") as file:
                return file.read()
        before = {name: contents(name) for name in os.listdir(folder)}

        result = run("strip", "--json-lines", folder)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        verdicts = {os.path.basename(v["path"]): (v["class"], v["status"]) for v in map(json.loads, result.stdout.splitlines())}
        self.assertEqual(verdicts["list.wav"], ("stripped", "successfully stripped to 'list-stripped.wav'"))
        self.assertEqual(verdicts["CAPS.WAV"], ("stripped", "successfully stripped to 'CAPS-stripped.WAV'"))
        self.assertEqual(verdicts["cd.wav"][0], "skipped")
        self.assertEqual(result.stderr.splitlines()[-1], "Total: 4  Processed: 4  Skipped: 2  Stripped: 2  Errors: 0")
        for name, data in before.items():
            self.assertEqual(contents(name), data, name)

        # The copies exist now: without --overwrite each is an error, and nothing is written.
        again = run("strip", os.path.join(folder, "list.wav"))
        self.assertEqual(again.returncode, 1)
        self.assertIn("list.wav: target file 'list-stripped.wav' already exists", again.stdout)

        out = os.path.join(self.data, "out")
        os.makedirs(out)
        chosen = run("strip", "-d", out, "--no-suffix", os.path.join(folder, "list.wav"))
        self.assertEqual(chosen.returncode, 0, chosen.stdout + chosen.stderr)
        self.assertEqual(os.listdir(out), ["list.wav"])
        self.assertEqual(run("strip", "-d", os.path.join(self.data, "gone"), folder).returncode, 2)
        self.assertEqual(run("strip", "--keep-chunks", "--keep-header", folder).returncode, 2)

        first = run("seektable", shn)
        self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
        self.assertIn("good.shn: ", first.stdout)
        second = run("seektable", shn)
        self.assertEqual(second.returncode, 0)
        self.assertIn("good.shn: skipped (", second.stdout)
        self.assertEqual(second.stdout.splitlines()[-1], "Total: 1  Processed: 1  Skipped: 1  Created: 0  Errors: 0")

    def test_seektable_counts_a_link_under_the_table_name_as_found(self):
        shn = self.copy("good.shn", "shn/x.shn")
        subprocess.run([SHORTEN, "-e", shn], check=True, capture_output=True)
        os.makedirs(os.path.join(self.data, "outside"))
        os.symlink("../outside/planted.skt", os.path.join(self.data, "shn/x.skt"))
        trace = os.path.join(self.data, "trace")
        # The leak checker of a sanitizer build cannot run under ptrace.
        env = dict(os.environ, ASAN_OPTIONS=(os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0").lstrip(":"))
        result = subprocess.run(["strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=%file,%desc", CLI, "seektable", shn],
                                capture_output=True, text=True, timeout=120, env=env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.splitlines()[0], shn + ": skipped (separate seek table file found in folder)")
        self.assertEqual(os.listdir(os.path.join(self.data, "outside")), [])
        self.assertEqual(os.readlink(os.path.join(self.data, "shn/x.skt")), "../outside/planted.skt")
        with open(trace) as file:
            touched = [line for line in file if "outside" in line and "readlink" not in line]
        self.assertEqual(touched, [])

    def test_names_with_a_line_break_strip_and_get_tables_and_print_escaped(self):
        canonical = self.copy("cd.wav", "n/back\\slash\nand line.wav")
        table_for = self.copy("good.shn", "n/se\nek.shn")
        subprocess.run([SHORTEN, "-e", table_for], check=True, capture_output=True)
        # md5sum's form of such a name: a backslash before the line, \n and \\ inside.
        md5 = subprocess.run(["md5sum", canonical], capture_output=True, text=True).stdout
        escaped = md5.split("  ", 1)[1].rstrip("\n")
        self.assertTrue(md5.startswith("\\"), md5)

        strip = run("strip", canonical)
        self.assertEqual(strip.returncode, 0, strip.stdout + strip.stderr)
        self.assertEqual(strip.stdout.splitlines()[0],
                         "\\" + escaped + ": skipped (file already has a canonical header and no extra RIFF chunks)")
        self.assertEqual(sorted(os.listdir(os.path.join(self.data, "n"))), ["back\\slash\nand line.wav", "se\nek.shn"])
        # Other control characters are escaped too: none reaches the terminal raw.
        escape = self.copy("cd.wav", "e/esc\x1b[2J\ttab.wav")
        shown = run("strip", escape).stdout.splitlines()[0]
        self.assertEqual(shown, "\\" + escape.replace("\x1b", "\\x1b").replace("\t", "\\t") +
                         ": skipped (file already has a canonical header and no extra RIFF chunks)")

        tables = run("seektable", table_for)
        self.assertEqual(tables.returncode, 0, tables.stdout + tables.stderr)
        self.assertEqual(tables.stdout.splitlines()[0],
                         "\\" + table_for.replace("\n", "\\n") + ": seek table file successfully created")
        with open(os.path.join(self.data, "n/se\nek.skt"), "rb") as file:
            self.assertEqual(file.read(4), b"SEEK")
        rows = [json.loads(line) for line in run("seektable", "--json-lines", table_for).stdout.splitlines()]
        self.assertEqual(rows, [{"path": table_for, "status": "skipped (separate seek table file found in folder)",
                                 "class": "skipped"}])

    def test_spectrogram(self):
        for name in ("cd.wav", "good.flac", "lossless.wv", "truncated.wav", "flipped.flac", "garbage.wav"):
            self.copy(name, "sp/" + name)
        folder = os.path.join(self.data, "sp")
        result = run("spectrogram", "--json-lines", folder)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        verdicts = {os.path.basename(v["path"]): (v["class"], v["status"]) for v in map(json.loads, result.stdout.splitlines())}
        for name in ("cd.wav", "good.flac", "lossless.wv"):
            self.assertEqual(verdicts[name], ("created", "spectrogram created"))
            with open(os.path.join(folder, os.path.splitext(name)[0] + ".png"), "rb") as image:
                header = image.read(24)
            self.assertEqual(header[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual((int.from_bytes(header[16:20], "big"), int.from_bytes(header[20:24], "big")), (944, 613))
        self.assertEqual(verdicts["truncated.wav"], ("error", "file is possibly truncated"))
        self.assertEqual(verdicts["flipped.flac"], ("error", "unknown error"))
        self.assertEqual(verdicts["garbage.wav"][0], "error")
        # Only checked images are written, under their own names.
        self.assertEqual(sorted(n for n in os.listdir(folder) if n.endswith(".png")), ["cd.png", "good.png", "lossless.png"])
        self.assertEqual(result.stderr.splitlines()[-1], "Total: 6  Processed: 6  Created: 3  Errors: 3")

        section = os.path.join(self.data, "section.png")
        one = run("spectrogram", "--section", "0", "-o", section, os.path.join(folder, "cd.wav"))
        self.assertEqual(one.returncode, 0, one.stdout + one.stderr)
        self.assertTrue(os.path.exists(section))
        self.assertEqual(run("spectrogram", "-o", section, folder).returncode, 2)
        self.assertEqual(run("spectrogram", "--out-dir", os.path.join(self.data, "gone"), folder).returncode, 2)
        self.assertEqual(run("spectrogram", "--section", "-1", folder).returncode, 2)

    def test_lossy(self):
        genuine = self.copy("cd.wav", "l/genuine.wav")
        lossy = self.copy("mp3-decoded.wav", "l/mp3-decoded.wav")
        self.copy("flac-named.wav", "l/not-a-wave.wav")
        # A FLAC file of the MP3 decode is checked as it is.
        subprocess.run(["flac", "-s", "-o", os.path.join(self.data, "l", "mp3-decoded.flac"), lossy], check=True)
        report = os.path.join(self.data, "report.txt")
        result = run("lossy", "--json-lines", "-m", "8", "-j", "3", "--report", report, os.path.join(self.data, "l"))
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        rows = [json.loads(line) for line in result.stdout.splitlines()]
        verdicts = {os.path.basename(v["path"]): (v["class"], v["status"]) for v in rows}
        # Files side by side, results in list order.
        self.assertEqual([os.path.basename(v["path"]) for v in rows],
                         ["genuine.wav", "mp3-decoded.flac", "mp3-decoded.wav", "not-a-wave.wav"])
        self.assertEqual(verdicts["genuine.wav"][0], "lossless")
        self.assertTrue(verdicts["genuine.wav"][1].startswith("looks like lossless sourced with probability "))
        self.assertEqual(verdicts["mp3-decoded.wav"][0], "lossy")
        self.assertEqual(verdicts["mp3-decoded.flac"], verdicts["mp3-decoded.wav"])
        self.assertEqual(verdicts["not-a-wave.wav"][0], "error")
        self.assertEqual(result.stderr.splitlines()[-1],
                         "Total: 4  Processed: 4  Lossless: 1  Lossy: 2  Unclassifiable: 0  Errors: 1")
        with open(report, encoding="utf-8") as file:
            lines = file.read().splitlines()
        self.assertTrue(lines[0].startswith("lossycheck: lossy-artifact detector of Sonoquill, version "))
        self.assertEqual(lines[4], "Detect mode (0..40 with 0 = most accurate):  8 (default)")
        self.assertIn("genuine.wav:  " + verdicts["genuine.wav"][1], lines)
        self.assertEqual(lines[-6:], ["Total: 4", "Processed: 4", "Lossless: 1", "Lossy: 2", "Unclassifiable: 0", "Errors: 1"])
        self.assertEqual(run("lossy", genuine).returncode, 0)
        self.assertEqual(run("lossy", lossy).returncode, 1)
        self.assertEqual(run("lossy", "-m", "41", genuine).returncode, 2)

    def test_lossy_truncated_wave_is_an_error(self):
        # cd.wav cut in half: its data chunk claims twice what the file holds.
        genuine = self.copy("cd.wav", "t/whole.wav")
        with open(genuine, "rb") as file:
            whole = file.read()
        cut = os.path.join(self.data, "t", "cut.wav")
        with open(cut, "wb") as file:
            file.write(whole[:len(whole) // 2 + 1])
        result = run("lossy", "--json-lines", cut, genuine)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        rows = {os.path.basename(row["path"]): row for row in map(json.loads, result.stdout.splitlines())}
        self.assertEqual((rows["cut.wav"]["class"], rows["cut.wav"]["status"]),
                         ("error", "file is possibly truncated or corrupt"))
        self.assertEqual(rows["whole.wav"]["class"], "lossless")
        self.assertEqual(result.stderr.splitlines()[-1],
                         "Total: 2  Processed: 2  Lossless: 1  Lossy: 0  Unclassifiable: 0  Errors: 1")

    def test_checksum_create_and_verify(self):
        show = os.path.join(self.data, "Live 1999")
        self.copy("good.flac", "Live 1999/CD1/01.flac")
        self.copy("cd.wav", "Live 1999/CD1/02.wav")
        with open(os.path.join(show, "info.txt"), "w") as file:
            file.write("info\n")
        created = run("checksum", "create", "--json-lines", show)
        self.assertEqual(created.returncode, 0, created.stdout + created.stderr)
        classes = [json.loads(line)["class"] for line in created.stdout.splitlines()]
        self.assertEqual(classes, ["created"] * 3)
        self.assertEqual(created.stderr.splitlines()[-1], "Total: 3  Processed: 3  Created: 3  Errors: 0")
        # The peers accept what we write.
        md5sum = subprocess.run(["md5sum", "-c", "--strict", "Live 1999.md5"], cwd=show, capture_output=True)
        self.assertEqual(md5sum.returncode, 0, md5sum.stdout)
        metaflac = subprocess.run(["metaflac", "--show-md5sum", "CD1/01.flac"], cwd=show, capture_output=True, text=True)
        with open(os.path.join(show, "Live 1999.ffp"), encoding="utf-8") as file:
            self.assertEqual(file.read(), "CD1/01.flac:" + metaflac.stdout)
        # An existing list is replaced only when asked.
        self.assertEqual(run("checksum", "create", "--md5", show).returncode, 1)
        self.assertEqual(run("checksum", "create", "--md5", "--crlf", "--overwrite", show).returncode, 0)

        verified = run("checksum", "verify", os.path.join(show, "Live 1999.md5"), os.path.join(show, "Live 1999.ffp"))
        self.assertEqual(verified.returncode, 0, verified.stdout + verified.stderr)
        self.assertEqual(verified.stdout.splitlines()[-1],
                         "Total: 2  Processed: 2  Passed: 2  Failed: 0  Missing: 0  Errors: 0")
        os.remove(os.path.join(show, "CD1/02.wav"))
        broken = run("checksum", "verify", os.path.join(show, "Live 1999.md5"))
        self.assertEqual(broken.returncode, 1)
        self.assertIn(os.path.join(show, "CD1/02.wav") + ": file is missing", broken.stdout.splitlines())
        self.assertIn("Passed: 0  Failed: 0  Missing: 1  Errors: 0", broken.stdout.splitlines()[-1])
        # In JSON the files name their list; the summary counts the lists, and a
        # file the list lacks is not one of its errors.
        with open(os.path.join(show, "extra.txt"), "w") as file:
            file.write("extra\n")
        document = json.loads(run("checksum", "verify", "--json", os.path.join(show, "Live 1999.ffp")).stdout)
        lists = [f for f in document["files"] if "list" not in f]
        self.assertEqual([f["class"] for f in lists], ["passed"])
        self.assertEqual(document["summary"]["passed"], 1)
        self.assertTrue(all(f["list"] == os.path.join(show, "Live 1999.ffp")
                            for f in document["files"] if "list" in f))
        md5 = json.loads(run("checksum", "verify", "--json", os.path.join(show, "Live 1999.md5")).stdout)
        self.assertIn("unlisted", [f["class"] for f in md5["files"]])
        self.assertEqual(run("checksum", "verify").returncode, 2)
        self.assertEqual(run("checksum", "frobnicate", show).returncode, 2)
        self.assertEqual(run("checksum", "create", "--decode", show).returncode, 2)

    def test_help_version_and_one_json_document(self):
        top = run("--help")
        self.assertEqual(top.returncode, 0)
        commands = [line.split()[1:3] for line in top.stdout.splitlines() if line.startswith("sonoq-cli ")]
        names = [" ".join(words[:2]) if words[0] in ("torrent", "checksum") else words[0] for words in commands]
        for name in ("test", "props", "sbe", "strip", "seektable", "spectrogram", "lossy", "torrent create",
                     "torrent show", "torrent check", "checksum verify", "checksum create"):
            with self.subTest(command=name):
                self.assertIn(name, names)
                own = run(*name.split(), "--help")
                self.assertEqual(own.returncode, 0, own.stderr)
                self.assertTrue(own.stdout.startswith("sonoq-cli " + name + " "), own.stdout)
                # Every option of the command is in its help and in the whole help.
                usage = own.stdout.splitlines()[0]
                for option in [word.strip("[]") for word in usage.split() if word.startswith("[-")]:
                    self.assertIn("    " + option, own.stdout)
                    self.assertIn(usage, top.stdout)
        self.assertIn("--json", run("props", "--help").stdout)
        self.assertIn("--piece-size SIZE", run("torrent", "create", "--help").stdout)
        version = run("--version")
        self.assertEqual(version.returncode, 0)
        self.assertRegex(version.stdout, r"^Version \d+\.\d+\.\d+ .*\(Build \d+\)\n$")
        self.assertEqual(run("test", "--jobs", "x").returncode, 2)
        self.assertEqual(run("torrent", "frobnicate").returncode, 2)

        good = self.copy("good.flac", "j/good.flac")
        self.copy("badmd5.flac", "j/bad.flac")
        self.copy("cd.wav", "j/cd.wav")
        result = run("test", "--json", os.path.join(self.data, "j"))
        self.assertEqual(result.returncode, 1)
        document = json.loads(result.stdout)
        self.assertEqual([os.path.basename(f["path"]) for f in document["files"]], ["bad.flac", "good.flac"])
        self.assertEqual(document["summary"], {"total": 2, "processed": 2, "passed": 1, "failed": 1, "errors": 0})
        # The WAVE file is not the test's kind: said, not silently skipped.
        self.assertIn("1 of the folders' files is left out as not of this command's kind", result.stderr)
        self.assertEqual(run("test", good).returncode, 0)
        # Nothing to check is still one document a reader can parse.
        empty = os.path.join(self.data, "empty")
        os.makedirs(empty)
        nothing = run("test", "--json", empty)
        self.assertEqual(nothing.returncode, 1)
        self.assertEqual(json.loads(nothing.stdout), {"files": [], "summary": {}})

    def test_props_json_carries_the_properties(self):
        flac = self.copy("good.flac", "p/good.flac")
        self.copy("garbage.wav", "p/garbage.wav")
        result = run("props", "--json", os.path.join(self.data, "p"))
        self.assertEqual(result.returncode, 1)
        document = json.loads(result.stdout)
        files = {os.path.basename(f["path"]): f for f in document["files"]}
        self.assertEqual(files["garbage.wav"]["class"], "error")
        good = files["good.flac"]["properties"]
        self.assertEqual((good["Samples/sec"], good["Bits/sample"], good["Channels"]), (44100, 16, 2))
        self.assertEqual(good["Samples"], good["Data size"] / 4)
        self.assertEqual(good["Length"], "0:02.00")
        self.assertIs(good["WAVE properties/Non-canonical header"], False)
        self.assertEqual(document["summary"], {"total": 2, "processed": 2, "properties": 1, "errors": 1})
        self.assertEqual(flac, files["good.flac"]["path"])

    def test_a_signal_ends_every_command_with_the_shells_status(self):
        folder = os.path.join(self.data, "sig")
        for i in range(40):
            self.copy("long.flac", "sig/%02d.flac" % i)
        for signum, status in ((signal.SIGINT, 130), (signal.SIGTERM, 143)):
            with self.subTest(signal=signum):
                out = open(os.path.join(self.data, "out.txt"), "w+")
                process = subprocess.Popen([CLI, "test", "-j", "1", folder], stdout=out, stderr=subprocess.PIPE,
                                           text=True)
                deadline = time.monotonic() + 60
                while os.path.getsize(out.name) == 0 and time.monotonic() < deadline:
                    time.sleep(0.05)
                process.send_signal(signum)
                process.wait(timeout=60)
                self.assertEqual(process.returncode, status)
                out.seek(0)
                printed = out.read()
                out.close()
                self.assertIn("00.flac: ", printed)

    def test_bad_usage(self):
        self.assertEqual(run().returncode, 2)
        self.assertEqual(run("test").returncode, 2)
        self.assertEqual(run("frobnicate", "x").returncode, 2)
        self.assertEqual(run("test", "--bogus", "x").returncode, 2)

    def test_nothing_to_check_is_not_success(self):
        empty = os.path.join(self.data, "no-audio")
        os.makedirs(empty, exist_ok=True)
        for command in ("test", "sbe", "props", "strip", "seektable", "spectrogram", "lossy"):
            for path in (empty, os.path.join(self.data, "missing-folder")):
                with self.subTest(command=command, path=path):
                    result = run(command, path)
                    self.assertEqual(result.returncode, 1)
                    self.assertIn("sonoq-cli: no supported audio files found", result.stderr)

    def test_torrent_create_and_show(self):
        def pieces(path):
            with open(path, "rb") as f:
                data = f.read()
            start = data.index(b"6:pieces") + 8
            colon = data.index(b":", start)
            return data[colon + 1:colon + 1 + int(data[start:colon])]

        source = os.path.join(self.data, "album")
        # Names whose order is the same for every tool: root file first, then folders.
        for name, size in (("a.flac", 300001), ("b/c.flac", 65536), ("b/d.flac", 0), ("e/f.flac", 77777)):
            path = os.path.join(source, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(os.urandom(size))
        with open(os.path.join(source, ".hidden.flac"), "wb") as f:
            f.write(b"x")
        out = os.path.join(self.data, "album.torrent")
        created = run("torrent", "create", source, "--piece-size", "32K", "--tracker", "http://t/announce",
                      "--private", "--comment", "hi")
        self.assertEqual(created.returncode, 0, created.stdout + created.stderr)
        self.assertEqual(created.stdout.splitlines()[-1], "No errors occurred.")
        self.assertTrue(os.path.isfile(out))

        shown = run("torrent", "show", out, "--details")
        self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
        lines = shown.stdout.splitlines()
        # The summary as the "Check torrent" page shows it...
        self.assertIn("Name: album", lines)
        self.assertIn("Private: yes", lines)
        self.assertIn("Total size: 432.92 KB  (443,314 bytes)", lines)
        self.assertIn("Piece length: 32 KB", lines)
        self.assertIn("Pieces: 14", lines)
        self.assertIn("Files: 4", lines)
        self.assertIn("Comment: hi", lines)
        self.assertRegex(shown.stdout, r"(?m)^Info hash: [0-9a-f]{40}$")
        # ...then the decoded tree, sorted keys, two blanks per level.
        tree = lines[next(i for i, line in enumerate(lines) if line.startswith("{root} ")):]
        self.assertRegex(tree[0], r"^\{root\} \{\d+\}$")
        self.assertIn('  comment (2) = "hi"', tree)
        self.assertIn("    files [4]", tree)
        self.assertIn("    piece length = 32768", tree)
        self.assertIn("    private = 1", tree)
        self.assertEqual([int(l.split(" = ")[1]) for l in tree if l.startswith("        length = ")],
                         [300001, 65536, 0, 77777])
        self.assertEqual([l.strip() for l in tree if l.startswith("           (")],
                         ['(6) = "a.flac"', '(1) = "b"', '(6) = "c.flac"', '(1) = "b"', '(6) = "d.flac"',
                          '(1) = "e"', '(6) = "f.flac"'])
        self.assertNotIn("_info", shown.stdout)
        keys = [l.strip().split(" ")[0] for l in tree if l.startswith("  ") and not l.startswith("   ")]
        self.assertEqual(keys, sorted(keys))

        if shutil.which("mktorrent"):
            os.remove(os.path.join(source, ".hidden.flac"))  # mktorrent takes hidden files
            theirs = os.path.join(self.data, "m.torrent")
            subprocess.run(["mktorrent", "-l", "15", "-o", theirs, source], capture_output=True, check=True)
            self.assertEqual(pieces(out), pieces(theirs))

        # Without --private or --no-private the create page's preset decides, and the output says so.
        config_home = os.path.join(self.data, "config")
        env = dict(os.environ, XDG_CONFIG_HOME=config_home)
        preset_cases = [
            ([], None, "yes", "the create page's preset PrivateTorrent"),
            ([], "0", "no", "the create page's preset PrivateTorrent"),
            (["--private"], "0", "yes", "--private"),
            (["--no-private"], None, "no", "--no-private"),
            (["--tracker", "udp://u/announce"], "1", "no", "the create page's preset for an announce list"),
        ]
        for extra, preset, private, why in preset_cases:
            with self.subTest(extra=extra, preset=preset):
                shutil.rmtree(config_home, ignore_errors=True)
                if preset is not None:
                    os.makedirs(os.path.join(config_home, "SNQ3"))
                    with open(os.path.join(config_home, "SNQ3", "sonoq.ini"), "w") as f:
                        f.write(f"[CreateTorrent]\r\nPrivateTorrent={preset}\r\n")
                made = os.path.join(self.data, "preset.torrent")
                result = subprocess.run([CLI, "torrent", "create", source, "-o", made, "--tracker",
                                         "https://t/announce", *extra], capture_output=True, text=True,
                                        timeout=120, env=env)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertIn(f"Private torrent: {private} ({why})", result.stdout.splitlines())
                self.assertIn(f"Private: {private}", run("torrent", "show", made).stdout.splitlines())
                # The command line only reads the configuration.
                self.assertEqual(os.path.exists(config_home), preset is not None)
        both = run("torrent", "create", source, "--private", "--no-private")
        self.assertEqual(both.returncode, 2)
        self.assertIn("--private and --no-private exclude each other", both.stderr)

        failed = run("torrent", "create", os.path.join(self.data, "missing"))
        self.assertEqual(failed.returncode, 1)
        self.assertEqual(failed.stdout.splitlines()[-1], "Creating torrent file was terminated.")
        self.assertEqual(run("torrent", "create", source, "--piece-size", "3K").returncode, 2)
        self.assertEqual(run("torrent", "show").returncode, 2)
        self.assertEqual(run("torrent", "show", os.path.join(source, "a.flac")).returncode, 1)

    @unittest.skipUnless(shutil.which("mktorrent"), "mktorrent is not installed")
    def test_torrent_check(self):
        source = os.path.join(self.data, "album")
        for name, size in (("a.flac", 300001), ("b/c.flac", 65536), ("b/d.flac", 0)):
            path = os.path.join(source, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(os.urandom(size))
        torrent = os.path.join(self.data, "m.torrent")
        subprocess.run(["mktorrent", "-l", "15", "-o", torrent, source], capture_output=True, check=True)

        good = run("torrent", "check", torrent, source, "--out-of-position")
        self.assertEqual(good.returncode, 0, good.stdout + good.stderr)
        lines = good.stdout.splitlines()
        self.assertIn("Hashing local file 'a.flac'... file matches completely "
                      "(10/10 matching pieces, all matching pieces in position).", lines)
        self.assertIn("Overall 100.0% of the pieces match. 100.0% of the matching pieces are in position.", lines)
        self.assertEqual(lines[-1], "No errors occurred.")

        with open(os.path.join(source, "a.flac"), "r+b") as f:
            f.seek(70000)  # piece 2 of 32 KiB pieces
            byte = f.read(1)
            f.seek(70000)
            f.write(bytes([byte[0] ^ 1]))
        bad = run("torrent", "check", torrent, source)
        self.assertEqual(bad.returncode, 1, bad.stdout + bad.stderr)
        lines = bad.stdout.splitlines()
        self.assertIn("Hashing local file 'a.flac'... file matches only partially (9/10 matching pieces).", lines)
        self.assertIn("Hashing local file 'b/c.flac'... file matches completely (3/3 matching pieces).", lines)
        self.assertEqual(lines[-1], "There were errors.")
        self.assertEqual(run("torrent", "check", torrent).returncode, 2)


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    SHORTEN = os.path.join(os.path.dirname(CLI), "3rdParty", "shorten")
    unittest.main()
