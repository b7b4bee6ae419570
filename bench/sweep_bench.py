#!/usr/bin/env python3
"""simhost.sweep against `xargs -P N simhost run` on the same files (N = the CPUs), alternated
round by round, medians; the local cluster's start-up; the overhead per job.

- Warm (a client already running): 60 jobs of 2,000,000 stimgen events and 300 jobs of 20,000,
  each job writing its FST waveform (the sweep into --work's waves/, `simhost run --wave` beside
  it); jobs a second of the sweep over those of xargs. Goals: >= 1.0x and >= 0.6x.
- Cold: `python3 -m simhost.sweep --workers N --wave-dir ...` on the 60 x 2M jobs, the whole
  command timed (interpreter, local cluster, sweep, tables), over xargs. Goal: >= 0.7x.
- Start-up: a local cluster of N workers until every worker has joined, the first of the
  process (which starts the server the workers are forked from) and the next ones. Goal:
  <= 0.6 s.
- Overhead per job: 2,000 jobs of a 10-event stimulus on the warm cluster of N workers: the
  sweep's wall time x N workers / jobs, less the jobs' own mean wall time. Goal: <= 2 ms.
- With --ghdl: the 60 x 2M jobs as GHDL processes too (the tests/ghdl testbench), jobs a second.

The machine may be shared: the load average is printed with the figures.

Usage: bench/sweep_bench.py --build build/bench [--runs 5] [--work DIR] [--workers N] [--ghdl]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))

SETS = (("60 x 2M", 60, 2_000_000, 1.0), ("300 x 20k", 300, 20_000, 0.6))  # name, jobs, events, warm goal
SEEDS = 4
COLD_GOAL = 0.7
START_GOAL_S = 0.6
TINY_JOBS = 2000
OVERHEAD_GOAL_S = 0.002


def fail(msg):
    print(f"sweep_bench: {msg}", file=sys.stderr)
    sys.exit(1)


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def checked_sweep(simhost, jobs, client, wave_dir=None):
    frame = simhost.sweep(jobs, client=client, wave_dir=wave_dir, progress=False)
    if not (frame["status"] == "passed").all():
        bad = frame[frame["status"] != "passed"].iloc[0]
        fail(f"job {bad['name']}: {bad['status']}: {bad['message']}")
    return frame


def xargs(commands, parallel):
    subprocess.run(["xargs", "-P", str(parallel), "-I{}", "sh", "-c", "{}"], input="\n".join(commands) + "\n",
                   text=True, check=True, stdout=subprocess.DEVNULL)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="build tree with cli/simhost, tools/stimgen and python/simhost")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--work", help="directory for the stimuli and waveforms (default: a temporary one)")
    ap.add_argument("--workers", type=int, default=len(os.sched_getaffinity(0)))
    ap.add_argument("--ghdl", action="store_true", help="also GHDL processes under xargs -P")
    args = ap.parse_args()
    build = os.path.abspath(args.build)
    sys.path.insert(0, os.path.join(build, "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join([os.path.join(build, "python"), os.environ.get("PYTHONPATH", "")])
    import simhost
    from simhost import _sweep_client

    n = args.workers
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="sweep_bench."))
    os.makedirs(work, exist_ok=True)
    cli = os.path.join(build, "cli", "simhost")

    def stimulus(events, seed):
        path = os.path.join(work, f"stim_{events}_{seed}.stim")
        if not os.path.exists(path):
            subprocess.run([os.path.join(build, "tools", "stimgen"), "--events", str(events), "--seed", str(seed),
                            "--out", path], check=True)
        return path

    sets = {name: ([stimulus(events, 1 + k % SEEDS) for k in range(jobs)], goal) for name, jobs, events, goal in SETS}
    tiny = [simhost.Job(stimulus=stimulus(10, 1), name=f"tiny{k}") for k in range(TINY_JOBS)]
    waves = os.path.join(work, "waves")
    loads = [os.getloadavg()[0]]
    print(f"{n} workers on {len(os.sched_getaffinity(0))} CPUs, load average {loads[0]:.1f} at the start; "
          f"medians of {args.runs} rounds, the sweep and xargs alternated")

    def fresh(folder):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        return folder

    def xargs_files(files, folder):
        xargs([f"{cli} run --stimulus {f} --wave {folder}/x{k}.fst --quiet" for k, f in enumerate(files)], n)

    warm = {name: ([], []) for name in sets}
    cold = ([], [])
    starts, overheads, job_cpu = [], [], {name: [] for name in sets}
    for r in range(args.runs):
        start, local = timed(lambda: _sweep_client.LocalCluster(n))
        local.client.wait_for_workers(n)
        starts.append(start)
        try:
            for name, (files, _) in sets.items():
                jobs = [simhost.Job(stimulus=f, name=f"j{k}") for k, f in enumerate(files)]
                sweep_s = xargs_s = None
                for first in ((0, 1) if r % 2 == 0 else (1, 0)):
                    if first == 0:
                        sweep_s, frame = timed(lambda: checked_sweep(simhost, jobs, local.client, fresh(waves)))
                        job_cpu[name].append(float(frame["cpu_s"].mean()))
                    else:
                        xargs_s, _ = timed(lambda: xargs_files(files, fresh(waves)))
                warm[name][0].append(len(files) / sweep_s)
                warm[name][1].append(len(files) / xargs_s)
            tiny_s, frame = timed(lambda: checked_sweep(simhost, tiny, local.client))
            overheads.append(tiny_s * n / len(tiny) - float(frame["wall_s"].mean()))
        finally:
            local.close()
        files = sets["60 x 2M"][0]
        for first in ((0, 1) if r % 2 == 0 else (1, 0)):
            if first == 0:
                s, p = timed(lambda: subprocess.run([sys.executable, "-m", "simhost.sweep", *files, "--workers", str(n),
                                                     "--wave-dir", fresh(waves), "--no-progress"],
                                                    capture_output=True, text=True))
                if p.returncode != 0:
                    fail(f"python3 -m simhost.sweep: exit {p.returncode}: {p.stderr}")
                cold[0].append(len(files) / s)
            else:
                s, _ = timed(lambda: xargs_files(files, fresh(waves)))
                cold[1].append(len(files) / s)
        loads.append(os.getloadavg()[0])
    shutil.rmtree(waves, ignore_errors=True)

    med = statistics.median
    print(f"load average {min(loads):.1f} to {max(loads):.1f} during the run")
    print("\n| Target | Measured | Goal | Met |\n|---|---|---|---|")
    missed = 0

    def row(what, measured, goal, met):
        nonlocal missed
        missed += met is False
        print(f"| {what} | {measured} | {goal} | {'' if met is None else 'yes' if met else 'no'} |")
    for name, (files, goal) in sets.items():
        s, x = med(warm[name][0]), med(warm[name][1])
        row(f"warm, {name}: sweep / xargs -P {n}, jobs/s", f"{s:.1f} / {x:.1f} = {s / x:.2f}x", f">= {goal}x",
            s / x >= goal)
    s, x = med(cold[0]), med(cold[1])
    row(f"cold, 60 x 2M: python3 -m simhost.sweep / xargs -P {n}, jobs/s", f"{s:.1f} / {x:.1f} = {s / x:.2f}x",
        f">= {COLD_GOAL}x", s / x >= COLD_GOAL)
    # The first cluster of the process also starts the server the workers are forked from.
    row(f"local cluster of {n} workers, start-up, the process's first", f"{starts[0]:.2f} s", f"<= {START_GOAL_S} s",
        starts[0] <= START_GOAL_S)
    row(f"local cluster of {n} workers, start-up, the next ones", f"{med(starts[1:] or starts):.2f} s",
        f"<= {START_GOAL_S} s", med(starts[1:] or starts) <= START_GOAL_S)
    row(f"overhead per job, 10-event stimulus, {n} workers", f"{med(overheads) * 1e3:.2f} ms",
        f"<= {OVERHEAD_GOAL_S * 1e3:.0f} ms", med(overheads) <= OVERHEAD_GOAL_S)
    for name in sets:
        row(f"CPU a job, {name} (the row's cpu_s)", f"{med(job_cpu[name]) * 1e3:.1f} ms", "shown", None)

    if args.ghdl:
        from vs_ghdl import GHDL_BACKENDS, build_ghdl
        files = sets["60 x 2M"][0]
        for backend in ("ghdl-gcc", *GHDL_BACKENDS):
            exe = build_ghdl(backend, work)
            if exe:
                s, _ = timed(lambda: xargs([f"{exe} -gstimulus={f}" for f in files], n))
                row(f"{backend} under xargs -P {n}, 60 x 2M, jobs/s", f"{len(files) / s:.1f}", "shown", None)
                break
    print(f"\nsweep_bench: {missed} targets missed")


if __name__ == "__main__":
    main()
