#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Starts the real sonoq binary the way a user does and checks, from the
outside, what it leaves in the configuration folder."""

import datetime
import hashlib
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SONOQ = None
SECTIONS = [
    "CheckForLossyArtifacts", "CheckForSBEs", "CheckShows", "CheckTorrent", "Convert", "CreateChecksums", "CreateTorrent",
    "CreateSeekTables", "DataTransfer", "Directories", "FixSBEs", "Other", "PerformSpectralAnalysis", "Release",
    "ShowAudioFileDetails", "StripHeader", "TestEncodedAudio", "UpdateCheck", "VerifyChecksums",
    "WindowPlacement", "Integrity",
]
CORRUPT = ("Required configuration data cannot be read (most likely the Sonoquill binary is corrupt)."
           "\n\nThe application cannot be started.")


def digest_of(data):
    end = data.index(b"Checksum=") + len(b"Checksum=")
    return hashlib.md5(data[:end]).hexdigest()


def with_fresh_digest(data):
    end = data.index(b"Checksum=") + len(b"Checksum=")
    return data[:end] + hashlib.md5(data[:end]).hexdigest().encode() + data[end + 32:]


def wait_until_idle(proc, timeout=120):
    """Waits until the process has used no processor time for a second: the
    start, which only computes, is over."""
    def cpu_ticks():
        with open("/proc/%d/stat" % proc.pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    deadline = time.time() + timeout
    last = cpu_ticks()
    while time.time() < deadline:
        time.sleep(1)
        now = cpu_ticks()
        if now == last:
            return
        last = now
    raise AssertionError("sonoq kept computing for %d s" % timeout)


class Session:
    """One user's environment: an empty configuration and runtime folder."""

    def __init__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.config = os.path.join(self.tmp.name, "config")
        self.runtime = os.path.join(self.tmp.name, "runtime")
        os.makedirs(self.config)
        os.makedirs(self.runtime, mode=0o700)
        self.env = dict(os.environ, XDG_CONFIG_HOME=self.config, XDG_RUNTIME_DIR=self.runtime,
                        SONOQ_UNATTENDED="1", QT_QPA_PLATFORM="offscreen")
        self.ini = os.path.join(self.config, "SNQ3", "sonoq.ini")
        self.socket = os.path.join(self.runtime, "sonoq-%d.sock" % os.getuid())

    def start(self, binary=None):
        proc = subprocess.Popen([binary or SONOQ], env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while not os.path.exists(self.socket):
            if proc.poll() is not None or time.time() > deadline:
                out, err = proc.communicate(timeout=10)
                raise AssertionError("sonoq did not come up: rc=%s stderr=%s" % (proc.returncode, err.decode()))
            time.sleep(0.05)
        time.sleep(0.3)
        return proc

    def run_once(self, timeout=60):
        return subprocess.run([SONOQ], env=self.env, capture_output=True, timeout=timeout)

    @staticmethod
    def stop(proc):
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=60)
        return proc.returncode, err.decode()

    def read_ini(self):
        with open(self.ini, "rb") as f:
            return f.read()

    def write_ini(self, data):
        with open(self.ini, "wb") as f:
            f.write(data)


class SilentServer:
    """Accepts connections on 127.0.0.1 and never sends a byte."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]
        self.accepted = threading.Event()
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)
            self.accepted.set()

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


class StartupTest(unittest.TestCase):
    def setUp(self):
        self.session = Session()

    def tearDown(self):
        self.session.tmp.cleanup()

    def first_run(self, binary=None):
        proc = self.session.start(binary)
        rc, err = Session.stop(proc)
        self.assertEqual(rc, 0, err)
        return self.session.read_ini()

    def test_first_run_writes_a_valid_configuration(self):
        data = self.first_run()
        self.assertTrue(data.startswith(b"\xef\xbb\xbf"))
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
        self.assertTrue(data.endswith(b"\r\n\r\n"))
        text = data[3:].decode("utf-8")
        sections = [line[1:-1] for line in text.split("\r\n") if line.startswith("[")]
        self.assertEqual(sections, SECTIONS)
        today = datetime.date.today()
        self.assertIn("\r\nLast=%d/%d/%d\r\n" % (today.month, today.day, today.year), text)
        # The installer task record beside the binary was imported.
        self.assertIn("\r\n[DataTransfer]\r\nDragDrop=1\r\nShellIntegration=1\r\n", text)
        stored = text.split("Checksum=")[1][:32]
        self.assertEqual(stored, digest_of(data))

    def test_sigterm_while_the_window_is_built_ends_it_as_exit_does(self):
        # Signalled the moment another instance could find it: the window is
        # still being built, and the signal must still end it cleanly.
        proc = subprocess.Popen([SONOQ], env=self.session.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while not os.path.exists(self.session.socket):
            self.assertIsNone(proc.poll())
            self.assertLess(time.time(), deadline)
            time.sleep(0.001)
        rc, err = Session.stop(proc)
        self.assertEqual(rc, 0, err)
        self.assertTrue(self.session.read_ini().startswith(b"\xef\xbb\xbf"))

    def test_without_task_record_nothing_is_integrated(self):
        program = os.path.join(self.session.tmp.name, "program")
        os.makedirs(program)
        binary = os.path.join(program, "sonoq")
        shutil.copy(SONOQ, binary)
        text = self.first_run(binary).decode("utf-8-sig")
        self.assertIn("\r\n[DataTransfer]\r\nDragDrop=0\r\nShellIntegration=0\r\n", text)

    def test_second_start_exits_at_once(self):
        proc = self.session.start()
        try:
            second = self.session.run_once(timeout=30)
            self.assertEqual(second.returncode, 0, second.stderr.decode())
            self.assertIsNone(proc.poll(), "the first instance must keep running")
        finally:
            rc, err = Session.stop(proc)
        self.assertEqual(rc, 0, err)

    def test_edited_configuration_stops_the_start_until_deleted(self):
        data = self.first_run()
        self.session.write_ini(data.replace(b"Period=1", b"Period=2"))
        result = self.session.run_once()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(" Error getting configuration data: " + CORRUPT, result.stderr.decode())

        os.remove(self.session.ini)
        again = self.first_run()
        self.assertIn(b"\r\nPeriod=1\r\n", again)
        self.assertEqual(again[again.index(b"Checksum=") + 9:][:32].decode(), digest_of(again))

    def test_invalid_start_page_shows_the_box(self):
        data = self.first_run()
        self.session.write_ini(with_fresh_digest(data.replace(b"StartPage=0", b"StartPage=8")))
        proc = self.session.start()
        rc, err = Session.stop(proc)
        self.assertEqual(rc, 0, err)
        self.assertIn(" ERROR: Invalid parameter.\n\n[DEBUG__SetStartupPage]", err)

    def test_configuration_that_is_no_regular_file_stops_the_start(self):
        self.first_run()
        for kind in ("link to /dev/zero", "FIFO"):
            with self.subTest(kind):
                os.remove(self.session.ini)
                if kind == "FIFO":
                    os.mkfifo(self.session.ini)
                else:
                    os.symlink("/dev/zero", self.session.ini)
                result = self.session.run_once(timeout=60)
                self.assertNotEqual(result.returncode, 0)
                err = result.stderr.decode()
                self.assertIn("it is not a regular file", err)
                self.assertIn(" Error getting configuration data: " + CORRUPT, err)

    def test_many_sections_start_and_are_kept(self):
        data = self.first_run()
        at = data.index(b"[Integrity]")
        extra = b"".join(b"[Extra%d]\r\nKey=%d\r\n\r\n" % (i, i) for i in range(300000))
        self.session.write_ini(with_fresh_digest(data[:at] + extra + data[at:]))
        proc = self.session.start()
        wait_until_idle(proc)
        rc, err = Session.stop(proc)
        self.assertEqual(rc, 0, err)
        saved = self.session.read_ini()
        self.assertIn(b"\r\n[Extra299999]\r\nKey=299999\r\n", saved)
        self.assertEqual(saved[saved.index(b"Checksum=") + 9:][:32].decode(), digest_of(saved))

    def make_check_due(self):
        data = self.first_run()
        today = datetime.date.today()
        this = b"\r\nLast=%d/%d/%d\r\n" % (today.month, today.day, today.year)
        self.assertIn(this, data)
        self.session.write_ini(with_fresh_digest(data.replace(this, b"\r\nLast=1/1/2020\r\n")))

    def stop_promptly(self, proc):
        began = time.time()
        proc.send_signal(signal.SIGTERM)
        try:
            _, err = proc.communicate(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail("SIGTERM did not end sonoq")
        self.assertLess(time.time() - began, 4, "ended by the last-resort exit, not at once")
        self.assertEqual(proc.returncode, 0, err.decode())

    def test_sigterm_ends_a_silent_check_that_gets_no_answer(self):
        self.make_check_due()
        silent = SilentServer()
        try:
            self.session.env["SONOQ_UPDATE_SERVER"] = "https://127.0.0.1:%d/ok" % silent.port
            proc = self.session.start()
            self.assertTrue(silent.accepted.wait(30), "the silent check did not start")
            self.stop_promptly(proc)
        finally:
            silent.close()
        # Nothing was received: the date of the last check stays, and the
        # configuration was saved as at a normal end.
        data = self.session.read_ini()
        self.assertIn(b"\r\nLast=1/1/2020\r\n", data)
        self.assertEqual(data[data.index(b"Checksum=") + 9:][:32].decode(), digest_of(data))


if __name__ == "__main__":
    SONOQ = sys.argv.pop(1)
    unittest.main()
