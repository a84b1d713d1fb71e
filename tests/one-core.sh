#!/bin/sh
# Runs a test program on one core the process may use: "Files checked at once"
# then defaults to 1, the one-file-at-a-time behaviour those tests describe.
# The core is picked at random so that parallel test runs spread out.
cpu=$(python3 -c 'import os, random; print(random.choice(sorted(os.sched_getaffinity(0))))')
exec taskset -c "$cpu" "$@"
