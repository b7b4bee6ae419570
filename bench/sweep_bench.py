#!/usr/bin/env python3
"""simhost.sweep on local Dask clusters: scaling, overhead per job, start-up, and throughput
against GHDL processes run in parallel.

- Scaling: 64 stimuli of 1,000,000 stimgen events (8 seeds, each file run 8 times: the files
  stay in the page cache, so the disk is not measured) swept without waveforms on a local
  cluster of 1, 2, 4, 8 and all CPUs' workers, started before the clock; the speed-up against
  one worker and its share of the workers (goal: at least 0.8 x the workers up to the physical
  cores). The fastest of --runs rounds, each round every size in turn.
- Overhead per job: 200 jobs of a 10-event stimulus on one worker (the sweep's wall time per
  job less the job's own) and on all CPUs (jobs a second); goal: at most 20 ms a job.
- Start-up: the local cluster and its client at each size, until every worker has joined.
- Throughput when the jobs fill every CPU: the same 64 stimuli as a sweep on all CPUs, as
  `simhost run --no-vcd` processes and as GHDL processes (the tests/ghdl testbench, -O2, the
  faster back end) with `xargs -P CPUs`: jobs a second and CPU seconds a job (of the workers'
  jobs for the sweep, of the child processes for xargs); goal: the sweep at least 10x GHDL's
  jobs a second.

Usage: bench/sweep_bench.py --build build/bench [--runs 3] [--events 1000000] [--work DIR]
"""
import argparse
import math
import os
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from vs_ghdl import GHDL_BACKENDS, build_ghdl  # noqa: E402

JOBS = 64
SEEDS = 8
SMALL_JOBS = 200
SMALL_EVENTS = 10
SCALING_GOAL = 0.8      # speed-up at least this share of the workers, up to the physical cores
OVERHEAD_GOAL_S = 0.020
GHDL_GOAL = 10.0        # the sweep's jobs a second at least this many times GHDL's


def fail(msg):
    print(f"sweep_bench: {msg}", file=sys.stderr)
    sys.exit(1)


def physical_cores():
    """Distinct (package, core) pairs of the CPUs this process may use."""
    cores = set()
    for cpu in os.sched_getaffinity(0):
        base = f"/sys/devices/system/cpu/cpu{cpu}/topology"
        try:
            with open(f"{base}/physical_package_id") as p, open(f"{base}/core_id") as c:
                cores.add((p.read().strip(), c.read().strip()))
        except OSError:
            cores.add(("0", str(cpu)))
    return len(cores)


class Cluster:
    """The local cluster simhost.sweep starts, timed from its start until every worker has
    joined."""

    def __init__(self, workers):
        from simhost._sweep import _LocalCluster
        start = time.perf_counter()
        self.local = _LocalCluster(workers, retries=1)
        self.client = self.local.client
        self.client.wait_for_workers(workers)
        self.startup_s = time.perf_counter() - start

    def close(self):
        self.local.close()


def timed_sweep(simhost, jobs, client):
    start = time.perf_counter()
    frame = simhost.sweep(jobs, client=client, progress=False)
    wall = time.perf_counter() - start
    if not (frame["status"] == "passed").all():
        bad = frame[frame["status"] != "passed"].iloc[0]
        fail(f"job {bad['name']}: {bad['status']}: {bad['message']}")
    return wall, frame


def xargs_run(commands, parallel):
    """Runs the command lines with `xargs -P`; (wall seconds, CPU seconds of the children)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["xargs", "-P", str(parallel), "-I{}", "sh", "-c", "{}"], input="\n".join(commands) + "\n",
                   text=True, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build tree with cli/simhost, tools/stimgen and python/simhost")
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--events", type=int, default=1_000_000)
    ap.add_argument("--work", help="directory for the stimulus files (default: a temporary one)")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join([os.path.join(build, "python"), os.environ.get("PYTHONPATH", "")])
    import simhost

    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="sweep_bench."))
    os.makedirs(work, exist_ok=True)

    def stimulus(events, seed):
        path = os.path.join(work, f"stim_{events}_{seed}.stim")
        if not os.path.exists(path):
            subprocess.run([os.path.join(build, "tools", "stimgen"), "--events", str(events), "--seed", str(seed),
                            "--out", path], check=True)
        return path

    files = [stimulus(args.events, 1 + k % SEEDS) for k in range(JOBS)]
    jobs = [simhost.Job(stimulus=f, name=f"job{k}") for k, f in enumerate(files)]
    small = stimulus(SMALL_EVENTS, 1)
    small_jobs = [simhost.Job(stimulus=small, name=f"small{k}") for k in range(SMALL_JOBS)]
    cpus = len(os.sched_getaffinity(0))
    cores = physical_cores()
    sizes = sorted({n for n in (1, 2, 4, 8) if n <= cpus} | {cpus})
    load = os.getloadavg()[0]
    print(f"{JOBS} stimuli of {args.events:,} events, {cpus} CPUs ({cores} physical cores), "
          f"load average {load:.1f} at the start; fastest of {args.runs} sweeps")

    # The sizes in turn in each round, so that a change in the machine's load falls on all
    # of them; each size's fastest sweep, and the figures of the jobs of that sweep.
    scaling, startup, per_job, loads = {}, {}, {}, {}
    small_rate = overhead_serial = None
    for _ in range(args.runs):
        for n in sizes:
            cluster = Cluster(n)
            startup[n] = min(startup.get(n, math.inf), cluster.startup_s)
            try:
                wall, frame = timed_sweep(simhost, jobs, cluster.client)
                if wall < scaling.get(n, math.inf):
                    scaling[n] = wall
                    per_job[n] = float(frame["wall_s"].mean()), float(frame["cpu_s"].mean())
                loads.setdefault(n, []).append(os.getloadavg()[0])
                if n == 1:
                    wall, frame = timed_sweep(simhost, small_jobs, cluster.client)
                    overhead = wall / SMALL_JOBS - float(frame["wall_s"].mean())
                    overhead_serial = min(overhead_serial or math.inf, overhead)
                if n == cpus:
                    wall, _ = timed_sweep(simhost, small_jobs, cluster.client)
                    small_rate = max(small_rate or 0, SMALL_JOBS / wall)
            finally:
                cluster.close()
    for n in sizes:
        print(f"  {n:2d} workers: {scaling[n]:.3f} s, speed-up {scaling[1] / scaling[n]:.2f} "
              f"({scaling[1] / scaling[n] / n:.2f} x the workers), a job {per_job[n][0] * 1e3:.0f} ms wall, "
              f"{per_job[n][1] * 1e3:.0f} ms CPU; start-up {startup[n]:.2f} s; load average "
              f"{min(loads[n]):.1f} to {max(loads[n]):.1f}")
    busy = per_job[1][1] / per_job[1][0]
    print(f"a job keeps {busy:.2f} CPUs busy (the cycle, and the stimulus reader on its own thread): "
          f"{cpus} CPUs hold about {cpus / busy:.1f} jobs at once")
    print(f"overhead per job, one worker: {overhead_serial * 1e3:.1f} ms; {cpus} workers: {small_rate:.0f} jobs/s "
          f"({1e3 / small_rate:.1f} ms a job)")

    # Throughput with every CPU busy: the sweep against processes run by xargs -P.
    sweep_rate = JOBS / scaling[cpus]
    sweep_cpu = per_job[cpus][1]
    cli = os.path.join(build, "cli", "simhost")
    simhost_wall, simhost_cpu = xargs_run([f"{cli} run --stimulus {f} --no-vcd --quiet" for f in files], cpus)
    ghdl = None
    for backend in ("ghdl-gcc", *GHDL_BACKENDS):
        exe = build_ghdl(backend, work)
        if exe:
            ghdl = backend, exe
            break
    print(f"when the jobs fill the {cpus} CPUs:")
    print(f"  simhost.sweep          {sweep_rate:6.1f} jobs/s, {sweep_cpu:.3f} CPU s a job")
    print(f"  simhost run, xargs -P  {JOBS / simhost_wall:6.1f} jobs/s, {simhost_cpu / JOBS:.3f} CPU s a job")
    ghdl_rate = None
    if ghdl:
        ghdl_wall, ghdl_cpu = xargs_run([f"{ghdl[1]} -gstimulus={f}" for f in files], cpus)
        ghdl_rate = JOBS / ghdl_wall
        print(f"  {ghdl[0]}, xargs -P    {ghdl_rate:6.1f} jobs/s, {ghdl_cpu / JOBS:.3f} CPU s a job")

    print("\n| Target | Measured | Goal | Met |\n|---|---|---|---|")
    missed = 0

    def row(what, measured, goal, met):
        nonlocal missed
        missed += met is False
        print(f"| {what} | {measured} | {goal} | {'' if met is None else 'yes' if met else 'no'} |")
    for n in sizes:
        share = scaling[1] / scaling[n] / n
        row(f"speed-up at {n} workers / workers", f"{scaling[1] / scaling[n]:.2f} / {n} = {share:.2f}",
            f">= {SCALING_GOAL}" if n <= cores else "shown", share >= SCALING_GOAL if n <= cores else None)
    row("overhead per job, 10-event stimulus, one worker", f"{overhead_serial * 1e3:.1f} ms",
        f"<= {OVERHEAD_GOAL_S * 1e3:.0f} ms", overhead_serial <= OVERHEAD_GOAL_S)
    row(f"jobs a second, 10-event stimulus, {cpus} workers", f"{small_rate:.0f}", "shown", None)
    row("CPUs a job keeps busy (CPU / wall time, one worker)", f"{busy:.2f}", "shown", None)
    row("local cluster start-up", ", ".join(f"{n}: {startup[n]:.2f} s" for n in sizes), "shown", None)
    if ghdl_rate:
        row(f"sweep / GHDL with xargs -P {cpus}, jobs a second", f"{sweep_rate:.1f} / {ghdl_rate:.1f} = "
            f"{sweep_rate / ghdl_rate:.1f}x", f">= {GHDL_GOAL:.0f}x", sweep_rate / ghdl_rate >= GHDL_GOAL)
    print(f"\nsweep_bench: {missed} targets missed")


if __name__ == "__main__":
    main()
