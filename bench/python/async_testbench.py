"""Benchmark: an async testbench driving the events of a stimulus file (a driver coroutine and
a monitor of `output`) against the same file run by run_stimulus, and read_wave of the run's
FST and VCD against fst2vcd writing the VCD out.

    PYTHONPATH=build/default/python python3 bench/python/async_testbench.py [--events N]

The testbench and the file run are timed alternately, each figure the median of --repeat runs;
read_wave's times are the best of --repeat (the machine may be shared).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import simhost
from simhost import Edge, Timer

UNITS = {"fs": 1, "ps": 10**3, "ns": 10**6, "us": 10**9, "ms": 10**12, "sec": 10**15}
EVENT = re.compile(r"^\s*(\d+)\s*([a-zA-Z]+)\s+(?:\+(\d+)\s+)?(\S+)\s+(\S+)")


def read_events(path):
    """[(fs, delta, name, value)] of a stimulus file (no comments after events)."""
    out = []
    with open(path) as f:
        for line in f:
            m = EVENT.match(line)
            if m:
                out.append((int(m[1]) * UNITS[m[2].lower()], int(m[3] or 0), m[4], m[5]))
    return out


def by_time(events):
    """[(fs, [(delta, name, value)])]: the events grouped by time."""
    groups = []
    for fs, delta, name, value in events:
        if not groups or groups[-1][0] != fs:
            groups.append((fs, []))
        groups[-1][1].append(((fs, delta), name, value))
    return groups


async def testbench(sim, groups):
    """Each time's events set at the start of that time, each at its delta cycle; a monitor
    counting the changes of `output`."""
    changes = 0

    async def monitor():
        nonlocal changes
        while True:
            await Edge("output")
            changes += 1

    sim.start_soon(monitor())
    set_ = sim.set
    for fs, events in groups:
        now = sim.now[0]
        if fs > now:
            await Timer(fs - now)
        for at, name, value in events:
            set_(name, value, at=at)
    await Timer("1 ms")
    return changes


def timed(f):
    t0 = time.perf_counter()
    result = f()
    return time.perf_counter() - t0, result


def best(repeat, f):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = f()
        times.append(time.perf_counter() - t0)
    return min(times), result


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--events", type=int, default=1_000_000, help="events of the testbench comparison")
    ap.add_argument("--wave-events", type=int, default=2_000_000, help="events of the run whose waves are read")
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--stimgen", default="build/default/tools/stimgen")
    ap.add_argument("--simhost", default="build/default/cli/simhost")
    args = ap.parse_args()
    tmp = tempfile.mkdtemp()
    try:
        stim = os.path.join(tmp, "bench.stim")
        subprocess.run([args.stimgen, "--events", str(args.events), "--seed", "1", "--out", stim], check=True)
        groups = by_time(read_events(stim))

        def from_file():
            with simhost.Simulation() as sim:
                sim.run_stimulus(stim)

        def from_coroutines():
            with simhost.Simulation() as sim:
                return sim.run_test(testbench, groups)

        # The two runs alternate, so that a change in the machine's load falls on both.
        files, asyncs = [], []
        for _ in range(args.repeat):
            files.append(timed(from_file)[0])
            t, changes = timed(from_coroutines)
            asyncs.append(t)
        t_file, t_async = statistics.median(files), statistics.median(asyncs)
        print(f"{args.events} events, median of {args.repeat} alternating runs: run_stimulus {t_file:.3f} s; "
              f"async driver and monitor {t_async:.3f} s ({t_async / t_file:.1f}x; {changes} output changes seen; "
              f"ranges {min(files):.3f}-{max(files):.3f} s and {min(asyncs):.3f}-{max(asyncs):.3f} s)")

        wave_stim = os.path.join(tmp, "wave.stim")
        subprocess.run([args.stimgen, "--events", str(args.wave_events), "--seed", "2", "--out", wave_stim], check=True)
        for kind in ("fst", "vcd"):
            wave = os.path.join(tmp, f"bench.{kind}")
            subprocess.run([args.simhost, "run", "--stimulus", wave_stim, "--wave", wave], check=True,
                           capture_output=True)
            t_read, rec = best(args.repeat, lambda: simhost.read_wave(wave))
            n = sum(len(t) for t in rec.values())
            line = (f"read_wave {kind.upper()} of {args.wave_events} events ({os.path.getsize(wave) / 1e6:.0f} MB, "
                    f"{n} changes): {t_read:.3f} s")
            if kind == "fst" and shutil.which("fst2vcd"):
                out = os.path.join(tmp, "fst2vcd.vcd")
                t_tool, _ = best(args.repeat, lambda: subprocess.run(["fst2vcd", "-f", wave, "-o", out], check=True,
                                                                     capture_output=True))
                line += f"; fst2vcd writing it out {t_tool:.3f} s"
            print(line)
    finally:
        shutil.rmtree(tmp)


if __name__ == "__main__":
    sys.exit(main())
