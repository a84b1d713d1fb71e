#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Writes small hand-made WAVE files with one header oddity each: make-wave-cases.py OUTDIR"""
import os
import struct
import sys


def chunk(tag, body, pad=True):
    data = tag + struct.pack('<I', len(body)) + body
    if pad and len(body) % 2:
        data += b'\0'
    return data


def fmt(channels=2, rate=44100, bits=16, tag=1, extra=b'', block=None, avg=None):
    block = block if block is not None else channels * ((bits + 7) // 8)
    avg = avg if avg is not None else rate * block
    return chunk(b'fmt ', struct.pack('<HHIIHH', tag, channels, rate, avg, block, bits) + extra)


def extensible(channels=2, rate=44100, bits=16, valid=None, sub=1):
    guid = struct.pack('<IHH', sub, 0x0000, 0x0010) + bytes([0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71])
    ext = struct.pack('<HHI', 22, valid or bits, 3 if channels == 2 else 0) + guid
    return fmt(channels, rate, bits, 0xfffe, ext)


def audio(n, seed=1):
    out = bytearray(n)
    x = seed
    for i in range(n):
        x = (x * 1103515245 + 12345) & 0x7fffffff
        out[i] = (x >> 16) & 0xff
    return bytes(out)


def riff(*chunks, size=None, form=b'WAVE', magic=b'RIFF'):
    body = form + b''.join(chunks)
    return magic + struct.pack('<I', size if size is not None else len(body)) + body


SECTOR = 2352
CASES = {
    'canonical.wav': riff(fmt(), chunk(b'data', audio(SECTOR * 4))),
    'id3v2.wav': b'ID3\x03\x00\x00\x00\x00\x00\x14' + bytes(20) + riff(fmt(), chunk(b'data', audio(SECTOR * 4))),
    'odd-pad.wav': riff(fmt(1, 44100, 8), chunk(b'data', audio(1001)), chunk(b'LIST', b'INFOabcd')),
    'odd-nopad.wav': riff(fmt(1, 44100, 8), b'data' + struct.pack('<I', 1001) + audio(1001)),
    # The pad byte rule: an odd data chunk's pad slot is no extra chunk, whatever it holds; an odd
    # chunk before the audio may or may not be followed by its pad.
    'odd-data-pad.wav': riff(fmt(1, 44100, 8), chunk(b'data', audio(1001))),
    'odd-data-padx.wav': riff(fmt(1, 44100, 8), chunk(b'data', audio(1001), pad=False) + b'\x07'),
    'odd-data-pad-missing.wav': riff(fmt(1, 44100, 8), chunk(b'data', audio(1001)))[:-1],
    'odd-data-pad-uncounted.wav': riff(fmt(1, 44100, 8), chunk(b'data', audio(1001), pad=False)) + b'\0',
    'odd-list-nopad.wav': riff(fmt(), chunk(b'LIST', b'INFOISFT\x03\0\0\0ab\0', pad=False),
                               chunk(b'data', audio(SECTOR * 4))),
    'odd-list-pad.wav': riff(fmt(), chunk(b'LIST', b'INFOISFT\x03\0\0\0ab\0'), chunk(b'data', audio(SECTOR * 4))),
    'unaligned.wav': riff(fmt(), chunk(b'data', audio(SECTOR * 4 + 2))),
    'riffsize-small.wav': riff(fmt(), chunk(b'data', audio(SECTOR * 4)), size=1000),
    'riffsize-big.wav': riff(fmt(), chunk(b'data', audio(SECTOR * 4)), size=SECTOR * 8),
    'fmt18.wav': riff(fmt(extra=b'\0\0'), chunk(b'data', audio(SECTOR * 4))),
    'fact-before.wav': riff(fmt(), chunk(b'fact', struct.pack('<I', SECTOR)), chunk(b'data', audio(SECTOR * 4))),
    'bad-avg.wav': riff(fmt(avg=1234), chunk(b'data', audio(SECTOR * 4))),
    'bad-block.wav': riff(fmt(block=6), chunk(b'data', audio(SECTOR * 4))),
    'zero-data.wav': riff(fmt(), chunk(b'data', b'')),
    'datasize-huge.wav': riff(fmt(), b'data' + struct.pack('<I', 0xfffffff0) + audio(SECTOR)),
    'chunk-past-end.wav': riff(fmt(), b'LIST' + struct.pack('<I', 100000) + b'INFO'),
    'fmt-short.wav': riff(b'fmt ' + struct.pack('<I', 8) + bytes(8), chunk(b'data', audio(100))),
    'no-fmt.wav': riff(chunk(b'data', audio(SECTOR))),
    'six-ch-24.wav': riff(fmt(6, 48000, 24), chunk(b'data', audio(18 * 1000))),
    'ext-16.wav': riff(extensible(), chunk(b'data', audio(SECTOR * 4))),
    'ext-24.wav': riff(extensible(2, 96000, 24), chunk(b'data', audio(6 * 1000))),
    'ext-float.wav': riff(extensible(2, 44100, 32, sub=3), chunk(b'data', audio(8 * 100))),
    'rf64-small.wav': riff(chunk(b'ds64', bytes(28)), fmt(), chunk(b'data', audio(SECTOR)), magic=b'RF64',
                           size=0xffffffff),
    'riff-only.wav': b'RIFF',
    'wave-only.wav': riff(),
    'junk-after-list.wav': riff(fmt(), chunk(b'data', audio(SECTOR * 4)), chunk(b'LIST', b'INFOxy')) + bytes(11),
    'mono16-short.wav': riff(fmt(1), chunk(b'data', audio(200))),
    'zero-channels.wav': riff(fmt(0, 44100, 16, block=0), chunk(b'data', audio(100))),
    'zero-rate.wav': riff(fmt(2, 0, 16), chunk(b'data', audio(100))),
}

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for name, data in CASES.items():
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)
