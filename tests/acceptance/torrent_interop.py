#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Our torrent files against real peers, and theirs against our check.

Torrents made by sonoq-cli must be read by libtorrent and transmission-show with
the same info hash and verified by libtorrent to the last piece; torrents made by
mktorrent and transmission-create must check clean with sonoq-cli; damaged,
shuffled and hostile data must give exactly the verdicts the piece layout
implies. Run with a Python that has the libtorrent bindings (/usr/bin/python3 on
Debian); peers that are not installed are skipped.
"""

import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

try:
    import libtorrent as lt
except ImportError:  # the peer is optional
    lt = None

CLI = None

# The folder fixture: varied sizes, none a multiple of the piece lengths used,
# a zero-length file between two others, a name that sorts differently with and
# without case, and files one and two folders down. With 16 KiB and 32 KiB pieces
# one piece holds the end of "c.bin", all of "d.bin" and the start of "sub/e.bin".
FOLDER = "album"
FOLDER_FILES = [
    ("a.bin", 700_001),
    ("B empty.bin", 0),
    ("c.bin", 1_234_567),
    ("d.bin", 10_000),
    ("sub/e.bin", 900_000),
    ("sub/deeper/f.bin", 333_333),
]
SINGLE = "track.bin"
SINGLE_SIZE = 1_000_003
TRACKER1 = "http://127.0.0.1:1/announce"
TRACKER2 = "http://127.0.0.1:2/announce?key=x"
TRACKER3 = "http://127.0.0.1:3/announce"


def run(*args):
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=120)


def have(tool):
    return shutil.which(tool) is not None


# -- bencode -------------------------------------------------------------------

def bencode(value):
    if isinstance(value, int):
        return b"i%de" % value
    if isinstance(value, str):
        value = value.encode()
    if isinstance(value, bytes):
        return b"%d:%s" % (len(value), value)
    if isinstance(value, list):
        return b"l" + b"".join(map(bencode, value)) + b"e"
    items = sorted((k.encode() if isinstance(k, str) else k, v) for k, v in value.items())
    return b"d" + b"".join(bencode(k) + bencode(v) for k, v in items) + b"e"


def bdecode(data):
    def value(i):
        c = data[i:i + 1]
        if c == b"i":
            end = data.index(b"e", i)
            return int(data[i + 1:end]), end + 1
        if c in (b"l", b"d"):
            i += 1
            items = []
            while data[i:i + 1] != b"e":
                item, i = value(i)
                items.append(item)
            if c == b"l":
                return items, i + 1
            return dict(zip(items[::2], items[1::2])), i + 1
        colon = data.index(b":", i)
        start = colon + 1
        end = start + int(data[i:colon])
        return data[start:end], end

    result, end = value(0)
    assert end == len(data), "trailing bytes after the top-level value"
    return result


class Layout:
    """What a torrent says about its data: files with offsets, and pieces."""

    def __init__(self, path):
        with open(path, "rb") as f:
            meta = bdecode(f.read())
        info = meta[b"info"]
        self.name = info[b"name"].decode()
        self.piece_length = info[b"piece length"]
        self.digests = [info[b"pieces"][i:i + 20] for i in range(0, len(info[b"pieces"]), 20)]
        self.multi = b"files" in info
        entries = info[b"files"] if self.multi else [{b"length": info[b"length"], b"path": [info[b"name"]]}]
        self.files = []
        offset = 0
        for entry in entries:
            self.files.append(("/".join(c.decode() for c in entry[b"path"]), entry[b"length"], offset))
            offset += entry[b"length"]
        self.total = offset

    def piece_of(self, relpath, position):
        offset = next(o for p, _, o in self.files if p == relpath)
        return (offset + position) // self.piece_length

    def piece_range(self, relpath):
        _, length, offset = next(f for f in self.files if f[0] == relpath)
        return range(offset // self.piece_length, (offset + length - 1) // self.piece_length + 1)


# -- expected check output -----------------------------------------------------

def verdict(in_pos, out_pos, n, search):
    if in_pos == n:
        if search:
            return f"file matches completely ({n}/{n} matching pieces, all matching pieces in position)."
        return f"file matches completely ({n}/{n} matching pieces)."
    if in_pos + out_pos == 0:
        return f"file does not match (0/{n} matching pieces)."
    if not search:
        return f"file matches only partially ({in_pos}/{n} matching pieces)."
    if out_pos:
        return f"file matches only partially ({in_pos + out_pos}/{n} matching pieces, {in_pos} matching pieces in position)."
    return f"file matches only partially ({in_pos}/{n} matching pieces, all matching pieces in position)."


def expected_output(layout, local_name, bad=(), moved=(), search=False):
    """The whole log of `torrent check`: bad pieces match nowhere, moved pieces
    match at another place (found only with the search)."""
    bad, moved = set(bad), set(moved)
    if not search:
        bad |= moved
        moved = set()
    lines = ["Opening torrent file... done.", "Decoding torrent file... done."]
    if layout.multi:
        lines.append("Checking selected folder... subfolder name matches 'Downloads as' property.")
        for path, length, offset in layout.files:
            head = f"Hashing local file '{path}'... "
            if length == 0:
                lines.append(head + "skipped (file size is zero).")
                continue
            pieces = layout.piece_range(path)
            in_pos = sum(p not in bad and p not in moved for p in pieces)
            lines.append(head + verdict(in_pos, sum(p in moved for p in pieces), len(pieces), search))
        if search:
            lines.append("Updating statistics with pieces that match but are out of position... done.")
    else:
        lines.append("Checking selected file... file name matches 'Downloads as' property.")
        n = len(layout.digests)
        lines.append(f"Hashing local file '{local_name}'... " + verdict(n - len(bad) - len(moved), len(moved), n, search))
    n = len(layout.digests)
    matching = n - len(bad)
    overall = f"Overall {matching * 100 / n:.1f}% of the pieces match."
    if search:
        overall += f" {(n - len(bad) - len(moved)) * 100 / matching if matching else 0:.1f}% of the matching pieces are in position."
    lines += ["", overall, "", "There were errors." if bad or moved else "No errors occurred."]
    return lines


# -- fixtures ------------------------------------------------------------------

def write_random(path, size, seed):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(random.Random(seed).randbytes(size))


def make_folder(parent):
    root = os.path.join(parent, FOLDER)
    for i, (relpath, size) in enumerate(FOLDER_FILES):
        write_random(os.path.join(root, relpath), size, 1000 + i)
    return root


def make_single(parent):
    path = os.path.join(parent, SINGLE)
    write_random(path, SINGLE_SIZE, 7)
    return path


def flip_byte(path, position):
    with open(path, "r+b") as f:
        f.seek(position)
        byte = f.read(1)
        f.seek(position)
        f.write(bytes([byte[0] ^ 0xFF]))


def swap_ranges(path, first, second, length):
    with open(path, "r+b") as f:
        f.seek(first)
        a = f.read(length)
        f.seek(second)
        b = f.read(length)
        f.seek(first)
        f.write(b)
        f.seek(second)
        f.write(a)


def create(source, out, *options):
    result = run("torrent", "create", source, "-o", out, *options)
    assert result.returncode == 0, result.stdout + result.stderr
    return out


# -- libtorrent ----------------------------------------------------------------

class Peer:
    """A libtorrent session that talks to nobody."""

    def __init__(self):
        self.session = lt.session({
            "listen_interfaces": "127.0.0.1:0",
            "enable_dht": False,
            "enable_lsd": False,
            "enable_upnp": False,
            "enable_natpmp": False,
            "stop_tracker_timeout": 1,
            "alert_mask": lt.alert.category_t.status_notification | lt.alert.category_t.error_notification,
        })

    def add(self, torrent, save_path):
        params = lt.add_torrent_params()
        params.ti = lt.torrent_info(torrent)
        params.save_path = save_path
        handle = self.session.add_torrent(params)
        return handle, self.wait_checked(handle)

    def recheck(self, handle):
        handle.force_recheck()
        return self.wait_checked(handle)

    def wait_checked(self, handle):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            self.session.wait_for_alert(500)
            for alert in self.session.pop_alerts():
                if isinstance(alert, (lt.file_error_alert, lt.torrent_error_alert)):
                    raise AssertionError("libtorrent: " + alert.message())
                if isinstance(alert, lt.torrent_checked_alert) and alert.handle == handle:
                    status = handle.status()
                    if status.state not in (lt.torrent_status.checking_files,
                                            lt.torrent_status.checking_resume_data):
                        return status
        raise AssertionError("libtorrent did not finish checking within 30 s")

    def remove(self, handle):
        self.session.remove_torrent(handle)


def lt_hash(info):
    hashes = getattr(info, "info_hashes", None)
    return str(hashes().v1 if hashes else info.info_hash()).lower()


def transmission_show(torrent):
    """transmission-show's general fields, tiers and file names (torrent order)."""
    result = subprocess.run(["transmission-show", "-u", torrent], capture_output=True, text=True, timeout=60)
    shown = {"rc": result.returncode, "tiers": [], "files": [], "text": result.stdout + result.stderr}
    section = None
    for line in result.stdout.splitlines():
        if line in ("GENERAL", "TRACKERS", "FILES"):
            section = line
        elif section == "GENERAL" and ": " in line:
            key, value = line.strip().split(": ", 1)
            shown[key] = value
        elif section == "TRACKERS" and line.strip().startswith("Tier #"):
            shown["tiers"].append([])
        elif section == "TRACKERS" and line.strip():
            shown["tiers"][-1].append(line.strip())
        elif section == "FILES" and line.strip():
            shown["files"].append(re.fullmatch(r"  (.*) \([^()]*\)", line).group(1))
    return shown


def strace_usable():
    if not have("strace"):
        return False
    return subprocess.run(["strace", "-qq", "-o", os.devnull, "true"], capture_output=True).returncode == 0


# -- tests ---------------------------------------------------------------------

class TorrentTestCase(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def fresh(self, name):
        """An empty folder of its own for one case of a table."""
        path = os.path.join(self.dir, name)
        os.makedirs(path)
        return path

    def check(self, torrent, data, *options):
        result = run("torrent", "check", torrent, data, *options)
        self.assertEqual(result.stderr, "")
        return result.returncode, result.stdout.splitlines()


class OurTorrentsInPeers(TorrentTestCase):
    """Torrents made by sonoq-cli, read and verified by libtorrent and transmission."""

    CASES = [
        # label, source kind, options, tiers, private, comment, piece length
        ("single file, trackerless", "single", ["--piece-size", "16K"], [], False, "", 16384),
        ("folder, one tracker", "folder", ["--piece-size", "32K", "--tracker", TRACKER1, "--no-private"], [[TRACKER1]], False, "",
         32768),
        ("folder, two trackers in one tier, private, comment", "folder",
         ["--piece-size", "16K", "--tracker", TRACKER1, "--tracker", TRACKER2, "--private",
          "--comment", "Live at the hall, 1971"],
         [[TRACKER1, TRACKER2]], True, "Live at the hall, 1971", 16384),
        ("folder, two tiers, automatic piece size", "folder",
         ["--tracker", TRACKER1, "--tracker", "", "--tracker", TRACKER2], [[TRACKER1], [TRACKER2]], False, "", 32768),
        # "A, B, empty line, C" in an announce list file: two tiers.
        ("folder, announce list file", "folder", ["--piece-size", "32K", "--announce-list", "@ANL"],
         [[TRACKER1, TRACKER2], [TRACKER3]], False, "", 32768),
    ]

    def expected_files(self, kind):
        if kind == "single":
            return [(SINGLE, SINGLE_SIZE)]
        return [(f"{FOLDER}/{p}", s) for p, s in FOLDER_FILES]

    def created(self, label, kind, options):
        parent = self.fresh(re.sub(r"\W+", "_", label))
        source = make_single(parent) if kind == "single" else make_folder(parent)
        if "@ANL" in options:
            anl = os.path.join(parent, "trackers.anl")
            with open(anl, "w", encoding="utf-8") as f:
                f.write(f"{TRACKER1}\n{TRACKER2}\n\n{TRACKER3}\n")
            options = [anl if o == "@ANL" else o for o in options]
        return parent, create(source, os.path.join(parent, "out.torrent"), *options)

    def test_unusable_announce_list_files_are_refused(self):
        parent = self.fresh("bad_anl")
        source = make_folder(parent)
        cases = [
            ("ftp.anl", f"{TRACKER1}\nftp://files.example/announce\n".encode(), "invalid announce URL"),
            ("nohost.anl", f"{TRACKER1}\nudp://:6969\n".encode(), "invalid announce URL"),
            ("blank.anl", b"\n\n", "does not contain any announce URLs"),
            ("big.anl", (TRACKER1 + "\n").encode() * 700, "too big (file size is greater than 16 kB)"),
            ("missing.anl", None, "could not be opened or read"),
        ]
        for name, content, message in cases:
            with self.subTest(name):
                anl = os.path.join(parent, name)
                if content is not None:
                    with open(anl, "wb") as f:
                        f.write(content)
                out = os.path.join(parent, name + ".torrent")
                result = run("torrent", "create", source, "-o", out, "--announce-list", anl)
                self.assertEqual(result.returncode, 2, result.stdout + result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))

    def test_https_and_udp_announce_lists_are_taken(self):
        parent = self.fresh("secure_anl")
        source = make_folder(parent)
        anl = os.path.join(parent, "secure.anl")
        urls = ["HTTPS://secure.example/announce", "udp://udp.example:6969/announce", TRACKER1]
        with open(anl, "w", encoding="utf-8") as f:
            f.write(f"{urls[0]}\n\n{urls[1]}\n{urls[2]}\n")
        out = os.path.join(parent, "secure.torrent")
        result = run("torrent", "create", source, "-o", out, "--announce-list", anl)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        with open(out, "rb") as f:
            meta = bdecode(f.read())
        self.assertEqual([[u.decode() for u in tier] for tier in meta[b"announce-list"]],
                         [[urls[0]], [urls[1], urls[2]]])

    def test_info_hash_and_metadata_agree_with_our_show(self):
        for label, kind, options, tiers, private, comment, piece_length in self.CASES:
            with self.subTest(label):
                _, torrent = self.created(label, kind, options)
                shown = run("torrent", "show", torrent, "--details")
                self.assertEqual(shown.returncode, 0, shown.stdout + shown.stderr)
                lines = shown.stdout.splitlines()
                root = next(i for i, line in enumerate(lines) if line.startswith("{root} "))
                fields = dict(line.split(": ", 1) for line in lines[:root] if ": " in line)
                total = sum(s for _, s in self.expected_files(kind))
                self.assertIn(f"    piece length = {piece_length}", lines)
                self.assertEqual(fields["Pieces"], f"{-(-total // piece_length):,}")
                self.assertTrue(fields["Total size"].endswith(f"({total:,} bytes)")
                                or fields["Total size"] == f"{total:,} bytes", fields["Total size"])
                self.assertRegex(fields["Info hash"], r"^[0-9a-f]{40}$")
                with open(torrent, "rb") as f:
                    meta = bdecode(f.read())
                self.assertEqual([[url.decode() for url in tier] for tier in meta.get(b"announce-list", [])],
                                 tiers if sum(map(len, tiers)) > 1 else [])
                self.assertEqual(meta.get(b"announce", b"").decode(), tiers[0][0] if tiers else "")
                if lt is not None:
                    self.assertEqual(fields["Info hash"].lower(), lt_hash(lt.torrent_info(torrent)))
                if have("transmission-show"):
                    self.assertEqual(fields["Info hash"].lower(), transmission_show(torrent).get("Hash"))

    @unittest.skipIf(lt is None, "the libtorrent Python bindings are not installed")
    def test_libtorrent_reads_and_verifies_every_piece(self):
        peer = Peer()
        for label, kind, options, tiers, private, comment, piece_length in self.CASES:
            with self.subTest(label):
                parent, torrent = self.created(label, kind, options)
                info = lt.torrent_info(torrent)
                files = info.files()
                self.assertEqual(info.name(), SINGLE if kind == "single" else FOLDER)
                self.assertEqual([(files.file_path(i), files.file_size(i)) for i in range(files.num_files())],
                                 self.expected_files(kind))
                self.assertEqual(info.total_size(), sum(s for _, s in self.expected_files(kind)))
                self.assertEqual(info.piece_length(), piece_length)
                self.assertEqual(info.num_pieces(), -(-info.total_size() // piece_length))
                self.assertEqual(info.priv(), private)
                self.assertEqual(info.comment(), comment)
                self.assertTrue(info.creator().startswith("Sonoquill v"), info.creator())
                got_tiers = {}
                for entry in info.trackers():
                    got_tiers.setdefault(entry.tier, []).append(entry.url)
                # libtorrent shuffles the trackers of a tier, as clients should.
                self.assertEqual([sorted(got_tiers[t]) for t in sorted(got_tiers)], [sorted(t) for t in tiers])

                handle, status = peer.add(torrent, parent)
                try:
                    self.assertEqual(len(status.pieces), info.num_pieces())
                    self.assertTrue(all(status.pieces), [i for i, ok in enumerate(status.pieces) if not ok])
                    self.assertEqual(status.progress, 1.0)
                    self.assertIn(status.state, (lt.torrent_status.seeding, lt.torrent_status.finished))
                finally:
                    peer.remove(handle)

    @unittest.skipUnless(have("transmission-show"), "transmission-show is not installed")
    def test_transmission_show_reads_them(self):
        for label, kind, options, tiers, private, comment, piece_length in self.CASES:
            with self.subTest(label):
                _, torrent = self.created(label, kind, options)
                shown = transmission_show(torrent)
                self.assertEqual(shown["rc"], 0, shown["text"])
                self.assertEqual(shown["Name"], SINGLE if kind == "single" else FOLDER)
                total = sum(s for _, s in self.expected_files(kind))
                self.assertEqual(shown["Piece Count"], str(-(-total // piece_length)))
                self.assertEqual(shown["files"], [p for p, _ in self.expected_files(kind)])
                self.assertEqual(shown["tiers"], tiers)
                self.assertEqual(shown["Privacy"], "Private torrent" if private else "Public torrent")
                self.assertEqual(shown.get("Comment", ""), comment)


class PeerTorrentsInOurCheck(TorrentTestCase):
    """Torrents made by mktorrent and transmission-create check clean with sonoq-cli."""

    MAKERS = [
        # tool, source kind, command (OUT and SRC filled in)
        ("mktorrent", "folder", ["mktorrent", "-l", "15", "-o", "OUT", "SRC"]),
        ("mktorrent", "single", ["mktorrent", "-l", "15", "-o", "OUT", "SRC"]),
        ("transmission-create", "folder", ["transmission-create", "-s", "16", "-o", "OUT", "SRC"]),
        ("transmission-create", "single", ["transmission-create", "-s", "32", "-o", "OUT", "SRC"]),
    ]

    def test_every_file_matches_completely(self):
        for tool, kind, command in self.MAKERS:
            with self.subTest(f"{tool}, {kind}"):
                if not have(tool):
                    self.skipTest(f"{tool} is not installed")
                parent = self.fresh(f"{tool}-{kind}")
                source = make_single(parent) if kind == "single" else make_folder(parent)
                torrent = os.path.join(parent, "theirs.torrent")
                made = subprocess.run([{"OUT": torrent, "SRC": source}.get(a, a) for a in command],
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual(made.returncode, 0, made.stdout + made.stderr)
                layout = Layout(torrent)
                self.assertGreater(len(layout.digests), 10)
                for search in (False, True):
                    options = ["--out-of-position"] if search else []
                    rc, lines = self.check(torrent, source, *options)
                    self.assertEqual(lines, expected_output(layout, SINGLE, search=search))
                    self.assertEqual(rc, 0)
                    self.assertTrue(all("file matches completely" in line or "skipped (file size is zero)." in line
                                        for line in lines if line.startswith("Hashing local file")))


WEB_SEED1 = "http://127.0.0.1:1/seed/"
WEB_SEED2 = "https://127.0.0.1:2/mirror/"


def lt_make(source, out, kind, piece_length, web_seeds=()):
    """A torrent made by libtorrent: kind is "v2" or "hybrid"."""
    storage = lt.file_storage()
    lt.add_files(storage, source)
    flags = lt.create_torrent.v2_only if kind == "v2" else 0
    maker = lt.create_torrent(storage, piece_length, flags=flags)
    for url in web_seeds:
        maker.add_url_seed(url)
    lt.set_piece_hashes(maker, os.path.dirname(source))
    with open(out, "wb") as f:
        f.write(lt.bencode(maker.generate()))
    return lt.torrent_info(out)


def show_fields(torrent):
    result = run("torrent", "show", torrent)
    assert result.returncode == 0, result.stdout + result.stderr
    fields = {}
    for line in result.stdout.splitlines():
        if ": " in line and not line.startswith(" "):
            key, value = line.split(": ", 1)
            fields.setdefault(key, value)
    return fields, result.stdout.splitlines()


@unittest.skipIf(lt is None, "the libtorrent bindings are not installed")
class V2Torrents(TorrentTestCase):
    """BitTorrent v2 and hybrid torrents both ways: libtorrent's checked by us, ours seeded by libtorrent."""

    def test_libtorrent_torrents_check_complete_and_show_its_hashes(self):
        for kind in ("v2", "hybrid"):
            for source_kind, piece_length in (("folder", 16384), ("folder", 65536), ("single", 32768)):
                with self.subTest(f"{kind}, {source_kind}, {piece_length}"):
                    parent = self.fresh(f"lt-{kind}-{source_kind}-{piece_length}")
                    source = make_single(parent) if source_kind == "single" else make_folder(parent)
                    torrent = os.path.join(parent, "theirs.torrent")
                    info = lt_make(source, torrent, kind, piece_length, (WEB_SEED1, WEB_SEED2))
                    fields, lines = show_fields(torrent)
                    hashes = info.info_hashes()
                    self.assertEqual(fields["Version"], "2" if kind == "v2" else "hybrid")
                    if kind == "v2":
                        self.assertEqual(fields["Info hash"], str(hashes.v2))
                    else:
                        self.assertEqual(fields["Info hash"], str(hashes.v1))
                        self.assertEqual(fields["Info hash v2"], str(hashes.v2))
                    self.assertIn("Web seeds: " + WEB_SEED1, lines)
                    self.assertIn(" " * len("Web seeds: ") + WEB_SEED2, lines)
                    self.assertIn("File tree:", lines)
                    for search in (False, True):
                        rc, checked = self.check(torrent, source, *(["--out-of-position"] if search else []))
                        self.assertEqual(rc, 0, checked)
                        self.assertTrue(any(line.startswith("Overall 100.0% of the pieces match.")
                                            for line in checked), checked)
                        self.assertEqual(checked[-1], "No errors occurred.")
                        if kind == "hybrid":
                            self.assertIn("Comparing the v1 and v2 hashes of the torrent... both agree.", checked)

    def test_a_flipped_byte_fails_its_v2_piece_only(self):
        parent = self.fresh("flip")
        source = make_folder(parent)
        torrent = os.path.join(parent, "theirs.torrent")
        lt_make(source, torrent, "v2", 16384)
        flip_byte(os.path.join(source, "c.bin"), 3 * 16384 + 100)
        rc, lines = self.check(torrent, source)
        self.assertEqual(rc, 1)
        pieces = (1_234_567 + 16383) // 16384
        self.assertIn(f"Hashing local file 'c.bin'... file matches only partially ({pieces - 1}/{pieces} "
                      "matching pieces).", lines)
        self.assertIn("Hashing local file 'a.bin'... file matches completely (43/43 matching pieces).", lines)

    def test_our_torrents_are_seeded_by_libtorrent(self):
        peer = Peer()
        for version in ("2", "hybrid"):
            for source_kind, piece in (("folder", "16K"), ("folder", "1M"), ("single", "32K")):
                with self.subTest(f"{version}, {source_kind}, {piece}"):
                    parent = self.fresh(f"ours-{version}-{source_kind}-{piece}")
                    source = make_single(parent) if source_kind == "single" else make_folder(parent)
                    torrent = create(source, os.path.join(parent, "ours.torrent"), "--torrent-version", version,
                                     "--piece-size", piece, "--web-seed", WEB_SEED1, "--source", "SQ")
                    info = lt.torrent_info(torrent)
                    hashes = info.info_hashes()
                    self.assertTrue(hashes.has_v2())
                    self.assertEqual(hashes.has_v1(), version == "hybrid")
                    self.assertEqual([seed["url"] for seed in info.web_seeds()], [WEB_SEED1])
                    fields, _ = show_fields(torrent)
                    self.assertEqual(fields["Source"], "SQ")
                    self.assertEqual(fields["Info hash" if version == "2" else "Info hash v2"], str(hashes.v2))
                    if version == "hybrid":
                        self.assertEqual(fields["Info hash"], str(hashes.v1))
                    handle, status = peer.add(torrent, parent)
                    self.assertEqual(status.progress, 1.0)
                    self.assertTrue(status.is_seeding)
                    peer.remove(handle)

    def test_web_seeds_one_as_a_string_several_as_a_list(self):
        """As mktorrent writes them; both forms are read."""
        parent = self.fresh("url-list")
        source = make_single(parent)
        for seeds in ([WEB_SEED1], [WEB_SEED1, WEB_SEED2]):
            with self.subTest(len(seeds)):
                ours = create(source, os.path.join(parent, f"ours{len(seeds)}.torrent"),
                              *[a for url in seeds for a in ("--web-seed", url)])
                with open(ours, "rb") as f:
                    stored = bdecode(f.read())[b"url-list"]
                self.assertEqual(stored, seeds[0].encode() if len(seeds) == 1 else [u.encode() for u in seeds])
                torrents = [ours]
                if have("mktorrent"):
                    theirs = os.path.join(parent, f"theirs{len(seeds)}.torrent")
                    made = subprocess.run(["mktorrent", *[a for url in seeds for a in ("-w", url)], "-o", theirs,
                                           source], capture_output=True, text=True, timeout=60)
                    self.assertEqual(made.returncode, 0, made.stderr)
                    torrents.append(theirs)
                for torrent in torrents:
                    _, lines = show_fields(torrent)
                    shown = [line for line in lines if line.startswith("Web seeds: ")]
                    self.assertEqual(shown, ["Web seeds: " + seeds[0]])
                    if len(seeds) > 1:
                        self.assertIn(" " * len("Web seeds: ") + seeds[1], lines)

    def test_web_seeds_are_validated(self):
        parent = self.fresh("seeds")
        source = make_single(parent)
        for url in ("ftp://seed.example/", "http://", "http://seed.example/a b", ""):
            with self.subTest(url):
                result = run("torrent", "create", source, "-o", os.path.join(parent, "x.torrent"), "--web-seed", url)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(f"The web seed URL '{url}' is invalid.", result.stderr)
                self.assertFalse(os.path.exists(os.path.join(parent, "x.torrent")))


class PaddedTorrents(TorrentTestCase):
    """libtorrent 2's torrents align files to pieces with pad files (BEP 47)."""

    @unittest.skipIf(lt is None, "the libtorrent Python bindings are not installed")
    def test_pad_files_are_zeros_that_exist_nowhere(self):
        for label, flags in (("hybrid", 0), ("v1 with pad files", lt.create_torrent.v1_only | lt.create_torrent.canonical_files)):
            with self.subTest(label):
                parent = self.fresh(re.sub(r"\W+", "_", label))
                source = make_folder(parent)
                fs = lt.file_storage()
                lt.add_files(fs, source)
                made = lt.create_torrent(fs, 16384, flags=flags)
                lt.set_piece_hashes(made, parent)
                torrent = os.path.join(parent, "padded.torrent")
                with open(torrent, "wb") as f:
                    f.write(lt.bencode(made.generate()))
                info = bdecode(open(torrent, "rb").read())[b"info"]
                pads = [f for f in info[b"files"] if b"p" in f.get(b"attr", b"")]
                self.assertTrue(pads, "libtorrent made no pad files")

                peer = Peer()
                handle, status = peer.add(torrent, parent)
                self.assertTrue(status.is_seeding, "libtorrent does not find the data complete")
                peer.remove(handle)

                rc, lines = self.check(torrent, source, "--out-of-position")
                self.assertEqual(rc, 0, "\n".join(lines))
                self.assertEqual(lines[-1], "No errors occurred.")
                files = [line for line in lines if line.startswith("Hashing local file")]
                self.assertEqual(len(files), len(FOLDER_FILES), lines)
                self.assertFalse([line for line in lines if ".pad" in line], lines)
                self.assertIn("Overall 100.0% of the pieces match. "
                              "100.0% of the matching pieces are in position.", lines)
                shown = run("torrent", "show", torrent).stdout
                self.assertIn(f"Files: {len(FOLDER_FILES)}", shown)


class SpecialInputs(TorrentTestCase):
    """A pipe in place of the torrent, and signals during long work."""

    def test_a_pipe_is_refused_without_waiting(self):
        fifo = os.path.join(self.dir, "pipe.torrent")
        os.mkfifo(fifo)
        for command in (["show", fifo], ["check", fifo, self.dir]):
            with self.subTest(command[0]):
                result = subprocess.run([CLI, "torrent", *command], capture_output=True, text=True, timeout=20)
                self.assertEqual(result.returncode, 1)
                self.assertIn(f"sonoq-cli: {fifo}: not a regular file", result.stderr)

    def test_a_signal_ends_a_long_check_within_a_second(self):
        data = os.path.join(self.dir, "zeros.bin")
        size = 64 << 30
        with open(data, "wb") as f:
            f.truncate(size)
        piece = 1 << 24
        torrent = os.path.join(self.dir, "zeros.torrent")
        with open(torrent, "wb") as f:
            f.write(bencode({"info": {"name": "zeros.bin", "length": size, "piece length": piece,
                                      "pieces": b"x" * (20 * (size // piece))}}))
        for signal in ("TERM", "INT"):
            with self.subTest(signal):
                process = subprocess.Popen([CLI, "torrent", "check", torrent, data],
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(1)
                self.assertIsNone(process.poll(), "the check ended before the signal")
                sent = time.monotonic()
                process.send_signal(getattr(__import__("signal"), "SIG" + signal))
                process.wait(timeout=10)
                self.assertLess(time.monotonic() - sent, 1.5)
                self.assertNotEqual(process.returncode, 0)


class DamagedData(TorrentTestCase):
    """One flipped byte fails exactly the piece that holds it, in our check and in libtorrent."""

    CASES = [
        # label, file, byte position in the file (negative: from its end)
        ("inside c.bin", "c.bin", 500_000),
        ("first byte of c.bin, piece shared with a.bin and the empty file", "c.bin", 0),
        ("last byte of c.bin, piece shared with d.bin and sub/e.bin", "c.bin", -1),
        ("single file", SINGLE, 123_456),
    ]

    def test_flipped_byte(self):
        peer = Peer() if lt is not None else None
        for label, relpath, position in self.CASES:
            with self.subTest(label):
                parent = self.fresh(re.sub(r"\W+", "_", label))
                if relpath == SINGLE:
                    data = make_single(parent)
                    target = data
                    size = SINGLE_SIZE
                else:
                    data = make_folder(parent)
                    target = os.path.join(data, relpath)
                    size = dict(FOLDER_FILES)[relpath]
                torrent = create(data, os.path.join(parent, "ours.torrent"), "--piece-size", "16K")
                layout = Layout(torrent)
                position %= size
                bad = layout.piece_of(relpath, position)

                handle = None
                if peer:
                    handle, status = peer.add(torrent, parent)
                    self.assertTrue(all(status.pieces))
                flip_byte(target, position)
                try:
                    rc, lines = self.check(torrent, data)
                    self.assertEqual(lines, expected_output(layout, SINGLE, bad=[bad]))
                    self.assertEqual(rc, 1)
                    if peer:
                        status = peer.recheck(handle)
                        self.assertEqual([i for i, ok in enumerate(status.pieces) if not ok], [bad])
                finally:
                    if handle is not None:
                        peer.remove(handle)

    def test_expected_verdicts_of_the_shared_pieces(self):
        # The layout arithmetic behind the table above, spelled out once for the
        # piece that spans three files.
        parent = self.fresh("layout")
        data = make_folder(parent)
        layout = Layout(create(data, os.path.join(parent, "ours.torrent"), "--piece-size", "16K"))
        bad = layout.piece_of("c.bin", dict(FOLDER_FILES)["c.bin"] - 1)
        self.assertEqual(layout.piece_of("d.bin", 0), bad)
        self.assertEqual(layout.piece_of("sub/e.bin", 0), bad)
        self.assertEqual(self.check(os.path.join(parent, "ours.torrent"), data)[0], 0)
        flip_byte(os.path.join(data, "d.bin"), 5000)
        rc, lines = self.check(os.path.join(parent, "ours.torrent"), data)
        self.assertEqual(rc, 1)
        self.assertIn("Hashing local file 'd.bin'... file does not match (0/1 matching pieces).", lines)
        self.assertIn("Hashing local file 'c.bin'... file matches only partially (76/77 matching pieces).", lines)
        self.assertIn("Hashing local file 'sub/e.bin'... file matches only partially (55/56 matching pieces).", lines)


class ShuffledData(TorrentTestCase):
    """Two pieces swapped inside one file are found again out of position."""

    def test_swapped_pieces(self):
        for kind in ("folder", "single"):
            with self.subTest(kind):
                parent = self.fresh(kind)
                if kind == "single":
                    data = target = make_single(parent)
                    relpath = SINGLE
                else:
                    data = make_folder(parent)
                    relpath = "c.bin"
                    target = os.path.join(data, relpath)
                torrent = create(data, os.path.join(parent, "ours.torrent"), "--piece-size", "16K")
                layout = Layout(torrent)
                pieces = layout.piece_range(relpath)
                first, second = pieces[2], pieces[-3]  # whole pieces, no neighbour file touched
                offset = next(o for p, _, o in layout.files if p == relpath)
                length = layout.piece_length
                swap_ranges(target, first * length - offset, second * length - offset, length)

                rc, lines = self.check(torrent, data, "--out-of-position")
                self.assertEqual(lines, expected_output(layout, SINGLE, moved=[first, second], search=True))
                self.assertEqual(rc, 1)
                n = len(pieces)
                self.assertIn(f"Hashing local file '{relpath}'... file matches only partially "
                              f"({n}/{n} matching pieces, {n - 2} matching pieces in position).", lines)
                total = len(layout.digests)
                self.assertIn(f"Overall 100.0% of the pieces match. {(total - 2) * 100 / total:.1f}% "
                              "of the matching pieces are in position.", lines)

                rc, lines = self.check(torrent, data)
                self.assertEqual(lines, expected_output(layout, SINGLE, bad=[first, second]))
                self.assertEqual(rc, 1)


class HostileTorrents(TorrentTestCase):
    """A torrent's paths must not lead the check out of the chosen folder."""

    CASES = [
        # label, path of the second file, refused while decoding
        ("dot-dot component", ["..", "outside.bin"], True),
        ("component holding a slash", ["../outside.bin"], True),
        ("absolute component", ["ABS"], True),
        ("symbolic link out of the folder", ["link", "outside.bin"], False),
    ]

    def test_paths_out_of_the_folder_are_refused(self):
        trace = strace_usable()
        for label, path, at_decode in self.CASES:
            with self.subTest(label):
                parent = self.fresh(re.sub(r"\W+", "_", label))
                data = os.path.join(parent, FOLDER)
                inside = random.Random(1).randbytes(40_000)
                outside = random.Random(2).randbytes(50_000)
                write_random(os.path.join(data, "inside.bin"), 40_000, 1)
                # The file the torrent points at, holding exactly the data it describes.
                write_random(os.path.join(parent, "outside.bin"), 50_000, 2)
                os.symlink(parent, os.path.join(data, "link"))
                path = [os.path.join(parent, "outside.bin") if c == "ABS" else c for c in path]
                blob = inside + outside
                pieces = b"".join(hashlib.sha1(blob[i:i + 16384]).digest() for i in range(0, len(blob), 16384))
                torrent = os.path.join(parent, "hostile.torrent")
                with open(torrent, "wb") as f:
                    f.write(bencode({"info": {
                        "name": FOLDER, "piece length": 16384, "pieces": pieces,
                        "files": [{"length": len(inside), "path": ["inside.bin"]},
                                  {"length": len(outside), "path": path}]}}))

                command = [CLI, "torrent", "check", torrent, data]
                log = os.path.join(parent, "strace.log")
                if trace:
                    command = ["strace", "-f", "-qq", "-e", "trace=open,openat,openat2", "-o", log] + command
                env = dict(os.environ)
                if trace:
                    # LeakSanitizer cannot run under ptrace.
                    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
                result = subprocess.run(command, capture_output=True, text=True, timeout=120, env=env)
                lines = result.stdout.splitlines()
                self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
                self.assertEqual(lines[-1], "There were errors.")
                self.assertFalse([line for line in lines if "outside.bin" in line and "matches" in line], lines)
                if at_decode:
                    self.assertTrue(lines[1].startswith("Decoding torrent file... file is corrupt ("), lines)
                    self.assertIn("files[1].path", lines[1])
                else:
                    self.assertIn("Hashing local file 'link/outside.bin'... refused "
                                  "(the path leads outside the selected folder).", lines)
                    self.assertIn("Hashing local file 'inside.bin'... file matches only partially "
                                  "(2/3 matching pieces).", lines)
                if trace:
                    # Attempts refused by the kernel are fine; nothing may open.
                    with open(log) as f:
                        opened = [line for line in f if "outside.bin" in line and not re.search(r"= -1 E", line)]
                    self.assertEqual(opened, [])


if __name__ == "__main__":
    CLI = os.path.abspath(sys.argv.pop(1))
    unittest.main()
