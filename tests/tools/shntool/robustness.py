#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""Every input ends with a row or a warning: no crash, no hang, no silent drop.

robustness.py OURS FIXTURES [CORPUS]: runs len, info, conv -o null, strip and hash on every fixture,
every hand-made WAVE case, every input fuzzing found and every corpus file (damaged WAVEs, WavPack
fuzz regressions, FLAC, Monkey's Audio, Shorten and unrelated formats), each under a time limit."""
import os
import shutil
import subprocess
import sys
import tempfile

from common import report, tool_env

OURS, FIXTURES = os.path.abspath(sys.argv[1]), sys.argv[2]
CORPUS = sys.argv[3] if len(sys.argv) > 3 and os.path.isdir(sys.argv[3]) else ''
HERE = os.path.dirname(os.path.abspath(__file__))
LIMIT = 60


def inputs(work):
    cases = os.path.join(work, 'cases')
    subprocess.run([sys.executable, os.path.join(HERE, 'make-wave-cases.py'), cases], check=True)
    # Inputs fuzzing found, ours and mac's (which shntool starts for Monkey's Audio).
    found = [os.path.join(HERE, 'fixtures'), os.path.join(HERE, '..', 'mac', 'fixtures')]
    folders = [FIXTURES, cases] + found
    if CORPUS:
        folders += [os.path.join(CORPUS, 'taglib-testdata', 'data'), os.path.join(CORPUS, 'wavpack', 'regression'),
                    os.path.join(CORPUS, 'flac-test-files', 'subset')]
    for folder in folders:
        if os.path.isdir(folder):
            for name in sorted(os.listdir(folder)):
                if os.path.isfile(os.path.join(folder, name)) and not name.endswith(('.md', '.txt', '.html', '.m3u')):
                    yield folder, name


def check(args, names, folder, env):
    """An empty string when ours answered for every file, else what went wrong."""
    what = f'{args[0]} {names[0] if len(names) == 1 else folder}'
    try:
        p = subprocess.run([OURS] + args + names, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=LIMIT * len(names))
    except subprocess.TimeoutExpired:
        return f'{what}: no answer within {LIMIT} s per file'
    if p.returncode not in (0, 1):
        return f'{what}: exit {p.returncode}\n{p.stderr.decode(errors="replace")}'
    if b'runtime error' in p.stderr or b'Sanitizer' in p.stderr:
        return f'{what}: sanitizer report\n{p.stderr.decode(errors="replace")}'
    text = p.stdout + p.stderr
    silent = [n for n in names if n.encode() not in text]
    if silent:
        return f'{what}: neither a row nor a warning names {silent}'
    if p.returncode == 1 and b'warning:' not in p.stderr:
        return f'{what}: failed without a warning'
    return ''


def main():
    env = tool_env(OURS)
    work = tempfile.mkdtemp(prefix='shntool-robust-')
    problems = []
    runs = 0
    try:
        out = os.path.join(work, 'out')
        os.mkdir(out)
        groups = {}
        for folder, name in inputs(work):
            groups.setdefault(folder, []).append(name)
        for folder, names in groups.items():
            for args in (['len', '--'], ['info', '--'], ['conv', '-P', 'pct', '-o', 'null', '--'],
                         ['strip', '-P', 'pct', '-O', 'always', '-d', out, '-o', 'wav', '--'], ['hash', '-P', 'pct', '--']):
                # The whole folder in one run; file by file only to find the culprit.
                runs += 1
                if check(args, names, folder, env):
                    for name in names:
                        runs += 1
                        problem = check(args, [name], folder, env)
                        if problem:
                            problems.append(problem)
                for f in os.listdir(out):
                    os.unlink(os.path.join(out, f))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return report(problems, f'{runs} runs, {len(problems)} problems')


sys.exit(main())
