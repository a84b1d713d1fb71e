#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Runs our shntool and Debian's on the same files and compares what they print and write.

differential.py OURS PEER FIXTURES [CORPUS] prints one line per difference and exits 1 if any
difference is not one of the deliberate ones listed in DELIBERATE."""
import os
import shutil
import subprocess
import sys
import tempfile

from common import tool_env

OURS, PEER, FIXTURES = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
CORPUS = sys.argv[4] if len(sys.argv) > 4 and os.path.isdir(sys.argv[4]) else ''
HERE = os.path.dirname(os.path.abspath(__file__))

# Files whose answers differ on purpose, by mode ('*' = every mode, else the modes): what ours gives instead.
DELIBERATE = {
    # Debian's refuses WavPack 5 (stream version 0x410) files; ours decodes them.
    'lossless.wv': '*', 'hybrid.wv': '*', 'hybrid-nowvc.wv': '*', 'corrupt.wv': '*', 'truncated.wv': '*',
    'misaligned.wv': '*', 'wv-named.flac': '*',
    # Debian's refuses WAVE_FORMAT_EXTENSIBLE; ours reads it (PCM subformat only).
    'extensible.wav': '*', 'ext-16.wav': '*', 'ext-24.wav': '*', 'ext-float.wav': '*',
    # Ours names RF64 in a warning before the one Debian's prints alone.
    'rf64.wav': '*', 'rf64-small.wav': '*',
    # Debian's misses checksum errors: ours ends conv and hash in ERROR.
    'badmd5.flac': 'conv hash', 'corrupt-407.wv': 'conv hash',
    # A RIFF size past the end of the file: Debian's warning lands on the progress line; ours ends it with ERROR.
    'riffsize-big.wav': 'conv',
    # An odd chunk before the audio followed by its pad byte: Debian's takes the pad for the next chunk's
    # first byte and refuses the file; ours reads it as shorten and the lossy detector do.
    'odd-list-pad.wav': '*',
    # Debian's divides by zero (crash); ours warns.
    'zero-channels.wav': '*', 'zero-rate.wav': '*',
    # Helpers: Debian's drops these through pipes without a word; ours always warns.
    'fake.ape': '*', 'fake.shn': '*', 'fake.mkw': '*',
}


MIXED = ['cd.wav', '48k.wav', 'misaligned.wav', 'good.flac', 'junk.wav', 'lossless-407.wv', 'nonexistent.wav',
         'garbage.wav', 'truncated.wav', 'mono8.wav']
COMMAND_LINES = [
    ['len', '--'] + MIXED,
    ['len', '-ukb', '-Umb', '--'] + MIXED,
    ['len', '-u', 'gb', '-U', 'tb', '--', 'cd.wav', 'good.flac'],
    ['len', '-c', '-t', '--', 'cd.wav', 'long.flac'],
    ['len', '-H', '--', 'long.flac', 'mono8.wav'],
    ['len', '--', 'cd.wav', 'misaligned.wav', 'long.flac'],
    ['info', '--', 'cd.wav', 'good.flac', 'nonexistent.wav', 'list.wav'],
    ['info', '-H', '--', 'long.flac'],
    ['conv', '-P', 'pct', '-o', 'null', '--'] + MIXED,
    ['conv', '-P', 'dot', '-o', 'null', '--', 'cd.wav', 'long.flac', 'truncated.wav'],
    ['conv', '-P', 'none', '-o', 'null', '--', 'cd.wav', 'truncated.wav'],
    ['conv', '-q', '-o', 'null', '--', 'cd.wav', 'truncated.wav', 'nonexistent.wav'],
    ['conv', '-w', '-o', 'null', '--', 'truncated.wav', 'garbage.wav'],
    ['len', '-w', '--', 'garbage.wav', 'cd.wav'],
    ['len', '-F', 'nonexistent.list'],
    ['len', '-u'], ['len', '-u', 'zz', 'cd.wav'], ['len', '-Z', 'cd.wav'], ['info', '-Z'], ['strip', '-Z'],
    ['conv', '-Z'], ['strip', '-c', '-e', 'cd.wav'], ['strip', '-o', 'xyz', 'cd.wav'], ['strip', '-O', 'maybe', 'cd.wav'],
    ['strip', '-o'], ['len', '-h'], ['info', '-h'], ['conv', '-h'], ['strip', '-h'], ['-h'], ['-Z'], ['frobnicate'], [],
    ['hash', '--'] + MIXED,
    ['hash', '-s', '-P', 'dot', '--', 'cd.wav', 'mono8.wav', 'truncated.wav', 'good.shn'],
    ['hash', '-m', '-q', '--', 'cd.wav', 'truncated.wav', 'nonexistent.wav'],
    ['hash', '-w', '-P', 'none', '--', 'garbage.wav', 'truncated.flac', 'long.flac'],
    ['hash', '-c', '--', 'cd.wav', 'list-after.wav', 'junk.wav', 'misaligned.flac', 'lossless-407.wv', 'good.shn'],
    ['hash', '-c', '-s', '-P', 'dot', '--', 'mono8.wav', 'good.flac'],
    ['hash', '-c', '-P', 'none', '--', 'cd.wav', 'truncated.wav', 'good.flac'],
    ['hash', '-c', '--', 'truncated.wav', 'cd.wav'],
    ['hash', '-c', '-w', '--', 'cd.wav', 'nonexistent.wav'], ['hash', '-c'], ['hash', '-F', 'nonexistent.list'],
    ['hash', '-h'], ['hash', '-Z'], ['hash', '-P', 'sideways', 'cd.wav'],
]
STRIP_FILES = ['odd-data-padx.wav', 'odd-list-nopad.wav', 'list.wav', 'list-after.wav', 'list-first.wav', 'junk.wav', 'odd-pad.wav', 'fmt18.wav',
               'junk-after-list.wav', 'fact-before.wav', 'cd.wav']
# (label, options, a file made before the run: NAME is the name without .wav)
STRIP_VARIANTS = [
    ('keep chunks', ['-c', '-O', 'never', '-o', 'wav'], ''),
    ('keep header', ['-e', '-O', 'never', '-o', 'wav'], ''),
    ('into a folder without suffix', ['-d', 'out', '-O', 'never', '-o', 'wav', '-z', ''], ''),
    ('into a folder', ['-d', 'out/', '-O', 'never', '-o', 'wav'], ''),
    ('overwrite', ['-O', 'always', '-o', 'wav'], 'NAME-stripped.wav'),
    ('do not overwrite', ['-O', 'never', '-o', 'wav'], 'NAME-stripped.wav'),
    ('onto itself', ['-O', 'always', '-o', 'wav', '-z', ''], ''),
]


def wavpack_version(path):
    """The stream version of the first WavPack block in the first MiB, or 0."""
    with open(path, 'rb') as f:
        head = f.read(1 << 20)
    at = head.find(b'wvpk')
    return int.from_bytes(head[at + 8:at + 10], 'little') if at >= 0 and at + 10 <= len(head) else 0


def is_shorten(path):
    with open(path, 'rb') as f:
        return f.read(4) == b'ajkg'


def deliberate_by_content(path, peer_stderr):
    """Where ours differs on purpose for a whole class of files, whatever the file's name."""
    if b'unsupported format 0xfffe (Unknown)' in peer_stderr:
        return 'WAVE_FORMAT_EXTENSIBLE (PCM): ours reads it'
    if b'none of the builtin format modules' in peer_stderr and wavpack_version(path) >= 0x410:
        return 'WavPack stream version 0x410: ours decodes it through libwavpack'
    return ''


def content_exclusions(folder, names, env):
    """Files of the classes ours handles on purpose where Debian's refuses them."""
    rc, _, err = run(PEER, ['len', '--'] + names, folder, env)
    if rc < 0:  # Debian's crashed on one of them: ask file by file
        return {n for n in names if deliberate_by_content(os.path.join(folder, n), run(PEER, ['len', '--', n],
                                                                                    folder, env)[2])}
    warned = {}
    for line in err.splitlines():
        if line.endswith(b']') and b': [' in line:
            name = line[line.rindex(b': [') + 3:-1].decode(errors='replace')
            warned[name] = warned.get(name, b'') + line + b'\n'
    return {n for n, text in warned.items() if n in names and deliberate_by_content(os.path.join(folder, n), text)}


def strip_run(tool, folder, names, env, work):
    """Strips copies of NAMES (grouped by extension, -o the extension) in a folder of their own."""
    d = tempfile.mkdtemp(dir=work)
    for name in names:
        shutil.copy(os.path.join(folder, name), d)
    results = []
    groups = {}
    for name in names:
        groups.setdefault(name.rsplit('.', 1)[-1].lower() if '.' in name else 'wav', []).append(name)
    for ext, group in sorted(groups.items()):
        results.append(run(tool, ['strip', '-P', 'pct', '-O', 'never', '-o', ext, '--'] + group, d, env))
    written = {}
    for f in sorted(os.listdir(d)):
        if f not in names:
            # Debian's FLAC and WavPack encoders differ in their bytes; compare WAVE copies only.
            written[f] = open(os.path.join(d, f), 'rb').read() if f.lower().endswith('.wav') else b''
    return (max(r[0] for r in results) if min(r[0] for r in results) >= 0 else min(r[0] for r in results),
            b''.join(r[1] for r in results), b''.join(r[2] for r in results), written)


def compare(folder, names, mode, env, work):
    """None when both give the same answer, else both answers."""
    if mode == 'strip':
        outs = [strip_run(tool, folder, names, env, work) for tool in (OURS, PEER)]
    else:
        args = {'len': ['len', '-ukb', '-Umb', '--'], 'info': ['info', '--'],
                'conv': ['conv', '-P', 'pct', '-o', 'null', '--'], 'hash': ['hash', '-P', 'pct', '--']}[mode] + names
        outs = [run(tool, args, folder, env) for tool in (OURS, PEER)]
    return None if outs[0] == outs[1] else outs


def run(tool, args, cwd, env):
    p = subprocess.run([tool] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    # Usage errors name the program as it was started.
    return p.returncode, p.stdout, p.stderr.replace(tool.encode() + b':', b'shntool:')


def files_in(folder, names=None):
    if not folder or not os.path.isdir(folder):
        return []
    return sorted(f for f in os.listdir(folder) if os.path.isfile(os.path.join(folder, f))
                  and (names is None or f.endswith(names)))


def main():
    env = tool_env(OURS)
    work = tempfile.mkdtemp(prefix='shntool-diff-')
    failures = []
    compared = 0
    try:
        cases = os.path.join(work, 'cases')
        subprocess.run([sys.executable, os.path.join(HERE, 'make-wave-cases.py'), cases], check=True)
        sets = [(FIXTURES, files_in(FIXTURES)), (cases, files_in(cases))]
        if CORPUS:
            data = os.path.join(CORPUS, 'taglib-testdata', 'data')
            sets.append((data, files_in(data, ('.wav', '.flac', '.wv'))))
            subset = os.path.join(CORPUS, 'flac-test-files', 'subset')
            sets.append((subset, files_in(subset, ('.flac',))))
        for folder, names in sets:
            names = [n for n in names if not n.endswith('.wvc')]
            excluded = content_exclusions(folder, names, env)
            # Debian's info adds two "Extra shn-specific info" lines for Shorten files; ours keeps
            # to the 33 lines per file the properties page counts.
            shorten = {n for n in names if is_shorten(os.path.join(folder, n))}
            for mode in ('len', 'info', 'conv', 'strip', 'hash'):
                chosen = [n for n in names if DELIBERATE.get(n, '') != '*' and mode not in DELIBERATE.get(n, '').split()
                          and n not in excluded
                          and not (mode == 'info' and n in shorten)]
                # One run over the whole folder first; file by file only to find what differs.
                if chosen and compare(folder, chosen, mode, env, work) is None:
                    compared += len(chosen)
                    continue
                for name in chosen:
                    compared += 1
                    outs = compare(folder, [name], mode, env, work)
                    if outs is not None and outs[1][0] >= 0:  # no comparison where Debian's crashed
                        failures.append((name, mode, outs))
        # Whole command lines: options, several files in one run, usage errors.
        for args in COMMAND_LINES:
            outs = [run(tool, args, FIXTURES, env) for tool in (OURS, PEER)]
            compared += 1
            if outs[0] != outs[1]:
                failures.append((' '.join(args), 'command line', outs))
        # Strip's options, on the files that have something to strip.
        for name in STRIP_FILES:
            folder = FIXTURES if os.path.exists(os.path.join(FIXTURES, name)) else cases
            for label, options, existing in STRIP_VARIANTS:
                outs = []
                for tool in (OURS, PEER):
                    d = tempfile.mkdtemp(dir=work)
                    os.mkdir(os.path.join(d, 'out'))
                    shutil.copy(os.path.join(folder, name), d)
                    if existing:
                        with open(os.path.join(d, existing.replace('NAME', name[:-4])), 'wb') as f:
                            f.write(b'old')
                    result = run(tool, ['strip', '-P', 'pct'] + options + ['--', name], d, env)
                    written = {}
                    for root, _, found in os.walk(d):
                        for f in found:
                            path = os.path.join(root, f)
                            if os.path.relpath(path, d) != name:
                                written[os.path.relpath(path, d)] = open(path, 'rb').read()
                    outs.append(result + (written,))
                compared += 1
                if outs[0] != outs[1]:
                    failures.append((name, 'strip ' + label, outs))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for name, mode, (ours, peer) in failures:
        print(f'DIFF {mode} {name}')
        for label, a, b in (('rc', ours[0], peer[0]), ('stdout', ours[1], peer[1]), ('stderr', ours[2], peer[2])):
            if a != b:
                print(f'  {label}:\n    ours: {a!r}\n    peer: {b!r}')
        if len(ours) > 3 and ours[3] != peer[3]:
            print(f'  written: ours {sorted((k, len(v)) for k, v in ours[3].items())} '
                  f'peer {sorted((k, len(v)) for k, v in peer[3].items())}')
    print(f'{compared} comparisons, {len(failures)} differences')
    return 1 if failures else 0


sys.exit(main())
