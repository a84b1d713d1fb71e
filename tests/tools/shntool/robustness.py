#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Every input ends with a row or a warning: no crash, no hang, no silent drop.

robustness.py OURS FIXTURES [CORPUS]: runs len, info, conv -o null and strip on every fixture,
every hand-made WAVE case and every corpus file (damaged WAVEs, WavPack fuzz regressions,
FLAC, Monkey's Audio, Shorten and unrelated formats), each under a time limit."""
import os
import shutil
import subprocess
import sys
import tempfile

OURS, FIXTURES = os.path.abspath(sys.argv[1]), sys.argv[2]
CORPUS = sys.argv[3] if len(sys.argv) > 3 else ''
HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = 60


def inputs(work):
    cases = os.path.join(work, 'cases')
    subprocess.run([sys.executable, os.path.join(HERE, 'make-wave-cases.py'), cases], check=True)
    folders = [FIXTURES, cases]
    if CORPUS:
        folders += [os.path.join(CORPUS, 'taglib-testdata', 'data'), os.path.join(CORPUS, 'wavpack', 'regression'),
                    os.path.join(CORPUS, 'flac-test-files', 'subset')]
    for folder in folders:
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if os.path.isfile(os.path.join(folder, name)) and not name.endswith(('.md', '.txt', '.html', '.m3u')):
                    yield folder, name


def main():
    env = dict(os.environ, LC_ALL='C')
    env['PATH'] = os.path.dirname(os.path.abspath(OURS)) + ':' + env.get('PATH', '')
    work = tempfile.mkdtemp(prefix='shntool-robust-')
    problems = []
    runs = 0
    try:
        out = os.path.join(work, 'out')
        os.mkdir(out)
        for folder, name in inputs(work):
            for args in (['len', '--', name], ['info', '--', name], ['conv', '-P', 'pct', '-o', 'null', '--', name],
                         ['strip', '-P', 'pct', '-O', 'always', '-d', out, '-o', 'wav', '--', name]):
                runs += 1
                try:
                    p = subprocess.run([OURS] + args, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                                       capture_output=True, timeout=LIMIT)
                except subprocess.TimeoutExpired:
                    problems.append(f'{args[0]} {name}: no answer within {LIMIT} s')
                    continue
                text = p.stdout + p.stderr
                if p.returncode not in (0, 1):
                    problems.append(f'{args[0]} {name}: exit {p.returncode}\n{p.stderr.decode(errors="replace")}')
                elif b'runtime error' in p.stderr or b'Sanitizer' in p.stderr:
                    problems.append(f'{args[0]} {name}: sanitizer report\n{p.stderr.decode(errors="replace")}')
                elif name.encode() not in text:
                    problems.append(f'{args[0]} {name}: neither a row nor a warning names the file')
                elif p.returncode == 1 and b'warning:' not in p.stderr:
                    problems.append(f'{args[0]} {name}: failed without a warning')
            for f in os.listdir(out):
                os.unlink(os.path.join(out, f))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for line in problems:
        print(line)
    print(f'{runs} runs, {len(problems)} problems')
    return 1 if problems else 0


sys.exit(main())
