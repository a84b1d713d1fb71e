#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Where our shntool answers differently from Debian's on purpose, and what it gives instead.

behaviour.py OURS FIXTURES [CORPUS]: each row runs ours once and checks the exit code and the lines
that must appear on standard output and standard error."""
import hashlib
import os
import pty
import shutil
import subprocess
import sys
import tempfile

from common import report, tool_env

OURS, FIXTURES = os.path.abspath(sys.argv[1]), sys.argv[2]
CORPUS = sys.argv[3] if len(sys.argv) > 3 and os.path.isdir(sys.argv[3]) else ''
HERE = os.path.dirname(os.path.abspath(__file__))

BS = '\b' * 5
LOSSLESS_WV_ROW = '     0:02.00         352844 B   --s   --   ---xx     wv  0.7380  lossless.wv\n'

# (what, arguments, exit code, lines expected on stdout, lines expected on stderr)
CASES = [
    ('WavPack 5 (0x410) file: properties', ['info', '--', 'lossless.wv'], 0,
     ['Handled by:                   wv format module\n', 'Length:                       0:02.00\n',
      '  Cut on sector boundary:     yes\n', '  File probably truncated:    unknown\n'], []),
    ('WavPack 5 file: length row', ['len', '--', 'lossless.wv'], 0, [LOSSLESS_WV_ROW], []),
    ('WavPack 5 misaligned file: sector check', ['info', '--', 'misaligned.wv'], 0,
     ['  Cut on sector boundary:     no\n', '  Sector misalignment:        1000 bytes\n'], []),
    ('WavPack 5 hybrid without correction file: lossy warning, still a row', ['len', '--', 'hybrid-nowvc.wv'], 0,
     ['hybrid-nowvc.wv\n'], ['shntool [len]: warning: encountered lossy WavPack file: [hybrid-nowvc.wv]\n']),
    ('WavPack 5 hybrid with correction file decodes lossless', ['conv', '-P', 'pct', '-o', 'null', '--', 'hybrid.wv'],
     0, [], ['100% OK\n']),
    ('WAVE_FORMAT_EXTENSIBLE with PCM: read like PCM', ['info', '--', 'extensible.wav'], 0,
     ['WAVE format:                  0xfffe (WAVE_FORMAT_EXTENSIBLE)\n', 'Header size:                  68 bytes\n',
      '  Non-canonical header:       no\n', '  Cut on sector boundary:     yes\n'], []),
    ('WAVE_FORMAT_EXTENSIBLE float: refused by subformat', ['len', '--', 'ext-float.wav'], 1, [],
     ['shntool [len]: warning: unsupported format 0xfffe (WAVE_FORMAT_EXTENSIBLE, not PCM) while processing file: '
      '[ext-float.wav]\n']),
    ('FLAC with a wrong MD5 fails the decode test', ['conv', '-P', 'pct', '-o', 'null', '--', 'badmd5.flac'], 1, [],
     [BS + '100% ERROR\n',
      'shntool [conv]: warning: FLAC MD5 signature mismatch (file is corrupt) -- skipping.\n']),
    ('WavPack CRC error fails the decode test (0x410 and 0x407)',
     ['conv', '-P', 'pct', '-o', 'null', '--', 'corrupt.wv', 'corrupt-407.wv'], 1, [],
     ['shntool [conv]: warning: missing data or crc errors detected in 1 block(s) of WavPack file -- skipping.\n']),
    ('truncated WavPack 5 file', ['conv', '-P', 'pct', '-o', 'null', '--', 'truncated.wv'], 1, [],
     ['% ERROR\n', 'shntool [conv]: warning: error while transferring 352800-byte data chunk -- skipping.\n']),
    ('FLAC without MD5 passes', ['conv', '-P', 'pct', '-o', 'null', '--', 'nomd5.flac'], 0, [], ['100% OK\n']),
    ('RF64 is refused with a reason', ['len', '--', 'rf64.wav'], 1, [],
     ['shntool [len]: warning: RF64 WAVE files are not supported while processing file: [rf64.wav]\n',
      'shntool [len]: warning: none of the builtin format modules handle input file: [rf64.wav]\n']),
    ('zero channels: a warning where Debian divides by zero', ['info', '--', 'zero-channels.wav'], 1, [],
     ['shntool [info]: warning: fmt chunk in WAVE header has zero channels, sample rate, sample size or block '
      'align while processing file: [zero-channels.wav]\n']),
    ('missing helper: through pipes the file is still named, the rest still listed',
     ['len', '-ukb', '-Umb', '--', 'cd.wav', 'fake.ape', 'fake.shn'], 1, ['cd.wav\n', '(1 file)\n'],
     ['shntool [len]: warning: failed to read data from input file using format: [ape]\n',
      'shntool [len]:          + you may not have permission to read file: [fake.ape]\n',
      'shntool [len]:          + arguments may be incorrect for decoder: [mac]\n',
      'shntool [len]: warning: failed to read data from input file using format: [shn]\n',
      'shntool [len]:          + arguments may be incorrect for decoder: [shorten]\n']),
    ('legacy WavPack through the named helper', ['info', '-i', 'wv wvunpack480', '--', 'legacy.wv'], 1, [],
     ['shntool [info]:          + arguments may be incorrect for decoder: [wvunpack480]\n']),
    ('Monkey\'s Audio through a helper: properties', ['info', '--', 'helped.ape'], 0,
     ['Handled by:                   ape format module\n', 'File is compressed:           yes\n'], []),
    ('Monkey\'s Audio strip: no encoder', ['strip', '-P', 'pct', '-O', 'never', '-o', 'ape', '--', 'helped.ape'], 1,
     [], ['Stripping [helped.ape] (0:02.00) --> [helped-stripped.ape] :   0% ERROR\n',
          'shntool [strip]: warning: Monkey\'s Audio compression is not available -- skipping.\n']),
    ('a helper that hangs is given up on', ['len', '--', 'hangs.ape', 'cd.wav'], 1, ['cd.wav\n', '(1 file)\n'],
     ['shntool [len]:          + you may not have permission to read file: [hangs.ape]\n']),
    ('strip of a WavPack 5 file with a LIST chunk writes a WavPack copy',
     ['strip', '-P', 'pct', '-O', 'never', '-o', 'wv', '--', 'list5.wv'], 0, [],
     ['Stripping [list5.wv] (0:02.00) --> [list5-stripped.wv] :   0% ' + BS + '100% OK\n']),
    ('the WavPack copy is canonical', ['info', '--', 'list5-stripped.wv'], 0,
     ['Header size:                  44 bytes\n', '  Non-canonical header:       no\n'], []),
    ('strip into FLAC', ['strip', '-P', 'pct', '-O', 'never', '-o', 'flac', '--', 'list.wav'], 0, [],
     ['--> [list-stripped.flac] :   0% ' + BS + '100% OK\n']),
    ('an odd LIST chunk followed by its pad byte: read, the pad in the header',
     ['info', '--', 'odd-list-pad.wav'], 0, ['Header size:                  68 bytes\n',
                                             'Data size:                    9408 bytes\n'], []),
    ('version', ['-v'], 0, ['shntool 3.0.10\n'], []),
    ('hash of a FLAC file with a wrong MD5: ERROR and a warning, the next file still hashed',
     ['hash', '-P', 'pct', '--', 'badmd5.flac', 'cd.wav'], 1, ['  [shntool]  cd.wav\n'],
     [BS + '100% ERROR\n', 'shntool [hash]: warning: FLAC MD5 signature mismatch (file is corrupt): [badmd5.flac]\n']),
    ('hash of a WavPack file with a CRC error', ['hash', '-P', 'none', '--', 'corrupt.wv'], 1, [],
     ['Hashing [corrupt.wv] (0:02.00) : ERROR\n', 'shntool [hash]: warning: missing data or crc errors detected in '
      '1 block(s) of WavPack file: [corrupt.wv]\n']),
    ('a composite fingerprint stops at a damaged file', ['hash', '-c', '-P', 'none', '--', 'cd.wav', 'badmd5.flac'], 1,
     [], ['Hashing [composite] : shntool [hash]: error: FLAC MD5 signature mismatch (file is corrupt): '
          '[badmd5.flac]\n']),
]

# Through one pipe for both streams and under a terminal the bytes are the same (a terminal
# turns LF into CR LF): output is flushed line by line, so nothing is reordered or dropped.
SAME_ON_A_TERMINAL = [['len', '-ukb', '-Umb', '--', 'cd.wav', 'fake.ape', 'good.flac', 'garbage.wav', 'lossless.wv'],
                      ['info', '--', 'fake.shn', 'cd.wav'], ['conv', '-P', 'pct', '-o', 'null', '--', 'cd.wav',
                                                             'truncated.wav', 'fake.ape', 'good.flac'],
                      ['hash', '-P', 'pct', '--', 'cd.wav', 'garbage.wav', 'truncated.wav', 'lossless.wv']]


def on_a_terminal(args, cwd, env):
    """What ARGS print with stdin, stdout and stderr on one pseudo-terminal."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execve(OURS, [OURS] + args, env)
    out = b''
    while True:
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
    os.waitpid(pid, 0)
    os.close(fd)
    return out.replace(b'\r\n', b'\n')


# Digests of files Debian's shntool refuses, against the audio other decoders give:
# (our hash options, files, the command that prints the audio as raw PCM or the MD5 itself).
WVRAW = ['wvunpack', '-q', '-y', '--raw', '-o', '-']
DIGESTS = [
    ([], ['lossless.wv'], WVRAW + ['lossless.wv']),
    ([], ['hybrid.wv'], WVRAW + ['hybrid.wv']),
    (['-s'], ['misaligned.wv'], WVRAW + ['misaligned.wv']),
    ([], ['extensible.wav'], ['sox', 'extensible.wav', '-t', 'raw', '-']),
    ([], ['ext-24.wav'], ['sox', 'ext-24.wav', '-t', 'raw', '-']),
    ([], ['long.flac'], ['metaflac', '--show-md5sum', 'long.flac']),
    (['-c'], ['lossless.wv', 'extensible.wav', 'ext-24.wav'], None),
]


def reference(cwd, command, files, sha1, env):
    """The digest a row's reference command gives; a composite row joins its files' raw audio."""
    if command and command[0] == 'metaflac':
        return subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, check=True).stdout.strip()
    rows = {r[1][0]: r[2] for r in DIGESTS if len(r[1]) == 1}
    raw = b''.join(subprocess.run(command or rows[name], cwd=cwd, env=env, capture_output=True, check=True).stdout
                   for name in (files[:1] if command else files))
    return (hashlib.sha1 if sha1 else hashlib.md5)(raw).hexdigest()


# After all rows: the copies must decode to the source's audio.
DECODE_CHECKS = [('list5-stripped.wv', ['wvunpack', '-q', '-y', 'list5-stripped.wv', '-o', 'check-wv.wav']),
                 ('list-stripped.flac', ['flac', '-s', '-d', 'list-stripped.flac', '-o', 'check-flac.wav'])]


def main():
    work = tempfile.mkdtemp(prefix='shntool-behaviour-')
    failures = []
    try:
        for name in os.listdir(FIXTURES):
            shutil.copy(os.path.join(FIXTURES, name), work)
        subprocess.run([sys.executable, os.path.join(HERE, 'make-wave-cases.py'), work], check=True)
        subprocess.run(['wavpack', '-q', '-y', '-hh', '-x3', 'list.wav', '-o', 'list5.wv'], cwd=work, check=True)
        shutil.copy(os.path.join(work, 'fake.ape'), os.path.join(work, 'helped.ape'))
        shutil.copy(os.path.join(work, 'fake.ape'), os.path.join(work, 'hangs.ape'))
        shutil.copy(os.path.join(work, 'fake.ape'), os.path.join(work, 'zeros.ape'))
        # A stand-in for the mac helper (built elsewhere) that answers with list.wav's bytes.
        bindir = os.path.join(work, 'bin')
        os.mkdir(bindir)
        with open(os.path.join(bindir, 'mac'), 'w') as f:
            f.write('#!/bin/sh\n[ "$1" = helped.ape ] && exec cat list.wav\n'
                    '[ "$1" = hangs.ape ] && exec sleep 600\n'
                    '[ "$1" = zeros.ape ] && printf "RIFF\\377\\377\\377\\377WAVE" && exec head -c 2097152 /dev/zero\n'
                    'exit 1\n')
        os.chmod(os.path.join(bindir, 'mac'), 0o755)
        env = tool_env(OURS, bindir)
        env['SONOQ_HELPER_TIMEOUT'] = '1'
        for what, args, rc, out, err in CASES:
            p = subprocess.run([OURS] + args, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60, text=True)
            problems = []
            if p.returncode != rc:
                problems.append(f'exit {p.returncode}, expected {rc}')
            problems += [f'stdout lacks {line!r}' for line in out if line not in p.stdout]
            problems += [f'stderr lacks {line!r}' for line in err if line not in p.stderr]
            if problems:
                failures.append(f'{what}: ' + '; '.join(problems) + f'\n  stdout: {p.stdout!r}\n  stderr: {p.stderr!r}')
        # Found by fuzzing: a damaged file whose decoded audio is read as empty chunks, eight bytes at a time.
        # The helper's pipe is read in large pieces, not polled a million times.
        if subprocess.run(['strace', '-qq', '-o', os.devnull, 'true'], capture_output=True).returncode == 0:
            trace = os.path.join(work, 'zeros.trace')
            # The leak checker cannot run under a tracer.
            traced = dict(env, ASAN_OPTIONS=(env.get('ASAN_OPTIONS', '') + ':detect_leaks=0').lstrip(':'))
            p = subprocess.run(['strace', '-qq', '-e', 'trace=poll,ppoll', '-o', trace, OURS, 'info', '--', 'zeros.ape'],
                               cwd=work, env=traced, capture_output=True, text=True, timeout=120)
            with open(trace) as f:
                polls = sum(1 for line in f if line.startswith(('poll(', 'ppoll(')))
            if p.returncode != 1 or 'reached end of file' not in p.stderr and 'failed to read' not in p.stderr \
                    or polls > 1000:
                failures.append(f'info of zeros.ape: exit {p.returncode}, {polls} polls of the pipe\n  {p.stderr!r}')
        else:
            print('strace cannot trace here: the count of pipe reads is not checked')
        # Run from the tool folder as it is, with nothing on PATH: the decoders beside ours are found.
        beside = ['good.shn']
        ape = os.path.join(CORPUS, 'taglib-testdata', 'data', 'mac-399.ape')
        if CORPUS and os.path.exists(ape):
            shutil.copy(ape, work)
            beside.append('mac-399.ape')
        p = subprocess.run([OURS, 'len', '--'] + beside, cwd=work, env={'LC_ALL': 'C', 'PATH': ''},
                           capture_output=True, text=True, timeout=60)
        if p.returncode != 0 or p.stderr or any(f'  {n}\n' not in p.stdout for n in beside):
            failures.append(f'len with an empty PATH: exit {p.returncode}\n  {p.stdout!r}\n  {p.stderr!r}')
        # Shorten files get the same 33 lines as every file (Debian's adds two "shn-specific" lines).
        info = subprocess.run([OURS, 'info', '--', 'good.shn', 'cd.wav'], cwd=work, env=env, capture_output=True,
                              text=True, timeout=60).stdout.splitlines()
        if len(info) != 66 or info[2] != 'Handled by:                   shn format module':
            failures.append(f'info of a Shorten file: {info[:3]} ... ({len(info)} lines)')
        for options, files, command in DIGESTS:
            p = subprocess.run([OURS, 'hash', '-q'] + options + ['--'] + files, cwd=work, env=env, capture_output=True,
                               text=True, timeout=60)
            expected = reference(work, command, files, '-s' in options, env)
            name = 'composite' if '-c' in options else files[0]
            if p.returncode != 0 or p.stdout != f'{expected}  [shntool]  {name}\n':
                failures.append(f'hash {" ".join(options + files)}: {p.stdout!r} {p.stderr!r}, expected {expected}')
        for args in SAME_ON_A_TERMINAL:
            piped = subprocess.run([OURS] + args, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, timeout=60).stdout
            if on_a_terminal(args, work, env) != piped:
                failures.append(f'{" ".join(args)}: the terminal shows other bytes than the pipe')
        # The WavPack copy is made with the source's settings.
        summary = subprocess.run(['wvunpack', '-s', 'list5-stripped.wv'], cwd=work, capture_output=True, text=True)
        if 'lossless, very high, extra-3' not in summary.stdout + summary.stderr:
            failures.append(f'list5-stripped.wv: not made with the source\'s settings: {summary.stdout!r}')
        with open(os.path.join(work, 'list.wav'), 'rb') as f:
            raw = f.read()
        audio = raw[raw.index(b'data') + 8:]  # list.wav holds nothing after its audio
        for copy, command in DECODE_CHECKS:
            subprocess.run(command, cwd=work, check=True, capture_output=True)
            with open(os.path.join(work, command[-1]), 'rb') as f:
                decoded = f.read()
            if decoded[decoded.index(b'data') + 8:] != audio:
                failures.append(f'{copy}: decoded audio differs from the source')
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(failures, f'{len(CASES)} cases, {len(failures)} failures')


sys.exit(main())
