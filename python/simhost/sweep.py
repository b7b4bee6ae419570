"""The command line of the sweep: ``python3 -m simhost.sweep STIMULUS... [options]``.

Runs each stimulus (globs allowed) as a job of `simhost.sweep`, prints the summary (passed,
failed, errors; the failures' messages; the slowest jobs) and writes the table as CSV, JSON or
JUnit XML. Exit status: 0 when every job passed, 1 when any did not or a table could not be
written (the others still are), 2 for bad usage, 130 when interrupted (the rows finished by then
are still written).
"""
import argparse
import difflib
import glob
import os
import re
import sys

from . import _core
from ._args import printable
from ._commands import command_module
from ._sweep import Job, _escaped, _inputs, _names, _same_file, _waves, sweep as _sweep, write_junit

PROG = "simhost.sweep"
SLOWEST = 3  # the slowest jobs named in the summary


class _UsageError(Exception):
    pass


# A value argparse quotes in a message (with repr): each is excerpted there.
_QUOTED = re.compile(r"'((?:[^'\\]|\\.)*)'")


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise _UsageError(_QUOTED.sub(lambda m: "'" + _core._excerpt(m[1]) + "'", message))


def _parser():
    p = _Parser(prog=f"python3 -m {PROG}", description="Runs stimuli as a sweep on Dask worker processes.",
                allow_abbrev=False)
    p.add_argument("--version", action="version", version=_core.version_line(PROG))
    p.add_argument("stimuli", nargs="+", metavar="STIMULUS", help="stimulus files or globs")
    p.add_argument("--model", help="the model library (default: the model built with simhost)")
    p.add_argument("--manifest", help="its manifest (default: NAME.json beside libNAME.so)")
    p.add_argument("--workers", type=int, help="local worker processes (default: the CPUs)")
    p.add_argument("--scheduler", help="a Dask scheduler's address (tcp://host:8786) instead of a local cluster")
    p.add_argument("--scheduler-file", help="the scheduler file of a Dask cluster (as dask-worker takes)")
    p.add_argument("--wave-dir", help="write each job's waveform NAME.fst (or .vcd) there")
    p.add_argument("--wave-format", choices=("fst", "vcd"), default="fst")
    p.add_argument("--stop-time", help="the last time simulated, as simhost run --stop-time")
    p.add_argument("--resolution", help="the host time step, as simhost run --resolution")
    p.add_argument("--timeout", type=float, help="seconds a job may run")
    p.add_argument("--retries", type=int, default=1, help="runs again of a job whose worker died (default 1)")
    p.add_argument("--fail-fast", action="store_true", help="stop at the first job that does not pass")
    p.add_argument("--csv", help="write the table as CSV")
    p.add_argument("--json", help="write the table as JSON (a list of rows)")
    p.add_argument("--junit", help="write JUnit XML (one testcase per job)")
    p.add_argument("--dashboard", action="store_true", help="print the local cluster's dashboard link (needs bokeh)")
    p.add_argument("--no-progress", action="store_true", help="no progress line on a terminal")
    return p


def _stimuli(patterns):
    """The files the arguments name, in order: a file named twice is two jobs, as in sweep(). A
    glob matching nothing or a missing file is a usage error."""
    paths = []
    for pattern in patterns:
        matches = sorted(glob.glob(pattern)) if glob.has_magic(pattern) else [pattern]
        if not matches:
            raise _UsageError(f"{_core._excerpt(pattern)}: matches no file")
        for path in matches:
            if not os.path.isfile(path):
                raise _UsageError(f"{_core._excerpt(path)}: no such stimulus file")
            paths.append(path)
    return paths


def _check_outputs(args, jobs):
    """No empty option value, no waveform directory that is a file, no output in a directory
    that is not there, none over an input (a stimulus, the model, its manifest), over a
    waveform of the sweep or over another output."""
    for opt, value in vars(args).items():
        if value == "":
            raise _UsageError(f"--{opt.replace('_', '-')}: the value is empty")
    if args.wave_dir is not None and os.path.exists(args.wave_dir) and not os.path.isdir(args.wave_dir):
        raise _UsageError(f"{_core._excerpt(args.wave_dir)}: --wave-dir is not a directory")
    try:
        names = _names(jobs, args.wave_dir)
        waves = _waves(jobs, names, args.wave_dir, args.wave_format)
    except _core.StimulusError as e:
        raise _UsageError(str(e).removeprefix("sweep: ").replace("wave_dir", "--wave-dir")) from None
    taken = [(what, path) for what, path in _inputs(jobs)]
    taken += [(f"the waveform of {name}", wave) for name, wave in zip(names, waves) if wave]
    outputs = [(opt, getattr(args, opt)) for opt in ("csv", "json", "junit") if getattr(args, opt)]
    for k, (opt, path) in enumerate(outputs):
        if not os.path.isdir(os.path.dirname(os.path.abspath(path))):
            raise _UsageError(f"{_core._excerpt(path)}: --{opt} cannot be written: no such directory")
        for what, other in taken:
            if _same_file(path, other):
                raise _UsageError(f"{_core._excerpt(path)}: --{opt} would overwrite {_escaped(what)} "
                                  f"{_escaped(other)}")
        for other_opt, other in outputs[:k]:
            if _same_file(path, other):
                raise _UsageError(f"{_core._excerpt(path)}: --{opt} would overwrite --{other_opt}")


def _shown(text):
    """A name or message on one line of the terminal: escaped, control characters too."""
    return printable(_escaped(text))


def _summary(frame, elapsed, out):
    counts = frame["status"].value_counts()
    parts = [f"{counts.get(s, 0)} {s}" for s in ("passed", "failed", "error", "timeout")]
    out.write(f"{PROG}: {len(frame)} jobs in {elapsed:.1f} s: {', '.join(parts)}\n")
    for row in frame.itertuples(index=False):
        if row.status != "passed":
            out.write(f"  {row.status.upper()} {_shown(row.name)}: {_shown(row.message)}\n")
    ran = frame.dropna(subset=["wall_s"]).sort_values("wall_s", ascending=False).head(SLOWEST)
    if len(ran):
        out.write("  slowest: " + ", ".join(f"{_shown(r.name)} {r.wall_s:.3f} s" for r in ran.itertuples(index=False)) + "\n")


def main(argv=None):
    import time
    try:
        parser = _parser()
        args, extra = parser.parse_known_args(argv)
        if extra:
            options = [o for action in parser._actions for o in action.option_strings if o.startswith("--")]
            near = difflib.get_close_matches(extra[0].split("=")[0], options, n=1) if extra[0].startswith("--") else []
            raise _UsageError(f"unrecognized argument {_core._excerpt(extra[0])}" +
                              (f"; did you mean {near[0]}?" if near else ""))
        stimuli = _stimuli(args.stimuli)
        if args.workers is not None and (args.scheduler or args.scheduler_file):
            raise _UsageError("--workers is for the local cluster; --scheduler names a cluster with its own")
        if args.scheduler and args.scheduler_file:
            raise _UsageError("--scheduler and --scheduler-file name a cluster each: give one")
        for opt in ("model", "manifest"):
            given = getattr(args, opt)
            if given and not os.path.isfile(given):
                raise _UsageError(f"{_core._excerpt(given)}: --{opt}: " +
                                  ("not a regular file" if os.path.exists(given) else "no such file"))
        if args.stop_time is not None or args.resolution is not None:
            # Checked here once rather than in every job.
            try:
                _core.Simulation(args.model, manifest=args.manifest, resolution=args.resolution,
                                 stop_time=args.stop_time).close()
            except _core.StimulusError as e:
                raise _UsageError(str(e).replace("stop_time", "--stop-time").replace("resolution", "--resolution"))
        jobs = [Job(stimulus=s, stop_time=args.stop_time, resolution=args.resolution, model=args.model,
                    manifest=args.manifest) for s in stimuli]
        _check_outputs(args, jobs)
        start = time.monotonic()
        frame = _sweep(jobs, scheduler=args.scheduler, scheduler_file=args.scheduler_file, workers=args.workers,
                       wave_dir=args.wave_dir, wave_format=args.wave_format, retries=args.retries,
                       timeout=args.timeout, fail_fast=args.fail_fast, dashboard=True if args.dashboard else None,
                       progress=False if args.no_progress else None)
    except (_UsageError, ValueError, TypeError, ConnectionError) as e:
        # One line: the messages of simhost's own errors are; another's first line.
        text = str(e).strip().splitlines()
        sys.stderr.write(f"{PROG}: error: {_escaped(text[0]) if text else type(e).__name__}\n")
        return 2
    except _core.Error as e:  # the sweep could not go on (its local workers keep dying)
        sys.stderr.write(f"{PROG}: error: {_escaped(str(e))}\n")
        return 1
    elapsed = time.monotonic() - start
    interrupted = (frame["message"] == "cancelled").any()
    # Names that are not UTF-8 (a stimulus's file name) are written escaped.
    table = frame.drop(columns=["result"])
    for col in ("name", "message", "wave", "worker"):
        table[col] = table[col].map(_escaped)
    _summary(frame, elapsed, sys.stdout)
    writers = (("csv", lambda path: table.to_csv(path, index=False)),
               ("json", lambda path: table.to_json(path, orient="records", indent=1)),
               ("junit", lambda path: write_junit(frame, path)))
    failed = False
    for opt, write in writers:
        path = getattr(args, opt)
        if path:
            try:
                write(path)
            except OSError as e:  # each output that can be written still is
                sys.stderr.write(f"{PROG}: error: {_core._excerpt(path)}: cannot write --{opt}: "
                                 f"{e.strerror or e}\n")
                failed = True
    if interrupted:
        return 130
    return 0 if not failed and (frame["status"] == "passed").all() else 1


command_module(__name__, _sweep)

if __name__ == "__main__":
    sys.exit(main())
