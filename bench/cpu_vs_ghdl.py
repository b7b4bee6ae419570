#!/usr/bin/env python3
"""Whole-process pairs against GHDL: `simhost run` and GHDL's plain-VHDL model of the design
(tests/ghdl, the llvm back end at -O2 unless told otherwise) on the same stimgen stimulus
(seed 6), alternating, each output (none, FST) written to a real file; the medians of the
wall time and of the CPU time (user + system, every thread) of each, and GHDL's over
simhost's. GHDL's FST leaves the reals out (less work than simhost's).

Usage: bench/cpu_vs_ghdl.py --build build/bench [--build OTHER ...] [--runs 7]
                            [--events 2000000] [--backend ghdl-llvm] [--work DIR]

Several --build trees (a change and the build before it) run in the same alternation. With
--nvc (an NVC binary: `nvc`), NVC's run of the same testbench (-O2, its stimulus bound at
elaboration, --wave for the FST) joins the alternation too.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vs_ghdl  # noqa: E402  (its GHDL build and its stimulus)
from ab_cpu import run_once  # noqa: E402  (wall and CPU of one run)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, action="append")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--events", type=int, default=2000000)
    ap.add_argument("--backend", default="ghdl-llvm")
    ap.add_argument("--work")
    ap.add_argument("--nvc", help="an nvc binary to run the testbench too")
    args = ap.parse_args()
    builds = [os.path.abspath(b) for b in args.build]
    simhosts = {b: vs_ghdl.find_tool(b, ["cli/simhost"]) for b in builds}
    stimgen = vs_ghdl.find_tool(builds[0], ["tools/stimgen"])
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="cpu_vs_ghdl."))
    os.makedirs(work, exist_ok=True)
    stim = os.path.join(work, f"stimulus_{args.events}.txt")
    if not os.path.exists(stim):
        subprocess.run([stimgen, "--events", str(args.events), "--seed", str(vs_ghdl.SEED), "--out", stim], check=True)
    ghdl = vs_ghdl.build_ghdl(args.backend, work)
    if not ghdl:
        vs_ghdl.fail(f"{args.backend} not found")
    nvc_run = None
    if args.nvc:
        nwork = os.path.join(work, "nvc")
        os.makedirs(nwork, exist_ok=True)
        base = [os.path.abspath(args.nvc), "--std=2008", f"--work={os.path.join(nwork, 'work')}"]
        srcs = [os.path.join(vs_ghdl.ROOT, s) for s in vs_ghdl.GHDL_SOURCES]
        subprocess.run([*base, "-a", *srcs], cwd=nwork, check=True)
        subprocess.run([*base, "-e", "-O2", f"-gstimulus={stim}", vs_ghdl.GHDL_TOP], cwd=nwork, check=True)
        nvc_run = [*base, "-r", vs_ghdl.GHDL_TOP]
    print(f"{args.events:,} events, {args.runs} alternating runs, medians; load average {os.getloadavg()[0]:.1f}")
    for i, b in enumerate(builds):
        print(f"simhost{i if len(builds) > 1 else ''}: {b}")
    print(f"{'output':>6} {'tool':>10} {'wall s':>8} {'CPU s':>8}   {args.backend} / simhost")
    for output in ("none", "FST"):
        tools = {}
        for i, b in enumerate(builds):
            tools[f"simhost{i if len(builds) > 1 else ''}"] = [
                simhosts[b], "run", "--quiet", "--stimulus", stim,
                *(["--no-vcd"] if output == "none" else ["--no-vcd", "--wave", os.path.join(work, f"s{i}.fst")])]
        tools[args.backend] = [ghdl, f"-gstimulus={stim}",
                               *([] if output == "none" else [f"--fst={os.path.join(work, 'g.fst')}"])]
        if nvc_run:
            tools["nvc"] = [*nvc_run, *([] if output == "none" else [f"--wave={os.path.join(work, 'n.fst')}"])]
        samples = {t: [] for t in tools}
        for _ in range(args.runs):
            for t, cmd in tools.items():
                samples[t].append(run_once(cmd))
        med = {t: (statistics.median(w for w, _ in s), statistics.median(c for _, c in s)) for t, s in samples.items()}
        for t, (w, c) in med.items():
            ratio = ""
            if t.startswith("simhost"):
                g = med[args.backend]
                ratio = f"wall {g[0] / w:.1f}x, CPU {g[1] / c:.1f}x"
                if "nvc" in med:
                    ratio += f"; nvc / simhost: wall {med['nvc'][0] / w:.1f}x, CPU {med['nvc'][1] / c:.1f}x"
            print(f"{output:>6} {t:>10} {w:>8.3f} {c:>8.3f}   {ratio}")


if __name__ == "__main__":
    main()
