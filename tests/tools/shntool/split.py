#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Our shntool's split mode.

split.py differential OURS PEER FIXTURES [CORPUS]: runs ours and Debian's on the same inputs, split points and options;
standard output, standard error, exit status and the files written must be the same.
split.py formats OURS FIXTURES [CORPUS]: on the inputs Debian's refuses, where ours differs on purpose
and on damaged inputs: the pieces hold the samples the reference decoders give, nothing is left behind."""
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

from common import report, tool_env

MODE, OURS = sys.argv[1], os.path.abspath(sys.argv[2])
HERE = os.path.dirname(os.path.abspath(__file__))
# WAVE shapes Debian's refuses and ours reads (see DELIBERATE in differential.py).
READ_ON_PURPOSE = {'ext-16.wav', 'ext-24.wav', 'ext-float.wav', 'rf64-small.wav', 'odd-list-pad.wav'}


def wave(channels, rate, bits, seconds, seed, extensible=False):
    """A canonical WAVE file of deterministic noise."""
    align = channels * bits // 8
    data = random.Random(seed).randbytes(rate * align * seconds)
    if extensible:
        fmt = struct.pack('<HHIIHHHHIH14s', 0xfffe, channels, rate, rate * align, align, bits, 22, bits, 3, 1,
                          b'\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71')
    else:
        fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * align, align, bits)
    return (b'RIFF' + struct.pack('<I', 4 + 8 + len(fmt) + 8 + len(data)) + b'WAVE' + b'fmt ' +
            struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data)


CUE = '''REM GENRE Rock
PERFORMER "The Band"
TITLE "Great Album"
FILE "cd.wav" WAVE
  TRACK 01 AUDIO
    TITLE "First Song"
    INDEX 00 00:00:00
    INDEX 01 00:02:00
  TRACK 02 AUDIO
    TITLE "Second: Song/Two"
    PERFORMER "Guest"
    INDEX 00 00:06:00
    INDEX 01 00:07:10
  TRACK 03 AUDIO
    TITLE "Third"
    INDEX 01 00:12:74
  TRACK 04 AUDIO
    TITLE "Fourth"
    INDEX 01 00:16:00
'''
# Starts at zero, CR LF line ends, a title's quotes left open, lower-case keywords that do not count.
CUE_PLAIN = ('TITLE "Z"\r\nFILE "cd.wav" WAVE\r\n  TRACK 01 AUDIO\r\n    TITLE "A1\r\n    INDEX 01 00:00:00\r\n'
             '  TRACK 02 AUDIO\r\n    title "lower"\r\n    INDEX 01 00:05:00\r\n  TRACK 03 AUDIO\r\n'
             '    TITLE "A3" extra\r\n    INDEX 01 0:09:30\r\n')
FILES = {
    'cd.wav': lambda: wave(2, 44100, 16, 20, 1),
    'mono.wav': lambda: wave(1, 44100, 16, 6, 2),
    'k48.wav': lambda: wave(2, 48000, 16, 6, 3),
    'sheet.cue': lambda: CUE.encode(),
    'plain.cue': lambda: CUE_PLAIN.encode(),
    'points.txt': lambda: b'0:05\n0:09.30\n441000\n',
    'zero.cue': lambda: CUE.replace('INDEX 01 00:02:00', 'INDEX 01 00:00:00').encode(),
    'unordered.cue': lambda: CUE.replace('00:12:74', '00:05:00').encode(),
    'badframes.cue': lambda: CUE.replace('00:12:74', '00:12:75').encode(),
}

# (what, arguments, standard input). Progress is "pct" unless a case says otherwise.
P = ['-P', 'none']
CASES = [
    ('CUE sheet with a pregap, INDEX 00 and 01', ['split', '-f', 'sheet.cue', 'cd.wav'], ''),
    ('CUE sheet: names from its fields', ['split', '-f', 'sheet.cue', '-t', '%n - %p - %a - %t', 'cd.wav'], ''),
    ('CUE sheet: names, translated characters, first number',
     ['split'] + P + ['-f', 'sheet.cue', '-t', '%n %t', '-m', ':-/_', '-c', '5', 'cd.wav'], ''),
    ('CUE sheet: names with prefix, postfix and a count format',
     ['split'] + P + ['-f', 'sheet.cue', '-t', '[%n]%t', '-n', '%03d', '-a', 'pre ', '-z', ' post', 'cd.wav'], ''),
    ('CUE sheet from standard input, starting at zero, CR LF', ['split'] + P + ['-t', '%n.%t', 'cd.wav'],
     CUE_PLAIN),
    ('CUE sheet from a file with -c 0', ['split'] + P + ['-f', 'plain.cue', '-c', '0', 'cd.wav'], ''),
    ('CUE sheet: first index zero is discarded', ['split'] + P + ['-f', 'zero.cue', 'cd.wav'], ''),
    ('CUE sheet: duplicate names', ['split'] + P + ['-f', 'sheet.cue', '-t', '%a', 'cd.wav'], ''),
    ('CUE sheet: points out of order', ['split'] + P + ['-f', 'unordered.cue', 'cd.wav'], ''),
    ('CUE sheet: 75 frames', ['split'] + P + ['-f', 'badframes.cue', 'cd.wav'], ''),
    ('CUE sheet: some tracks only', ['split', '-f', 'sheet.cue', '-x', '1,3-4', 'cd.wav'], ''),
    ('CUE sheet: a reversed range and one past the end', ['split'] + P + ['-f', 'sheet.cue', '-x', '4-2,9', 'cd.wav'],
     ''),
    ('points file, file name from standard input', ['split'] + P + ['-f', 'points.txt'], 'cd.wav\n'),
    ('bytes', ['split', 'cd.wav'], '352800\n705600\n1000\n'),
    ('m:ss', ['split'] + P + ['cd.wav'], '0:05\n00:10\n'),
    ('m:ss.ff and m:ss:ff', ['split'] + P + ['cd.wav'], '0:05.10\n0:10:74\n'),
    ('m:ss.nnn rounded to sectors', ['split'] + P + ['cd.wav'], '0:05.100\n0:10.999\n0:11.013\n'),
    ('m:ss.nnn nearest to the start', ['split'] + P + ['cd.wav'], '0:00.001\n0:01.500\n'),
    ('unaligned bytes, odd sizes padded', ['split'] + P + ['cd.wav'], '5\n1001\n705599\n'),
    ('the last point at the end is ignored', ['split'] + P + ['cd.wav'], '0:10\n0:20\n'),
    ('points in lines of other text', ['split'] + P + ['cd.wav'], ' 0:05 \nat 0:07x\n12 882001\n'),
    ('zero points discarded', ['split'] + P + ['cd.wav'], '0\n0:00\n0:05\n'),
    ('only a zero point', ['split'] + P + ['cd.wav'], '0\n'),
    ('no points', ['split'] + P + ['cd.wav'], ''),
    ('an empty line', ['split'] + P + ['cd.wav'], '0:05\n\n0:10\n'),
    ('not a time', ['split'] + P + ['cd.wav'], '0:05\n0:5\n'),
    ('three-digit fraction too long', ['split'] + P + ['cd.wav'], '0:05.1234\n'),
    ('seconds out of range', ['split'] + P + ['cd.wav'], '0:65\n'),
    ('frames out of range', ['split'] + P + ['cd.wav'], '0:05.75\n'),
    ('not greater than the previous', ['split'] + P + ['cd.wav'], '0:05\n0:03\n'),
    ('beyond the end', ['split'] + P + ['cd.wav'], '0:05\n0:21\n'),
    ('split every length', ['split', '-l', '0:05', 'cd.wav'], ''),
    ('split every length, short last file', ['split'] + P + ['-l', '0:07.30', 'cd.wav'], ''),
    ('split every length in bytes', ['split', '-P', 'dot', '-l', '1000000', 'cd.wav'], ''),
    ('spinning progress, some skipped', ['split', '-P', 'spin', '-x', '2', '-l', '0:07', 'cd.wav'], ''),
    ('faces', ['split', '-P', 'face', '-l', '0:07', 'cd.wav'], ''),
    ('an extension of our own', ['split', '-o', 'flac ext=fla', '-l', '0:10', 'cd.wav'], ''),
    ('split every length wins over -f', ['split'] + P + ['-f', 'sheet.cue', '-l', '0:10', 'cd.wav'], ''),
    ('split every length, names by -t', ['split'] + P + ['-l', '0:10', '-t', '%n-%t', 'cd.wav'], ''),
    ('split every length, too long', ['split'] + P + ['-l', '0:20', 'cd.wav'], ''),
    ('split every length, not a length', ['split'] + P + ['-l', 'abc', 'cd.wav'], ''),
    ('lead-in and lead-out', ['split'] + P + ['-f', 'points.txt', '-e', '0:01', '-u', '1000', 'cd.wav'], ''),
    ('lead-in rounded', ['split'] + P + ['-f', 'points.txt', '-e', '0:00.100', 'cd.wav'], ''),
    ('lead-in too long', ['split'] + P + ['-f', 'points.txt', '-e', '0:05', 'cd.wav'], ''),
    ('lead-out too long', ['split'] + P + ['-f', 'points.txt', '-u', '0:11', 'cd.wav'], ''),
    ('count format without a number', ['split'] + P + ['-l', '0:10', '-n', 'x%dy', '-a', 'A', 'cd.wav'], ''),
    ('quiet', ['split', '-q', '-f', 'sheet.cue', 'cd.wav'], ''),
    ('into a folder', ['split'] + P + ['-d', 'out', '-l', '0:10', 'cd.wav'], ''),
    ('into a missing folder', ['split'] + P + ['-d', 'missing', '-l', '0:10', 'cd.wav'], ''),
    ('existing output, never overwrite', ['split'] + P + ['-O', 'never', '-l', '0:10', 'cd.wav'], ''),
    ('existing output, never overwrite, dots', ['split', '-P', 'dot', '-O', 'never', '-l', '0:10', 'cd.wav'], ''),
    ('existing output, always overwrite', ['split'] + P + ['-O', 'always', '-l', '0:10', 'cd.wav'], ''),
    ('existing output, nobody to ask', ['split'] + P + ['-l', '0:10', 'cd.wav'], ''),
    ('hours', ['split'] + P + ['-H', '-l', '0:10', 'cd.wav'], ''),
    ('not CD quality: m:ss and bytes', ['split'] + P + ['mono.wav'], '0:01\n88201\n'),
    ('not CD quality: milliseconds on whole samples', ['split'] + P + ['k48.wav'], '0:01.005\n0:02.250\n'),
    ('FLAC input, FLAC output', ['split', '-o', 'flac', '-l', '0:05', 'cd.flac'], ''),
    ('FLAC input', ['split'] + P + ['-f', 'sheet.cue', 'cd.flac'], ''),
    ('two inputs: the first is split', ['split'] + P + ['-l', '0:10', 'cd.wav', 'mono.wav'], ''),
    ('missing input', ['split'] + P + ['-l', '0:05', 'missing.wav'], ''),
    ('missing split point file', ['split'] + P + ['-f', 'missing.cue', 'cd.wav'], ''),
    ('no input and no split point file', ['split'] + P, ''),
    ('negative first number', ['split', '-c', '-3', 'cd.wav'], ''),
    ('-x out of range', ['split', '-x', '1-300', '-l', '0:05', 'cd.wav'], ''),
    ('-x zero', ['split', '-x', 'abc', '-l', '0:05', 'cd.wav'], ''),
    ('-x with empty items and trailing text', ['split'] + P + ['-x', ',2a,,', '-l', '0:05', 'cd.wav'], ''),
    ('Shorten input through the helper', ['split', '-l', '0:00.50', 'good.shn'], ''),
    ('WavPack 4 input through the helper', ['split'] + P + ['-x', '2-3', 'lossless-407.wv'], '1:00\n0:01\n0:01.50\n'),
    ('Monkey\'s Audio input through the helper', ['split'] + P + ['mac-399.ape'], '0:01\n100000\n'),
    ('every length zero: as many files as allowed', ['split'] + P + ['-l', '0', 'cd.wav'], ''),
    ('help', ['split', '-h'], ''),
    ('bad option', ['split', '-Z'], ''),
    ('option without its value', ['split', '-f'], ''),
]
# Cases run in a folder that already holds split-track02.wav.
EXISTING = {'existing output, never overwrite', 'existing output, never overwrite, dots', 'existing output, always overwrite', 'existing output, nobody to ask'}


# Taken from the shared fixtures and the corpus when they are there.
BORROWED = ['good.shn', 'lossless-407.wv', os.path.join('taglib-testdata', 'data', 'mac-399.ape')]


def make_inputs(folder, fixtures, corpus):
    for name in BORROWED:
        for source in (fixtures, corpus):
            if source and os.path.exists(os.path.join(source, name)):
                shutil.copy(os.path.join(source, name), folder)
                FILES.setdefault(os.path.basename(name), None)
    for name, make in list(FILES.items()):
        if make is None:
            continue
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(make())
    subprocess.run(['flac', '-s', '-f', 'cd.wav', '-o', 'cd.flac'], cwd=folder, check=True)
    os.mkdir(os.path.join(folder, 'out'))


def decoded(path):
    """A FLAC file's audio through the flac tool."""
    return subprocess.run(['flac', '-s', '-d', '-c', '--force-raw-format', '--endian=little', '--sign=signed',
                           path], capture_output=True, check=True).stdout


def run(tool, args, stdin, inputs, work, env, existing):
    folder = tempfile.mkdtemp(dir=work)
    for name in os.listdir(inputs):
        src = os.path.join(inputs, name)
        (shutil.copytree if os.path.isdir(src) else shutil.copy)(src, os.path.join(folder, name))
    if existing:
        with open(os.path.join(folder, 'split-track02.wav'), 'wb') as f:
            f.write(b'old')
    p = subprocess.run([tool] + args, cwd=folder, env=env, input=stdin.encode(), capture_output=True, timeout=120)
    written = {}
    for root, _, found in os.walk(folder):
        for name in found:
            path = os.path.join(root, name)
            rel = os.path.relpath(path, folder)
            if os.path.exists(os.path.join(inputs, rel)):
                continue
            written[rel] = open(path, 'rb').read()
    shutil.rmtree(folder)
    return p.returncode, p.stdout, p.stderr.replace(tool.encode() + b':', b'shntool:'), written


def asked(tool, answers, inputs, work, env):
    """What a split into two existing names shows on a terminal given ANSWERS, and the files it leaves."""
    folder = tempfile.mkdtemp(dir=work)
    shutil.copy(os.path.join(inputs, 'cd.wav'), folder)
    for name in ('split-track01.wav', 'split-track02.wav'):
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(b'old')
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        os.execve(tool, [tool, 'split', '-P', 'none', '-l', '0:10', 'cd.wav'], env)
    shown, pending = b'', list(answers)
    while True:
        if not select.select([fd], [], [], 30)[0]:
            os.kill(pid, signal.SIGKILL)  # waits for an answer it was not given
            shown += b'<no end>'
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        shown += chunk
        if pending and shown.count(b'? ') + shown.count(b'New name: ') > len(answers) - len(pending):
            os.write(fd, pending.pop(0).encode() + b'\n')
    os.waitpid(pid, 0)
    os.close(fd)
    left = {f: open(os.path.join(folder, f), 'rb').read() for f in sorted(os.listdir(folder))}
    shutil.rmtree(folder)
    return shown, left


def differential(peer, fixtures, corpus):
    env = tool_env(OURS)
    work = tempfile.mkdtemp(prefix='shntool-split-')
    failures = []
    try:
        inputs = os.path.join(work, 'inputs')
        os.mkdir(inputs)
        make_inputs(inputs, fixtures, corpus)
        for what, args, stdin in CASES:
            if args[-1].endswith(('.shn', '.wv', '.ape')) and args[-1] not in FILES:
                print(f'{what}: no {args[-1]} here')
                continue
            ours, theirs = (run(tool, args, stdin, inputs, work, env, what in EXISTING) for tool in (OURS, peer))
            if ours == theirs:
                continue
            lines = [f'{what}: {" ".join(args)}']
            for label, a, b in zip(('rc', 'stdout', 'stderr'), ours, theirs):
                if a != b:
                    lines.append(f'  {label}:\n    ours: {a!r}\n    peer: {b!r}')
            if ours[3] != theirs[3]:
                lines.append(f'  written: ours {sorted((k, len(v)) for k, v in ours[3].items())}\n'
                             f'        peer {sorted((k, len(v)) for k, v in theirs[3].items())}')
                lines += [f'  {k}: differs' for k in ours[3] if k in theirs[3] and ours[3][k] != theirs[3][k]]
            failures.append('\n'.join(lines))
        # The overwrite question on a terminal, answered: yes then no, always, never, rename, a wrong answer.
        for answers in (['y', 'n'], ['a'], ['v'], ['r', 'new.wav', 'y'], ['x', 'n', 'n']):
            ours, theirs = (asked(tool, answers, inputs, work, env) for tool in (OURS, peer))
            if ours != theirs:
                failures.append(f'answers {answers}:\n  ours: {ours!r}\n  peer: {theirs!r}')
        # Every shape of WAVE file the other modes are compared on, cut by bytes.
        cases = os.path.join(work, 'cases')
        subprocess.run([sys.executable, os.path.join(HERE, 'make-wave-cases.py'), cases], check=True)
        shapes = sorted(n for n in os.listdir(cases) if n not in READ_ON_PURPOSE)
        for name in shapes:
            args = ['split', '-P', 'none', name]
            ours, theirs = (run(tool, args, '0\n1176\n4704\n', cases, work, env, False) for tool in (OURS, peer))
            if b'error: failed to split file' in theirs[2]:
                # A short input: the same texts, but ours keeps none of the pieces before the fault.
                theirs = theirs[:3] + ({},)
            if ours != theirs and theirs[0] >= 0:  # no comparison where Debian's crashed
                failures.append(f'{name}: {" ".join(args)}\n  ours: {ours[:3]!r}\n  peer: {theirs[:3]!r}')
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f'{len(CASES)} command lines and {len(shapes)} WAVE shapes, {len(failures)} differences')


def data_of(wav):
    at = wav.index(b'data')
    size = struct.unpack('<I', wav[at + 4:at + 8])[0]
    return wav[at + 8:at + 8 + size]


def formats(fixtures, corpus):
    """Where Debian's cannot be asked: the pieces against the reference decoders' audio."""
    env = tool_env(OURS)
    tools = os.path.dirname(OURS)
    work = tempfile.mkdtemp(prefix='shntool-split-formats-')
    failures = []

    def split(args, stdin='', cwd=work):
        return subprocess.run([OURS, 'split', '-P', 'none', '-O', 'always'] + args, cwd=cwd, env=env,
                              input=stdin.encode(), capture_output=True, timeout=120)

    def pieces(folder=work):
        return sorted(f for f in os.listdir(folder) if f.startswith('split-track'))

    def clear():
        for f in pieces():
            os.remove(os.path.join(work, f))

    try:
        for name in ('lossless.wv', 'extensible.wav', 'good.shn', 'good.flac', 'badmd5.flac', 'corrupt.wv',
                     'truncated.wav', 'cd.wav'):
            shutil.copy(os.path.join(fixtures, name), work)
        references = {
            'lossless.wv': ['wvunpack', '-q', '-y', 'lossless.wv', '-o', '-'],
            'good.shn': [os.path.join(tools, 'shorten'), '-x', 'good.shn', '-'],
            'good.flac': ['flac', '-s', '-d', '-c', 'good.flac'],
            'extensible.wav': ['cat', 'extensible.wav'],
        }
        ape = os.path.join(corpus, 'taglib-testdata', 'data', 'mac-399.ape') if corpus else ''
        if ape and os.path.exists(ape):
            shutil.copy(ape, work)
            references['mac-399.ape'] = [os.path.join(tools, 'mac'), 'mac-399.ape', '-', '-d']
        for name, command in references.items():
            audio = data_of(subprocess.run(command, cwd=work, capture_output=True, check=True).stdout)
            # Three pieces: a byte count (odd for WAVE: flac takes whole samples only), a sector-rounded time,
            # the rest.
            for fmt, first in (('wav', 4097), ('flac', 4096)):
                clear()
                p = split(['-o', fmt, name], f'{first}\n0:00.500\n')
                got = pieces()
                if fmt == 'flac':
                    parts = [decoded(os.path.join(work, f)) for f in got]
                else:
                    parts = [data_of(open(os.path.join(work, f), 'rb').read()) for f in got]
                cuts = [0, first, 89376, len(audio)] if len(audio) > 89376 else None
                if p.returncode != 0 or cuts is None or len(parts) != 3 or \
                        any(parts[i] != audio[cuts[i]:cuts[i + 1]] for i in range(3)):
                    failures.append(f'{name} -o {fmt}: rc {p.returncode}, pieces {got} '
                                    f'{[len(x) for x in parts]}, audio {len(audio)}\n  {p.stderr!r}')
        # Damaged inputs stop the run, and no piece is left under its name, not even the good ones before.
        for name, text in (('badmd5.flac', 'FLAC MD5 signature mismatch'), ('corrupt.wv', 'crc errors'),
                           ('truncated.wav', 'error while transferring')):
            clear()
            p = split([name], '0:00.20\n0:01\n')
            left = [f for f in os.listdir(work) if f.startswith(('split-track', '.split-track'))]
            if p.returncode != 1 or text not in p.stderr.decode() or 'error: failed to split file' not in \
                    p.stderr.decode() or left:
                failures.append(f'damaged {name}: rc {p.returncode}, left {left}\n  {p.stderr!r}')
        # Where ours answers differently from Debian's on purpose.
        # FLAC takes whole samples only: Debian's says OK and leaves nothing; ours says why and fails.
        clear()
        p = split(['-o', 'flac', 'cd.wav'], '4097\n')
        if p.returncode != 1 or b'error: failed to split file' not in p.stderr or \
                [f for f in os.listdir(work) if 'split-track' in f]:
            failures.append(f'FLAC pieces of part samples: rc {p.returncode}\n  {p.stderr!r}')
        # Pieces that would take one name are refused before anything is written (Debian's writes the first and
        # then asks about it, or with -O always keeps only the last).
        clear()
        p = split(['-n', 'abc', '-l', '0:01', 'cd.wav'])
        if p.returncode != 1 or b'error: detected duplicate filenames: [abc]' not in p.stderr or pieces():
            failures.append(f'pieces named alike: rc {p.returncode}\n  {p.stderr!r}')
        # Pieces are written as WAVE or FLAC only.
        p = split(['-o', 'wv', '-l', '0:01', 'cd.wav'])
        if p.returncode != 1 or b'error: invalid file format: [wv]' not in p.stderr or pieces():
            failures.append(f'-o wv: rc {p.returncode}\n  {p.stderr!r}')
        # Neither the input nor the split point file is written over; as after any refusal, the pieces before
        # it are kept.
        with open(os.path.join(work, 'points2.wav'), 'w') as f:
            f.write('0:01\n')
        p = split(['-f', 'points2.wav', '-a', 'points', '-n', '%d', 'cd.wav'])
        if p.returncode != 1 or b'would overwrite input file: [points2.wav]' not in p.stderr or \
                open(os.path.join(work, 'points2.wav')).read() != '0:01\n':
            failures.append(f'output onto the split point file: rc {p.returncode}\n  {p.stderr!r}')
        cd = data_of(open(os.path.join(work, 'cd.wav'), 'rb').read())
        clear()
        # A name that is the input's own: refused, the input unchanged and nothing else written.
        shutil.copy(os.path.join(work, 'cd.wav'), os.path.join(work, 'take1.wav'))
        before = open(os.path.join(work, 'take1.wav'), 'rb').read()
        p = split(['-a', 'take', '-n', '%d', '-l', '0:01', 'take1.wav'])
        if p.returncode != 1 or b'error: output file would overwrite input file: [take1.wav]' not in p.stderr or \
                open(os.path.join(work, 'take1.wav'), 'rb').read() != before or os.path.exists(
                    os.path.join(work, 'take2.wav')):
            failures.append(f'output onto the input: rc {p.returncode}\n  {p.stderr!r}')
        # Milliseconds that fall on a sector boundary keep their fraction (Debian's drops it).
        clear()
        p = split(['cd.wav'], '0:01.200\n')
        got = [data_of(open(os.path.join(work, f), 'rb').read()) for f in pieces()]
        if p.returncode != 0 or [len(x) for x in got] != [211680, len(cd) - 211680] or b'rounding' in p.stderr:
            failures.append(f'0:01.200 on CD audio: rc {p.returncode}, {[len(x) for x in got]}\n  {p.stderr!r}')
        # A count format with a conversion other than one integer is refused (Debian's prints garbage or crashes).
        for bad in ('%s', '%d%d', '%n'):
            p = split(['-n', bad, '-l', '0:01', 'cd.wav'])
            if p.returncode != 1 or b'file count output format must hold at most one integer conversion' not in \
                    p.stderr:
                failures.append(f'-n {bad}: rc {p.returncode}\n  {p.stderr!r}')
        # Frames on other than CD audio are 1/75 s, cut on whole samples.
        with open(os.path.join(work, 'mono.wav'), 'wb') as f:
            f.write(wave(1, 44100, 16, 3, 4))
        p = split(['mono.wav'], '0:01.01\n0:02.001\n')
        got = [len(data_of(open(os.path.join(work, f), 'rb').read())) for f in pieces()]
        if p.returncode != 0 or got != [89376, 87112, 88112]:
            failures.append(f'frames and milliseconds on mono audio: rc {p.returncode}, {got}\n  {p.stderr!r}')
        # A run stopped by a signal while a piece is being written leaves no piece, finished or not, and no
        # temporary file. The helper stands still halfway through the audio until then.
        clear()
        shutil.copy(os.path.join(work, 'fake.ape') if os.path.exists(os.path.join(work, 'fake.ape'))
                    else os.path.join(fixtures, 'fake.ape'), os.path.join(work, 'stalls.ape'))
        bindir = os.path.join(work, 'bin')
        os.mkdir(bindir)
        with open(os.path.join(bindir, 'mac'), 'w') as f:
            f.write('#!/bin/sh\nhead -c 200044 cd.wav\nexec sleep 10\n')
        os.chmod(os.path.join(bindir, 'mac'), 0o755)
        before = set(os.listdir(work))
        p = subprocess.Popen([OURS, 'split', '-P', 'none', 'stalls.ape'], cwd=work, env=tool_env(OURS, bindir),
                             stdin=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdin.write(b'0:00.50\n')
        p.stdin.close()
        seen = b''
        while b'split-track02.wav' not in seen:
            chunk = p.stderr.read1(4096)
            if not chunk:
                break
            seen += chunk
        p.terminate()
        p.wait(timeout=60)
        left = set(os.listdir(work)) - before
        if b'split-track02.wav' not in seen or left:
            failures.append(f'stopped by a signal: left {sorted(left)}\n  {seen!r}')
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f'{len(references)} formats, {len(failures)} failures')


CORPUS_AT = 5 if MODE == 'differential' else 4
CORPUS_ARG = sys.argv[CORPUS_AT] if len(sys.argv) > CORPUS_AT and os.path.isdir(sys.argv[CORPUS_AT]) else ''
if MODE == 'differential':
    sys.exit(differential(sys.argv[3], sys.argv[4], CORPUS_ARG))
sys.exit(formats(sys.argv[3], CORPUS_ARG))
