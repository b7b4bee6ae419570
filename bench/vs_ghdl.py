#!/usr/bin/env python3
"""End to end against GHDL: the same seeded stimulus files run by `simhost run` and by GHDL's
plain-VHDL model of the pin-delay design (llvm and gcc back ends at -O2), in alternating runs.
Prints the median wall time, the peak resident memory and the ratio to GHDL's best back end,
with and without VCD output, then simhost alone on a ten times larger stimulus to show that its
memory does not grow with the stimulus length.

Usage: bench/vs_ghdl.py --build build/bench [--runs 5] [--events 200000,2000000]
                        [--flat-events 20000000] [--work DIR]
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
GHDL_SOURCES = ["tests/ghdl/pin_delay.vhd", "tests/ghdl/pin_delay_tb.vhd"]
GHDL_TOP = "pin_delay_tb"
GHDL_BACKENDS = ["ghdl-llvm", "ghdl-gcc"]
SEED = 6
GNU_TIME = "/usr/bin/time"  # Debian package time


def fail(msg):
    print(f"vs_ghdl: {msg}", file=sys.stderr)
    sys.exit(1)


def run_measured(cmd, cwd=None):
    """Runs cmd with its output discarded; returns (wall seconds, peak RSS in MiB).

    GNU time reports the child's own peak resident set (a child forked from Python would count
    the interpreter's pages it held before exec)."""
    start = time.perf_counter()
    proc = subprocess.run([GNU_TIME, "-f", "%M", *cmd], cwd=cwd, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    wall = time.perf_counter() - start
    lines = proc.stderr.strip().splitlines()
    if proc.returncode != 0 or not lines:
        fail(f"{' '.join(cmd)} exited with {proc.returncode}: {proc.stderr.strip()[:500]}")
    return wall, int(lines[-1]) / 1024.0  # KiB


def find_tool(build, names):
    for name in names:
        path = os.path.join(build, name)
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    fail(f"none of {names} in {build}: build the bench preset first")


def build_ghdl(backend, work):
    """Analyses and elaborates the testbench with `backend` at -O2; returns the executable."""
    if shutil.which(backend) is None:
        return None
    wdir = os.path.join(work, backend)
    os.makedirs(wdir, exist_ok=True)
    flags = ["--std=08", "-O2", f"--workdir={wdir}"]
    srcs = [os.path.join(ROOT, s) for s in GHDL_SOURCES]
    subprocess.run([backend, "-a", *flags, *srcs], cwd=wdir, check=True)
    subprocess.run([backend, "-e", *flags, "-o", os.path.join(wdir, GHDL_TOP), GHDL_TOP], cwd=wdir, check=True)
    return os.path.join(wdir, GHDL_TOP)


def ghdl_cmd(exe, stimulus, vcd):
    cmd = [exe, f"-gstimulus={stimulus}"]
    if vcd:
        cmd.append(f"--vcd={vcd}")
    return cmd


def simhost_cmd(simhost, stimulus, vcd):
    return [simhost, "run", "--stimulus", stimulus, *(["--vcd", vcd] if vcd else ["--no-vcd"])]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", required=True, help="build tree with cli/simhost and the stimulus generator")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--events", default="200000,2000000")
    ap.add_argument("--flat-events", type=int, default=20000000)
    ap.add_argument("--work", help="directory for stimulus files and GHDL builds (default: a temporary one)")
    args = ap.parse_args()

    build = os.path.abspath(args.build)
    simhost = find_tool(build, ["cli/simhost"])
    stimgen = find_tool(build, ["tools/stimgen", "tests/tools/stimgen"])
    work = os.path.abspath(args.work or tempfile.mkdtemp(prefix="vs_ghdl."))
    os.makedirs(work, exist_ok=True)
    sink = os.devnull  # VCD output goes to a null sink: formatting is measured, not the disk

    def stimulus(events):
        path = os.path.join(work, f"stimulus_{events}.txt")
        if not os.path.exists(path):
            subprocess.run([stimgen, "--events", str(events), "--seed", str(SEED), "--out", path], check=True)
        return path

    run_help = subprocess.run([simhost, "run", "--help"], capture_output=True, text=True).stdout
    vcd_modes = (False, True) if "--no-vcd" in run_help else (True,)
    if len(vcd_modes) == 1:
        print("vs_ghdl: this simhost has no --no-vcd: measuring with VCD only", file=sys.stderr)

    ghdl = {b: build_ghdl(b, work) for b in GHDL_BACKENDS}
    ghdl = {b: exe for b, exe in ghdl.items() if exe}
    if not ghdl:
        fail("no GHDL back end found (scripts/setup-debian.sh installs them)")

    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo") if l.startswith("model name")), "?")
    gver = subprocess.run(["ghdl", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    cxx = subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    print(f"machine: {cpu}, {os.cpu_count()} cores; compiler: {cxx}; {gver}")
    print(f"runs: {args.runs} of each, alternating; VCD to {sink}; times are medians of wall time\n")

    rows = []
    for events in [int(e) for e in args.events.split(",")]:
        stim = stimulus(events)
        for vcd in vcd_modes:
            tools = {"simhost": lambda s, v: simhost_cmd(simhost, s, v)}
            for b, exe in ghdl.items():
                tools[b] = lambda s, v, exe=exe: ghdl_cmd(exe, s, v)
            samples = {t: [] for t in tools}
            for _ in range(args.runs):
                for t, cmd in tools.items():
                    samples[t].append(run_measured(cmd(stim, sink if vcd else None)))
            med = {t: (statistics.median(w for w, _ in s), max(r for _, r in s)) for t, s in samples.items()}
            best = min((b for b in ghdl), key=lambda b: med[b][0])
            rows.append((events, vcd, med, best))

    print(f"{'events':>10} {'VCD':>4} {'tool':>10} {'wall s':>9} {'peak MiB':>9} {'GHDL best / simhost':>20}")
    missed = 0
    for events, vcd, med, best in rows:
        ratio = med[best][0] / med["simhost"][0]
        for t, (wall, rss) in med.items():
            mark = ""
            if t == "simhost":
                mark = f"{ratio:.1f}x vs {best}"
            print(f"{events:>10} {'yes' if vcd else 'no':>4} {t:>10} {wall:>9.3f} {rss:>9.1f} {mark:>20}")
        if events >= 2000000:
            met = ratio >= 5.0
            missed += not met
            print(f"{'':>10} target: simhost >= 5x faster than {best}: {'met' if met else 'MISSED'}")

    if args.flat_events:
        base_events = max(int(e) for e in args.events.split(","))
        big = stimulus(args.flat_events)
        print(f"\nsimhost alone, {args.flat_events} events vs {base_events}: peak memory")
        for vcd in vcd_modes:
            base = [run_measured(simhost_cmd(simhost, stimulus(base_events), sink if vcd else None)) for _ in range(3)]
            flat = [run_measured(simhost_cmd(simhost, big, sink if vcd else None)) for _ in range(3)]
            rb, rf = max(r for _, r in base), max(r for _, r in flat)
            wf = statistics.median(w for w, _ in flat)
            growth = rf / rb - 1.0
            met = abs(growth) <= 0.10
            missed += not met
            print(f"  VCD {'yes' if vcd else 'no ':>3}: {rb:.1f} MiB -> {rf:.1f} MiB ({growth:+.1%}), "
                  f"{args.flat_events / wf / 1e6:.2f} M events/s; target within 10%: {'met' if met else 'MISSED'}")
    print(f"\nvs_ghdl: {missed} targets missed")


if __name__ == "__main__":
    main()
