#!/usr/bin/env python3
"""Runs commands in interleaved rounds, so that a load that comes and goes on a shared machine
falls on all of them alike, and prints per command "NAME WALL_MS CPU_MS" (processor time is user
+ system, on a machine shared with other work the steadier figure).

    interleaved.py RUNS best|median OK_STATUSES NAME=CMD...

OK_STATUSES lists the exit codes that count as done, comma-separated (a verify exits 3 for
INDETERMINATE); any other stops the run.
"""
import os
import statistics
import subprocess
import sys
import time

runs, pick = int(sys.argv[1]), {"best": min, "median": statistics.median}[sys.argv[2]]
ok = {int(code) for code in sys.argv[3].split(",")}
commands = [a.split("=", 1) for a in sys.argv[4:]]
wall = {name: [] for name, _ in commands}
cpu = {name: [] for name, _ in commands}
for _ in range(runs):
    for name, cmd in commands:
        start = time.perf_counter()
        child = subprocess.Popen(["sh", "-c", cmd], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        wall[name].append((time.perf_counter() - start) * 1000)
        if os.waitstatus_to_exitcode(status) not in ok:
            sys.exit("failed: " + cmd)
        cpu[name].append((usage.ru_utime + usage.ru_stime) * 1000)
for name, _ in commands:
    print(name, "%.0f" % pick(wall[name]), "%.0f" % pick(cpu[name]))
