#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""sonoq-cli on a disk that runs full and in folders with links that lead out:
nothing reported as written that is not there whole, nothing touched outside."""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

CLI = None
FIXTURES = os.environ.get("SONOQ_FIXTURES", "")


def run(*args, size_limit=None, cwd=None):
    def limit():
        # Past the limit a write is cut short and the next fails with EFBIG,
        # as on a full disk; the signal that would end the process is ignored.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size_limit, size_limit))

    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120, cwd=cwd,
                          preexec_fn=limit if size_limit is not None else None)


def read(path):
    with open(path, "rb") as file:
        return file.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w") as file:
        file.write(data)


class CliSafetyTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.data = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def leftovers(self, folder):
        return [name for name in os.listdir(folder) if name.startswith(".snq")]

    def test_a_short_last_write_is_a_failure_and_keeps_the_old_file(self):
        album = os.path.join(self.data, "alb")
        for i in range(600):
            write(os.path.join(album, "f%03d.txt" % i), "file %d\n" % i)
        self.assertEqual(run("checksum", "create", "--md5", album).returncode, 0)
        old_list = read(os.path.join(album, "alb.md5"))
        for i in range(600):
            write(os.path.join(album, "f%03d.txt" % i), "changed %d\n" % i)
        # The new list is as long as the old one: the limit cuts it off.
        limit = len(old_list) - 100
        cut = run("checksum", "create", "--md5", "--overwrite", album, size_limit=limit)
        self.assertEqual(cut.returncode, 1, cut.stdout + cut.stderr)
        self.assertNotIn("Wrote", cut.stdout + cut.stderr)
        self.assertIn("sonoq-cli: writing failed: alb.md5: File too large", cut.stderr)
        self.assertIn("Created: 0  Errors: 600", cut.stdout)
        self.assertEqual(read(os.path.join(album, "alb.md5")), old_list)
        self.assertEqual(self.leftovers(album), [])

        source = os.path.join(self.data, "src")
        write(os.path.join(source, "a.flac"), os.urandom(300000))
        write(os.path.join(source, "b.flac"), os.urandom(300000))
        torrent = os.path.join(self.data, "src.torrent")
        self.assertEqual(run("torrent", "create", source, "--piece-size", "16K").returncode, 0)
        old_torrent = read(torrent)
        cut = run("torrent", "create", source, "--piece-size", "32K", "-o", torrent, size_limit=400)
        self.assertNotEqual(cut.returncode, 0, cut.stdout + cut.stderr)
        self.assertNotIn("Torrent file successfully created and saved.", cut.stdout)
        self.assertIn("file too large.", cut.stdout.splitlines())
        self.assertEqual(read(torrent), old_torrent)
        self.assertEqual(self.leftovers(self.data), [])

        shutil.copy(os.path.join(FIXTURES, "cd.wav"), os.path.join(self.data, "cd.wav"))
        report = os.path.join(self.data, "report.txt")
        cut = run("lossy", "--report", report, os.path.join(self.data, "cd.wav"), size_limit=100)
        self.assertEqual(cut.returncode, 1, cut.stdout + cut.stderr)
        self.assertIn(report + ": File too large", cut.stderr)
        self.assertFalse(os.path.exists(report))

    def test_checksum_create_reads_and_writes_only_beneath_the_folder(self):
        album = os.path.join(self.data, "alb")
        outside = os.path.join(self.data, "outside")
        write(os.path.join(album, "a.txt"), "a\n")
        write(os.path.join(outside, "secret.txt"), "secret\n")
        write(os.path.join(outside, "victim.txt"), "victim\n")
        os.symlink("../outside/secret.txt", os.path.join(album, "secretlink"))
        os.symlink("/etc/hostname", os.path.join(album, "hostlink"))
        os.symlink("../outside/planted.sha256", os.path.join(album, "alb.sha256"))
        os.mkdir(os.path.join(album, "inner"))
        os.symlink("../a.txt", os.path.join(album, "inner", "inside-link.txt"))

        # A dangling link under the list's name counts as an existing list.
        refused = run("checksum", "create", "--sha256", album)
        self.assertEqual(refused.returncode, 1, refused.stdout + refused.stderr)
        self.assertIn("exists (--overwrite replaces it)", refused.stderr)
        self.assertNotIn("Wrote", refused.stdout)
        self.assertFalse(os.path.lexists(os.path.join(outside, "planted.sha256")))
        # With --overwrite the link is refused, not written through.
        refused = run("checksum", "create", "--sha256", "--overwrite", album)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("a symbolic link has that name", refused.stdout + refused.stderr)
        self.assertFalse(os.path.lexists(os.path.join(outside, "planted.sha256")))
        os.remove(os.path.join(album, "alb.sha256"))

        os.symlink("../outside/victim.txt", os.path.join(album, "alb.md5"))
        refused = run("checksum", "create", "--md5", "--overwrite", album)
        self.assertEqual(refused.returncode, 1)
        self.assertEqual(read(os.path.join(outside, "victim.txt")), b"victim\n")
        os.remove(os.path.join(album, "alb.md5"))

        created = run("checksum", "create", "--md5", album)
        self.assertEqual(created.returncode, 0, created.stdout + created.stderr)
        for name in ("secretlink", "hostlink"):
            self.assertIn("sonoq-cli: %s: left out (the symbolic link leads outside the folder)"
                          % os.path.join(album, name), created.stderr)
        listed = read(os.path.join(album, "alb.md5")).decode()
        self.assertIn("  a.txt\n", listed)
        self.assertIn("  inner/inside-link.txt\n", listed)
        self.assertNotIn("secret", listed)
        self.assertNotIn("hostlink", listed)

    def test_checksum_verify_looks_at_nothing_outside(self):
        show = os.path.join(self.data, "v")
        write(os.path.join(show, "a.txt"), "y\n")
        write(os.path.join(show, "d", "b.txt"), "x\n")
        os.symlink("/etc", os.path.join(show, "d", "etcdir"))
        os.symlink("/etc", os.path.join(show, "etclink"))
        digests = subprocess.run(["md5sum", "a.txt", "d/b.txt"], cwd=show, capture_output=True, text=True).stdout
        write(os.path.join(show, "v.md5"), digests + "764efa883dda1e11db47671c4a3bbd90  /etc/passwd\n")
        result = run("checksum", "verify", os.path.join(show, "v.md5"))
        lines = result.stdout.splitlines()
        self.assertIn("/etc/passwd: refused (the path leads outside the checksum file's folder)", lines)
        self.assertFalse([line for line in lines if "etcdir" in line or "etclink" in line], result.stdout)
        self.assertEqual(result.returncode, 1)

        # A damaged line does not pass silently, whatever the kind of list.
        for name, text in (
                ("f5.md5", digests + "764efa883dda1e11db47671c4a3bbd9g  b.txt\n"),
                ("f5.sha256", subprocess.run(["sha256sum", "a.txt"], cwd=show, capture_output=True,
                                             text=True).stdout + "0" * 63 + "  b.txt\n"),
                ("f5.ffp", "a.flac:" + "0" * 32 + "\nb.flac:\n")):
            with self.subTest(list=name):
                write(os.path.join(show, name), text)
                result = run("checksum", "verify", os.path.join(show, name))
                self.assertEqual(result.returncode, 1, result.stdout)
                bad_line = 3 if name == "f5.md5" else 2
                self.assertIn("%s: line %d cannot be read" % (os.path.join(show, name), bad_line),
                              result.stdout.splitlines())
                self.assertIn("1 line cannot be read", result.stdout)

    def test_damaged_audio_fails_the_list(self):
        show = os.path.join(self.data, "show")
        good = os.path.join(show, "good.flac")
        bad = os.path.join(show, "bad.flac")
        os.makedirs(show)
        shutil.copy(os.path.join(FIXTURES, "good.flac"), good)
        data = bytearray(read(good))
        data[len(data) // 2] ^= 0xFF
        fingerprint = subprocess.run(["metaflac", "--show-md5sum", good], capture_output=True, text=True).stdout.strip()
        write(bad, bytes(data))
        write(os.path.join(show, "show.ffp"), "good.flac:%s\nbad.flac:%s\n" % (fingerprint, fingerprint))
        result = run("checksum", "verify", "--decode", os.path.join(show, "show.ffp"))
        self.assertEqual(result.returncode, 1)
        line = [line for line in result.stdout.splitlines() if line.startswith(bad + ": ")]
        self.assertEqual(len(line), 1, result.stdout)
        self.assertRegex(line[0], r": checksum does not match \(the audio is damaged: file is .*corrupt.*\)$")
        self.assertNotIn("FLAC__STREAM_DECODER", result.stdout)
        self.assertIn("Failed: 1", result.stdout.splitlines()[-1])

        # The same file in an .st5: shntool's warning, not a bare exit code.
        os.remove(os.path.join(show, "show.ffp"))
        shutil.copy(good, bad)
        self.assertEqual(run("checksum", "create", "--st5", show).returncode, 0)
        write(bad, bytes(data))
        result = run("checksum", "verify", os.path.join(show, "show.st5"))
        line = [line for line in result.stdout.splitlines() if line.startswith(bad + ": ")]
        self.assertRegex(line[0], r": checksum does not match \(the audio is damaged: .+\)$")
        self.assertNotIn("exit code", line[0])
        self.assertIn("Failed: 1", result.stdout.splitlines()[-1])

    def test_files_of_a_list_that_cannot_be_written_are_errors(self):
        album = os.path.join(self.data, "ro")
        write(os.path.join(album, "a.txt"), "a\n")
        write(os.path.join(album, "b.txt"), "b\n")
        os.mkdir(os.path.join(album, "ro.md5"))
        result = run("checksum", "create", "--md5", "--overwrite", album)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Created: 0  Errors: 2", result.stdout)
        self.assertIn("left out of ro.md5 (the checksum file cannot be written: Is a directory)", result.stdout)
        os.rmdir(os.path.join(album, "ro.md5"))
        if os.geteuid() == 0:
            return  # root writes into a read-only folder
        os.chmod(album, 0o555)
        try:
            result = run("checksum", "create", "--md5", album)
        finally:
            os.chmod(album, 0o755)
        self.assertEqual(result.returncode, 1)
        self.assertIn("Created: 0  Errors: 2", result.stdout)
        self.assertIn("left out of ro.md5 (the checksum file cannot be written: Permission denied)", result.stdout)

    def test_spectrogram_of_a_long_name(self):
        folder = os.path.join(self.data, "s")
        name = "x" * 236 + ".wav"
        os.makedirs(folder)
        shutil.copy(os.path.join(FIXTURES, "cd.wav"), os.path.join(folder, name))
        result = run("spectrogram", os.path.join(folder, name))
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertTrue(os.path.isfile(os.path.join(folder, "x" * 236 + ".png")))
        self.assertEqual(self.leftovers(folder), [])


if __name__ == "__main__":
    CLI = sys.argv.pop(1)
    unittest.main()
