#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Our shntool's fix and join modes: against Debian's shntool on every set Debian's handles (what both
print, their exit status and every file they write, byte for byte), on the formats Debian's refuses
against the reference decoders' audio, and the refusals where Debian's is unsafe.

fixjoin.py OURS PEER [CORPUS] prints one line per problem and exits 1 if there is any."""
import os
import pty
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

from common import report, tool_env

OURS, PEER = os.path.abspath(sys.argv[1]), sys.argv[2]
CORPUS = sys.argv[3] if len(sys.argv) > 3 and os.path.isdir(sys.argv[3]) else ''
TOOLS = os.path.dirname(OURS)
SECTOR = 2352
ENV = tool_env(OURS)
SIZES = {}  # the audio bytes of each file made, by path
problems = []
counted = {'runs': 0, 'checks': 0}


def wave(path, data, rate=44100, channels=2, bits=16, before=b'', after=b'', extensible=False):
    """A WAVE file; BEFORE and AFTER are whole chunks around the data chunk."""
    align = channels * bits // 8
    if extensible:
        fmt = struct.pack('<HHIIHHHHI', 0xfffe, channels, rate, rate * align, align, bits, 22, bits, 3)
        fmt += struct.pack('<IHH8s', 1, 0, 0x10, b'\x80\x00\x00\xaa\x00\x38\x9b\x71')
    else:
        fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * align, align, bits)
    body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + before
    body += b'data' + struct.pack('<I', len(data)) + data + (b'\0' if len(data) % 2 else b'') + after
    with open(path, 'wb') as f:
        f.write(b'RIFF' + struct.pack('<I', len(body)) + body)


def audio(seed, size):
    """Noise with a slow tone in it: the encoders work on it as on music."""
    rnd = random.Random(seed)
    return bytes(rnd.getrandbits(8) if i % 4 in (0, 2) else (i // 512) % 256 for i in range(size))


def make_set(folder, sizes, seed, **kw):
    os.makedirs(folder, exist_ok=True)
    names = []
    for i, size in enumerate(sizes):
        name = f'track{i + 1:02d}.wav'
        wave(os.path.join(folder, name), audio(seed * 100 + i, size), **kw)
        SIZES[os.path.join(folder, name)] = size
        names.append(name)
    return names


def run(tool, args, cwd, stdin=subprocess.DEVNULL, **kw):
    p = subprocess.run([tool] + args, cwd=cwd, env=ENV, stdin=stdin, capture_output=True, timeout=120, **kw)
    return p.returncode, p.stdout, p.stderr.replace(tool.encode() + b':', b'shntool:')


def snapshot(folder):
    """Every file beneath FOLDER with its bytes."""
    found = {}
    for root, _, files in os.walk(folder):
        for f in files:
            path = os.path.join(root, f)
            found[os.path.relpath(path, folder)] = open(path, 'rb').read()
    return found


def data_of(blob):
    """The audio of a canonical WAVE file."""
    assert blob[:4] == b'RIFF' and blob[36:40] == b'data', 'not a canonical WAVE file'
    return blob[44:44 + struct.unpack('<I', blob[40:44])[0]]


def answering(args, cwd, answers):
    """Runs with a terminal on stdin that has the answers typed ahead, without echo."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[3] &= ~termios.ECHO
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    os.write(master, answers)
    try:
        return run(args[0], args[1:], cwd, stdin=slave)
    finally:
        os.close(slave)
        os.close(master)


def differ(label, sets, args, prepare=None, answers=None):
    """Runs ours and Debian's on copies of a set and compares everything."""
    results = []
    for tool in (OURS, PEER):
        d = tempfile.mkdtemp(dir=WORK)
        for src in sets:
            shutil.copy(src, d)
        os.mkdir(os.path.join(d, 'out'))
        if prepare:
            prepare(d)
        rc, out, err = run(tool, args, d) if answers is None else answering([tool] + args, d, answers)
        results.append((rc, out, err, snapshot(d)))
    ours, peer = results
    counted['runs'] += 1
    for what, a, b in zip(('rc', 'stdout', 'stderr'), ours, peer):
        if a != b:
            problems.append(f'DIFF {label}: {what}\n    ours: {a!r}\n    peer: {b!r}')
    if ours[3] != peer[3]:
        names = sorted(set(ours[3]) | set(peer[3]))
        bad = [n for n in names if ours[3].get(n) != peer[3].get(n)]
        problems.append(f'DIFF {label}: files differ: {bad}')


def check(label, condition, detail=''):
    counted['checks'] += 1
    if not condition:
        problems.append(f'FAIL {label} {detail}'.rstrip())


def encode(folder, names, ext):
    """Copies of the set in another format, by the reference encoders (shorten: ours)."""
    out = []
    for name in names:
        src = os.path.join(folder, name)
        dst = os.path.join(folder, name[:-4] + '.' + ext)
        cmd = {'flac': ['flac', '-s', '-f', '-o', dst, src], 'wv': ['wavpack', '-q', '-y', src, '-o', dst],
               'shn': [os.path.join(TOOLS, 'shorten'), src, dst]}[ext]
        subprocess.run(cmd, check=True, env=ENV, capture_output=True)
        SIZES[dst] = SIZES.get(src, 0)
        out.append(os.path.basename(dst))
    return out


def wv407(path):
    """Rewrites a WavPack 5 file's blocks to stream version 0x407, the last Debian's reads, checksums fixed."""
    b = bytearray(open(path, 'rb').read())
    pos = 0
    while pos + 32 <= len(b) and b[pos:pos + 4] == b'wvpk':
        end = pos + struct.unpack_from('<I', b, pos + 4)[0] + 8
        b[pos + 8:pos + 10] = b'\x07\x04'
        p = pos + 32
        while p < end:
            mid, hdr, size = b[p], 2, b[p + 1] * 2
            if mid & 0x80:
                hdr, size = 4, (b[p + 1] | b[p + 2] << 8 | b[p + 3] << 16) * 2
            if mid & 0x3f == 0x2f:  # the block checksum, over the block up to this item
                cs = 0xffffffff
                for i in range(pos, p, 2):
                    cs = (cs * 3 + b[i] + (b[i + 1] << 8)) & 0xffffffff
                if size == 4:
                    b[p + hdr:p + hdr + 4] = struct.pack('<I', cs)
                else:
                    b[p + hdr:p + hdr + 2] = struct.pack('<H', (cs ^ cs >> 16) & 0xffff)
            p += hdr + size
        pos = end
    open(path, 'wb').write(bytes(b))


def decode(path, dst):
    """The reference decoder's WAVE of PATH."""
    ext = path.rsplit('.', 1)[-1]
    cmd = {'flac': ['flac', '-s', '-f', '-d', '-o', dst, path], 'wv': ['wvunpack', '-q', '-y', path, '-o', dst],
           'shn': [os.path.join(TOOLS, 'shorten'), '-x', path, dst],
           'ape': [os.path.join(TOOLS, 'mac'), path, dst, '-d']}.get(ext)
    if cmd is None:
        shutil.copy(path, dst)
    else:
        subprocess.run(cmd, check=True, env=ENV, capture_output=True)


def differential(base):
    """Every case Debian's handles: the same texts, status and files."""
    sets = {}
    # Misalignments from 1 to 2351 bytes, sets of 3 to 12 tracks, odd and even sizes.
    sets['three'] = make_set(os.path.join(base, 'three'), [SECTOR * 10 + 1000, SECTOR * 7 + 500, SECTOR * 5 + 100], 1)
    sets['twelve'] = make_set(os.path.join(base, 'twelve'), [SECTOR * (3 + i) + m for i, m in enumerate(
        [1, 2351, 1176, 1175, 4, 2348, 600, 1, 2000, 3, 0, 1500])], 2)
    sets['aligned'] = make_set(os.path.join(base, 'aligned'), [SECTOR * 4, SECTOR * 9, SECTOR * 2], 3)
    sets['short'] = make_set(os.path.join(base, 'short'), [1000, 400, 300], 4)
    sets['leading'] = make_set(os.path.join(base, 'leading'), [SECTOR * 3, SECTOR * 2, SECTOR * 4 + 77, 900], 5)
    # Past the 256 KiB blocks the progress moves in.
    sets['big'] = make_set(os.path.join(base, 'big'), [SECTOR * 300 + 1000, SECTOR * 200 + 500, SECTOR * 100 + 8], 6)
    sets['odd-last'] = make_set(os.path.join(base, 'odd-last'), [SECTOR * 2 + 8, SECTOR + 5], 7)
    chunks = make_set(os.path.join(base, 'chunks'), [SECTOR * 3 + 40, SECTOR * 2 + 12], 8,
                      before=b'LIST\x0a\0\0\0INFOabcdef', after=b'LIST\x04\0\0\0INFO')
    sets['chunks'] = chunks
    sets['flac'] = encode(os.path.join(base, 'three'), sets['three'], 'flac')
    wv4 = make_set(os.path.join(base, 'wv407'), [SECTOR * 8 + 1200, SECTOR * 3 + 2000, SECTOR * 4 + 16], 10)
    sets['wv407'] = encode(os.path.join(base, 'wv407'), wv4, 'wv')
    for name in sets['wv407']:
        wv407(os.path.join(base, 'wv407', name))
        os.unlink(os.path.join(base, 'wv407', name[:-3] + '.wav'))
    hz48 = make_set(os.path.join(base, 'hz48'), [4800 * 4 + 4, 9600], 9, rate=48000)
    for i, name in enumerate(hz48):
        os.rename(os.path.join(base, 'hz48', name), os.path.join(base, 'hz48', f'k48-{i + 1}.wav'))
    hz48 = [f'k48-{i + 1}.wav' for i in range(len(hz48))]
    paths = {k: [os.path.join(base, 'three' if k == 'flac' else k, n) for n in v] for k, v in sets.items()}
    paths['mixed'] = [paths['three'][0], paths['flac'][1], paths['three'][2]]
    hz48 = [os.path.join(base, 'hz48', n) for n in hz48]

    def names(key):
        return [os.path.basename(p) for p in paths[key]]

    def past_the_end(key, shift):
        sizes = [SIZES[p] for p in paths[key]]
        cuts = expected_cuts(sizes, shift)
        return any(c > sum(sizes) // SECTOR * SECTOR for c in cuts)

    for key in paths:
        for opts in ([], ['-f'], ['-u'], ['-n'], ['-k'], ['-c'], ['-c', '-f']):
            if opts[:1] in (['-f'], ['-u']) and past_the_end(key, opts[0][1]):
                continue  # Debian's stops half way through these; ours keeps to whole sectors (refusals below)
            differ(f'fix {" ".join(opts)} {key}', paths[key], ['fix', '-O', 'always'] + opts + names(key))
    differ('fix -r none leading', paths['leading'], ['fix', '-r', 'none'] + names('leading')[::-1])
    differ('fix -r none -k leading', paths['leading'], ['fix', '-r', 'none', '-k', '--'] + names('leading'))
    differ('fix -r none skips', paths['leading'], ['fix', '-r', 'none', '-w', '--'] + names('leading'))
    differ('fix -o flac', paths['three'], ['fix', '-o', 'flac'] + names('three'))
    differ('fix -u -n -o flac big', paths['big'], ['fix', '-u', '-n', '-o', 'flac'] + names('big'))
    differ('fix names', paths['mixed'], ['fix', '-d', 'out', '-a', 'P_', '-z', '_S'] + names('mixed'))
    differ('fix empty suffix into a folder', paths['flac'], ['fix', '-d', 'out/', '-z', ''] + names('flac'))
    for progress in (['-P', 'dot'], ['-P', 'none'], ['-q'], ['-H'], ['-P', 'spin'], ['-P', 'face']):
        differ(f'fix {progress}', paths['big'], ['fix'] + progress + names('big'))
        differ(f'join {progress}', paths['three'], ['join'] + progress + names('three'))
    differ('fix -O never existing', paths['three'], ['fix', '-O', 'never'] + names('three'),
           lambda d: open(os.path.join(d, 'track01-fixed.wav'), 'wb').write(b'old'))
    differ('fix -O ask without a terminal at the first', paths['three'], ['fix'] + names('three'),
           lambda d: open(os.path.join(d, 'track01-fixed.wav'), 'wb').write(b'old'))
    differ('fix -O always existing', paths['three'], ['fix', '-O', 'always'] + names('three'),
           lambda d: open(os.path.join(d, 'track01-fixed.wav'), 'wb').write(b'old'))
    for progress in ('pct', 'dot', 'none', 'spin', 'face'):
        differ(f'fix into a missing folder -P {progress}', paths['three'], ['fix', '-P', progress, '-d', 'nowhere']
               + names('three'))
        differ(f'join into a missing folder -P {progress}', paths['three'], ['join', '-P', progress, '-d', 'nowhere']
               + names('three'))
    differ('fix -o with an extension', paths['three'], ['fix', '-o', 'flac ext=fla'] + names('three'))
    differ('join -O never existing', paths['three'], ['join', '-O', 'never'] + names('three'),
           lambda d: open(os.path.join(d, 'joined.wav'), 'wb').write(b'old'))
    differ('join -O ask without a terminal', paths['three'], ['join'] + names('three'),
           lambda d: open(os.path.join(d, 'joined.wav'), 'wb').write(b'old'))
    # The question on a terminal, where a run that goes on or stops at the first output is the same for both.
    def existing(*names):
        return lambda d: [open(os.path.join(d, n), 'wb').write(b'old') for n in names]
    for answers, prepare in ((b'n\n', existing('track01-fixed.wav')), (b'x\na\n', existing('track01-fixed.wav', 'track03-fixed.wav')),
                             (b'r\n\nother.wav\n', existing('track01-fixed.wav')), (b'v\n', existing('track01-fixed.wav')),
                             (b'y\ny\n', existing('track01-fixed.wav', 'track02-fixed.wav'))):
        differ(f'fix answering {answers!r}', paths['three'], ['fix'] + names('three'), prepare, answers)
    for answers in (b'y\n', b'n\n', b'r\nother.wav\n', b'a\n'):
        differ(f'join answering {answers!r}', paths['three'], ['join'] + names('three'), existing('joined.wav'), answers)
    differ('fix not CD quality', paths['three'] + hz48, ['fix'] + names('three') + [os.path.basename(p) for p in hz48])
    differ('fix missing file', paths['three'], ['fix'] + names('three') + ['nothere.wav'])
    differ('fix -F list', paths['three'], ['fix', '-F', 'list'],
           lambda d: open(os.path.join(d, 'list'), 'w').write('\n'.join(names('three')[::-1]) + '\n'))
    for bad in (['fix'], ['fix', '-Z'], ['fix', '-r', 'sideways', 'a.wav'], ['fix', '-h'], ['join', '-h'],
                ['join', 'track01.wav'], ['join', '-r', 'ask', 'track01.wav', 'track02.wav']):
        differ(' '.join(bad), paths['three'], bad)
    for key in ('three', 'twelve', 'aligned', 'big', 'mixed', 'odd-last', 'chunks', 'short', 'wv407'):
        for opts in ([], ['-b'], ['-n'], ['-e'], ['-b', '-e']):
            differ(f'join {" ".join(opts)} {key}', paths[key], ['join', '-O', 'always'] + opts + names(key))
    differ('join -o flac names', paths['three'], ['join', '-o', 'flac', '-d', 'out', '-a', 'all', '-z', '_x']
           + names('three'))
    differ('join -a', paths['three'], ['join', '-a', 'P_'] + names('three'))
    # The natural order: digit runs by value, a leading zero as decimals, bytes otherwise.
    order = os.path.join(base, 'order')
    os.makedirs(order)
    odd = ['t10.wav', 't2.wav', 't1.wav', 'T3.wav', 't01.wav', 't002.wav', 'a-1.wav', 'a_1.wav', 'a1.wav', 'A1.wav',
           't 5.wav', 'x10y2.wav', 'x10y10.wav', 'x9y30.wav', 'x9y030.wav', '10.wav', '9.wav', '09.wav']
    for i, name in enumerate(odd):
        wave(os.path.join(order, name), audio(400 + i, SECTOR + 4 * i))
    odd_paths = [os.path.join(order, n) for n in odd]
    for reorder in ([], ['-r', 'natural'], ['-r', 'ascii'], ['-r', 'none']):
        differ(f'join order {reorder}', odd_paths, ['join', '-P', 'none'] + reorder + odd)
        differ(f'fix order {reorder}', odd_paths, ['fix', '-P', 'none'] + reorder + odd)
    differ('join 48 kHz', hz48, ['join'] + [os.path.basename(p) for p in hz48])
    differ('join mixed rates', paths['three'][:1] + hz48[:1],
           ['join', names('three')[0], os.path.basename(hz48[0])])
    return paths


def expected_cuts(sizes, shift):
    """Where the track breaks go, unclamped."""
    cuts, at = [], 0
    for size in sizes[:-1]:
        at += size
        cuts.append({'b': at // SECTOR * SECTOR, 'f': -(-at // SECTOR) * SECTOR,
                     'u': (at + SECTOR // 2) // SECTOR * SECTOR}[shift])
    return cuts


def expected_fix(datas, shift='b', pad=True):
    """What fixing the audio DATAS gives, as independent arithmetic: the outputs' audio. A break that
    would fall past the last whole sector falls on it."""
    total = sum(len(d) for d in datas)
    joined = b''.join(datas)
    cuts = [0]
    for cut in expected_cuts([len(d) for d in datas], shift):
        cuts.append(max(cuts[-1], min(cut, total // SECTOR * SECTOR)))
    cuts.append(total)
    outs = [joined[a:b] for a, b in zip(cuts, cuts[1:])]
    if pad:
        outs[-1] += bytes(-total % SECTOR)
    return outs


def reference_formats(base, paths):
    """Formats Debian's refuses: the outputs hold the reference decoders' audio, shifted."""
    cases = []
    folder = os.path.join(base, 'refuse')
    sizes = [SECTOR * 6 + 1000, SECTOR * 4 + 2348, SECTOR * 3 + 4, SECTOR * 2 + 1176]
    names = make_set(folder, sizes, 11)
    cases.append(('WavPack 5', encode(folder, names, 'wv')))
    cases.append(('Shorten', encode(folder, names, 'shn')))
    ext = os.path.join(base, 'extensible')
    os.makedirs(ext)
    for i, size in enumerate(sizes):
        wave(os.path.join(ext, f'ext{i + 1}.wav'), audio(300 + i, size), extensible=True)
    cases.append(('EXTENSIBLE', [os.path.join(ext, f'ext{i + 1}.wav') for i in range(len(sizes))]))
    ape = os.path.join(CORPUS, 'taglib-testdata', 'data')
    if CORPUS and os.path.exists(os.path.join(ape, 'mac-399.ape')):
        cases.append(("Monkey's Audio", [os.path.join(ape, 'mac-399.ape'), os.path.join(ape, 'mac-396.ape')]))
    for label, files in cases:
        files = [f if os.path.isabs(f) else os.path.join(folder, f) for f in files]
        datas = []
        for f in files:
            dst = os.path.join(WORK, 'decoded.wav')
            decode(f, dst)
            blob = open(dst, 'rb').read()
            datas.append(data_of(blob) if blob[20:22] == b'\x01\x00' else blob[blob.index(b'data') + 8:])
        for shift in 'bfu':
            d = tempfile.mkdtemp(dir=WORK)
            rc, _, err = run(OURS, ['fix', '-r', 'none', '-k', '-' + shift, '-d', d] + files, WORK)
            written = snapshot(d)
            got = [data_of(written.get(os.path.basename(f).rsplit('.', 1)[0] + '-fixed.wav', b'RIFF' + bytes(40)))
                   for f in files]
            check(f'{label} -{shift}: status', rc == 0, err.decode(errors='replace'))
            check(f'{label} -{shift}: the shifted reference audio', got == expected_fix(datas, shift),
                  str([len(g) for g in got]))
            check(f'{label} -{shift}: whole sectors', all(len(g) % SECTOR == 0 for g in got))
        d = tempfile.mkdtemp(dir=WORK)
        rc, _, err = run(OURS, ['join', '-r', 'none', '-d', d] + files, WORK)
        joined = data_of(snapshot(d).get('joined.wav', b'RIFF' + bytes(40)))
        total = sum(len(x) for x in datas)
        check(f'{label} join', rc == 0 and joined == b''.join(datas) + bytes(-total % SECTOR),
              err.decode(errors='replace'))


def damaged(path, offset_from_end=None, at=None):
    blob = bytearray(open(path, 'rb').read())
    pos = at if at is not None else len(blob) - offset_from_end
    blob[pos] ^= 0x55
    open(path, 'wb').write(bytes(blob))


def refusals(base, paths):
    """Where Debian's is unsafe: ours refuses, stops and leaves nothing under a final name."""
    three = paths['three']

    def fresh(files):
        d = tempfile.mkdtemp(dir=WORK)
        for f in files:
            shutil.copy(f, d)
        return d, [os.path.basename(f) for f in files]

    # An output that would replace an input, by name or through a link.
    d, names = fresh(three)
    before = snapshot(d)
    rc, _, err = run(OURS, ['fix', '-O', 'always', '-z', ''] + names, d)
    check('fix onto its input is refused', rc == 1 and snapshot(d) == before
          and b'error: output file would overwrite input file: [track01.wav]' in err, repr(err))
    os.symlink('track02.wav', os.path.join(d, 'track01-fixed.wav'))
    before = snapshot(d)
    rc, _, err = run(OURS, ['fix', '-O', 'always'] + names, d)
    check('fix through a link onto an input is refused', rc == 1 and snapshot(d) == before, repr(err))
    rc, _, err = run(OURS, ['join', '-O', 'always', '-a', 'track03', '-z', ''] + names, d)
    check('join onto an input is refused', rc == 1 and snapshot(d) == before
          and b'would overwrite input file: [track03.wav]' in err, repr(err))

    # The same input twice: Debian's writes the first output and replaces it with the second.
    d, names = fresh(three)
    before = snapshot(d)
    rc, _, err = run(OURS, ['fix', '-O', 'always', names[0], names[0]], d)
    check('fix of one input twice is refused', rc == 1 and snapshot(d) == before
          and b'would overwrite another output file: [track01-fixed.wav]' in err, repr(err))

    # Damaged inputs stop the run before any output takes its name.
    flacs = paths['flac']
    d, names = fresh(flacs)
    damaged(os.path.join(d, names[1]), at=26)  # the MD5 signature in STREAMINFO
    rc, _, err = run(OURS, ['fix', '-O', 'always'] + names, d)
    check('fix of a FLAC file whose MD5 differs', rc == 1 and set(snapshot(d)) == set(names)
          and b'MD5 signature mismatch' in err and b'error: failed to fix files' in err, repr(err))
    rc, _, err = run(OURS, ['join', '-O', 'always'] + names, d)
    check('join of a FLAC file whose MD5 differs', rc == 1 and set(snapshot(d)) == set(names), repr(err))

    d, names = fresh(paths['big'])
    names = encode(d, names, 'wv')
    for name in os.listdir(d):
        if name.endswith('.wav'):
            os.unlink(os.path.join(d, name))
    damaged(os.path.join(d, names[1]), at=os.path.getsize(os.path.join(d, names[1])) // 2)
    rc, _, err = run(OURS, ['fix', '-O', 'always'] + names, d)
    check('fix of a WavPack file with CRC errors', rc == 1 and set(snapshot(d)) == set(names)
          and b'crc errors' in err, repr(err))

    d, names = fresh(flacs)
    blob = open(os.path.join(d, names[2]), 'rb').read()
    open(os.path.join(d, names[2]), 'wb').write(blob[:len(blob) // 2])
    rc, _, err = run(OURS, ['fix', '-O', 'always'] + names, d)
    check('fix of a truncated FLAC file', rc == 1 and set(snapshot(d)) == set(names), repr(err))

    d, names = fresh(paths['big'][:2])
    names = encode(d, names, 'shn')
    for name in os.listdir(d):
        if name.endswith('.wav'):
            os.unlink(os.path.join(d, name))
    for i in range(50):
        damaged(os.path.join(d, names[0]), at=os.path.getsize(os.path.join(d, names[0])) // 2 + i)
    rc, _, err = run(OURS, ['fix', '-O', 'always'] + names, d)
    check('fix of a damaged Shorten file', rc == 1 and set(snapshot(d)) == set(names)
          and b'error while transferring 706600-byte data chunk: [track01.shn]' in err, repr(err))

    # A write that fails half way (the file size limit) leaves no output, and the old one in place.
    d, names = fresh(paths['big'])
    open(os.path.join(d, 'track02-fixed.wav'), 'wb').write(b'old')
    before = snapshot(d)

    def limit(size):
        def apply():
            import resource
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
        return apply
    for mode, size in ((['fix'], 400000), (['fix', '-o', 'flac'], 100000), (['join'], 400000)):
        rc, _, err = run(OURS, mode + ['-O', 'always'] + names, d, preexec_fn=limit(size))
        check(f'{" ".join(mode)} that cannot write leaves nothing', rc == 1 and snapshot(d) == before, repr(err))

    # Without a terminal to ask on, a second output that exists stops the run: Debian's keeps the first
    # output, ours leaves none.
    d, names = fresh(three)
    open(os.path.join(d, 'track02-fixed.wav'), 'wb').write(b'old')
    before = snapshot(d)
    rc, _, err = run(OURS, ['fix'] + names, d)
    check('fix stopped at the question leaves nothing', rc == 1 and snapshot(d) == before and err.endswith(
        b'\nshntool [fix]: error: standard input is not a terminal -- cannot prompt for overwrite action.  '
        b'use "-O always" or "-O never".\n'), repr(err))

    # An answer "no" on the second question and a SIGTERM at the question: nothing is left behind.
    for answer in (b'n\n', None):
        d, names = fresh(three)
        open(os.path.join(d, 'track02-fixed.wav'), 'wb').write(b'old')
        before = snapshot(d)
        master, slave = pty.openpty()
        p = subprocess.Popen([OURS, 'fix'] + names, cwd=d, env=ENV, stdin=slave, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE)
        os.close(slave)
        err = b''
        deadline = time.time() + 30
        while b'Overwrite' not in err and time.time() < deadline and p.poll() is None:
            if select.select([p.stderr], [], [], 0.5)[0]:
                err += os.read(p.stderr.fileno(), 4096)
        temps = [f for f in os.listdir(d) if f.endswith('.part')]
        if answer:
            os.write(master, answer)
        else:
            p.send_signal(signal.SIGTERM)
        p.communicate(timeout=30)
        os.close(master)
        label = 'answer no' if answer else 'SIGTERM'
        check(f'fix {label} at the question leaves nothing', temps and p.returncode != 0 and snapshot(d) == before,
              f'{temps} {p.returncode} {sorted(snapshot(d))}')

    # A forward shift where the set is shorter than a sector: every file but the last stays whole sectors.
    d, names = fresh(paths['short'])
    rc, _, err = run(OURS, ['fix', '-f'] + names, d)
    datas = [data_of(open(p, 'rb').read()) for p in paths['short']]
    got = [data_of(open(os.path.join(d, n[:-4] + '-fixed.wav'), 'rb').read()) for n in names]
    check('fix -f of a set short of a sector', rc == 0 and got == expected_fix(datas, 'f'), repr(err))


def main():
    global WORK
    WORK = tempfile.mkdtemp(prefix='shntool-fix-')
    try:
        base = os.path.join(WORK, 'sets')
        paths = differential(base)
        reference_formats(base, paths)
        refusals(base, paths)
    finally:
        shutil.rmtree(WORK, ignore_errors=True)
    return report(problems, f"{counted['runs']} runs against Debian's, {counted['checks']} checks, "
                            f'{len(problems)} problems')


sys.exit(main())
