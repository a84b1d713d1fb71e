# SPDX-License-Identifier: GPL-3.0-or-later
# Copyright (c) Sonoquill developers
"""What the shntool test scripts share."""
import os


def tool_env(tool, extra_path=''):
    """The environment our shntool runs in: C locale, its own folder first on PATH (for its helpers)."""
    env = dict(os.environ, LC_ALL='C')
    env['PATH'] = ':'.join(p for p in (extra_path, os.path.dirname(os.path.abspath(tool)), env.get('PATH', '')) if p)
    return env


def report(problems, summary):
    """Prints the problems and the summary line; the exit code."""
    for line in problems:
        print(line)
    print(summary)
    return 1 if problems else 0
