#!/usr/bin/env python3
"""Alternating runs of several simhost builds on one stimulus or more: the median wall time and
CPU time (user + system, all threads) of each build on each stimulus, and each against the first.

    bench/ab_cpu.py --stimulus S.stim [--stimulus S.bin] [--runs 7] [--wave none|fst|vcd] [--cpus 0,1] BUILD...

Several stimuli (a text one and its binary twin, say) alternate with the builds.

BUILD is a build directory holding cli/simhost. Waves are written to real files in a temporary
directory. With --cpus the runs are pinned to those CPUs (taskset), e.g. 0 for one core.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time


def run_once(cmd):
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(cmd)} failed: {err.strip()}")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--stimulus", required=True, action="append")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--wave", choices=["none", "fst", "vcd"], default="none")
    ap.add_argument("--cpus", default=None)
    ap.add_argument("builds", nargs="+")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        pairs = [(b, st) for b in args.builds for st in args.stimulus]
        results = {p: ([], []) for p in pairs}
        for _ in range(args.runs):
            for i, (b, st) in enumerate(pairs):
                cmd = [os.path.join(b, "cli", "simhost"), "run", "--quiet", "--stimulus", st]
                if args.wave == "none":
                    cmd.append("--no-vcd")
                elif args.wave == "fst":
                    cmd += ["--no-vcd", "--wave", os.path.join(tmp, f"w{i}.fst")]
                else:
                    cmd += ["--vcd", os.path.join(tmp, f"w{i}.vcd")]
                if args.cpus:
                    cmd = ["taskset", "-c", args.cpus] + cmd
                wall, cpu = run_once(cmd)
                results[(b, st)][0].append(wall)
                results[(b, st)][1].append(cpu)
        w0 = statistics.median(results[pairs[0]][0])
        c0 = statistics.median(results[pairs[0]][1])
        print(f"{args.wave}, {args.runs} alternating runs, medians (wall, CPU = user + sys):")
        for p in pairs:
            w = statistics.median(results[p][0])
            c = statistics.median(results[p][1])
            name = p[0] if len(args.stimulus) == 1 else f"{p[0]} {p[1]}"
            print(f"  {name}: wall {w:.3f} s ({w / w0:.2f}x), CPU {c:.3f} s ({c / c0:.2f}x)")

if __name__ == "__main__":
    main()
