"""The test runner: ``python3 -m simhost.test FILE... [--model LIB] [--manifest FILE] [--junit J]
[-k PATTERN] [--workers N | --scheduler ADDR]``.

Finds the functions of each FILE marked with ``@simhost.test`` and runs each in a fresh
process (one Simulation per process is the host's rule, and a test that fails, crashes or
leaves its Simulation open never touches the next), then prints cocotb's summary table: the
test, its status, the simulated time, the real time and their ratio. ``-k`` keeps the tests
whose name (``module.test``) a regular expression matches; ``--workers N`` runs N at a time
here, ``--scheduler ADDR`` on the workers of a Dask scheduler (each still in a process of its
own, the files at the same paths there). ``--junit`` writes JUnit XML: each failure's message
in its attribute, the whole traceback as its text, the simulated time as a property.
``--model`` and ``--manifest`` give the model (and its manifest) of every test whose
``@simhost.test`` names none.

Exit status: 0 when every test ran passed (or was skipped), 1 when any failed or the JUnit file
could not be written, 2 for bad usage (an option, a file that is missing or does not import,
no test found), 130 when interrupted.

As a function, ``simhost.test`` is the decorator (simhost._testing.test).
"""
from __future__ import annotations

import argparse
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
from typing import Any, Optional, Sequence

from . import _core
from ._commands import command_module
from ._testing import module_name, test as _test

PROG = "simhost.test"
STATUS = ("PASS", "FAIL", "SKIP")


class _Usage(Exception):
    pass


def _file(path: str) -> str:
    """A file name as a message shows it: whole, escaped where not printable."""
    return path if path.isprintable() else repr(path)[1:-1]


class _Parser(argparse.ArgumentParser):
    def error(self, message: str) -> None:  # type: ignore[override]
        raise _Usage(message)


def _parser() -> argparse.ArgumentParser:
    p = _Parser(prog=f"python3 -m {PROG}", allow_abbrev=False,
                                description="Runs the @simhost.test functions of FILEs, each in a fresh process.")
    p.add_argument("files", nargs="+", metavar="FILE", help="a Python file of tests")
    p.add_argument("--version", action="version", version=_core.version_line(PROG))
    p.add_argument("--model", metavar="LIB",
                   help="the model library of the tests that name none (default: the model built with simhost)")
    p.add_argument("--manifest", metavar="FILE", help="its manifest (default: NAME.json beside libNAME.so)")
    p.add_argument("--junit", metavar="J", help="write the results as JUnit XML to J")
    p.add_argument("-k", dest="pattern", metavar="PATTERN",
                   help="run only the tests whose name (module.test) this regular expression matches")
    where = p.add_mutually_exclusive_group()
    where.add_argument("--workers", type=int, metavar="N", help="run N tests at a time (default 1)")
    where.add_argument("--scheduler", metavar="ADDR", help="run the tests on the workers of this Dask scheduler")
    return p


def _discover(files: Sequence[str], pattern: Optional[str]) -> list:
    """[(file, test name, shown name)] in the order given, then defined."""
    try:
        keep = re.compile(pattern) if pattern is not None else None
    except re.error as e:
        raise _Usage(f"-k: bad regular expression {_core._excerpt(pattern)}: {e}") from None
    found, names, seen = [], {}, set()
    for path in files:
        if not os.path.exists(path):
            raise _Usage(f"{_file(path)}: no such file")
        if not os.path.isfile(path):
            raise _Usage(f"{_file(path)}: not a file")
        if os.path.realpath(path) in seen:
            continue  # the same file named twice: its tests run once
        seen.add(os.path.realpath(path))
        module = module_name(path)
        if names.setdefault(module, path) != path:
            raise _Usage(f"{_file(path)}: its module name {module} is that of "
                         f"{_file(names[module])} too")
        for name in _tests_of(path):
            shown = f"{module}.{name}"
            if keep is None or keep.search(shown):
                found.append((os.path.abspath(path), name, shown))
    if not found:
        raise _Usage("no test found" + (f" matching -k {_core._excerpt(pattern)}" if pattern is not None else "")
                     + " (a test is a function marked with @simhost.test)")
    return found


def _tests_of(path: str) -> list:
    """The names of the tests of the file `path`, found in a fresh process: a file whose import
    fails, exits or ends its process is bad usage (nothing has run), and this process goes on."""
    with tempfile.TemporaryDirectory(prefix="simhost-test-") as folder:
        out = os.path.join(folder, "tests.json")
        proc = subprocess.run([sys.executable, "-m", "simhost._test_child", "--list", path, out], check=False)
        try:
            with open(out, encoding="utf-8") as f:
                found = json.load(f)
        except (OSError, ValueError):
            code = proc.returncode
            how = f"signal {signal.Signals(-code).name}" if code < 0 else f"exit status {code}"
            raise _Usage(f"{_file(path)}: cannot import it: its import ended the process with {how}") from None
    if "error" in found:
        raise _Usage(f"{_file(path)}: cannot import it: {found['error']}")
    return found["tests"]


def run_in_child(path: str, name: str, model: Optional[str] = None, manifest: Optional[str] = None) -> dict:
    """Runs the test `name` of the file `path` in a fresh Python process: its result. `model` and
    `manifest` are those of a test whose decorator names none."""
    with tempfile.TemporaryDirectory(prefix="simhost-test-") as folder:
        out = os.path.join(folder, "result.json")
        start = time.perf_counter()
        given = [*(["--model", model] if model else []), *(["--manifest", manifest] if manifest else [])]
        proc = subprocess.run([sys.executable, "-m", "simhost._test_child", path, name, out, *given], check=False)
        try:
            with open(out, encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            pass
    code = proc.returncode
    how = f"signal {signal.Signals(-code).name}" if code < 0 else f"exit status {code}"
    return {"status": "FAIL", "message": f"the test's process ended with {how} before it reported",
            "traceback": "", "sim_time_fs": 0, "real_time_s": time.perf_counter() - start}


def _run(found: list, workers: Optional[int], scheduler: Optional[str], model: Optional[str] = None,
         manifest: Optional[str] = None) -> list:
    if scheduler:
        import distributed
        with distributed.Client(scheduler) as client:
            futures = [client.submit(run_in_child, path, name, model, manifest, pure=False,
                                     key=f"simhost.test-{shown}-{i}")
                       for i, (path, name, shown) in enumerate(found)]
            results = []
            for future in futures:
                try:
                    results.append(future.result())
                except Exception as e:  # noqa: BLE001 - a worker lost, or the task refused: that test's row
                    results.append({"status": "FAIL", "message": f"on the Dask worker: {type(e).__name__}: "
                                                                 f"{_core._excerpt(str(e))}",
                                    "traceback": "", "sim_time_fs": 0, "real_time_s": 0.0})
            return results
    if not workers or workers == 1:
        return [run_in_child(path, name, model, manifest) for path, name, _ in found]
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        return list(pool.map(lambda t: run_in_child(t[0], t[1], model, manifest), found))


def summary(rows: list, out: Any) -> None:
    """cocotb's table: test, status, simulated time (ns), real time (s), their ratio (ns/s)."""
    width = max([len(r["test"]) for r in rows] + [28])
    line = "*" * (width + 61)
    out.write(f"{line}\n** {'TEST':<{width}}  STATUS  SIM TIME (ns)  REAL TIME (s)  RATIO (ns/s) **\n{line}\n")

    def ratio(ns: float, s: float) -> str:
        return f"{ns / s:12.2f}" if s > 0 else f"{'-':>12}"

    for r in rows:
        ns = r["sim_time_fs"] / 1e6
        out.write(f"** {r['test']:<{width}}  {r['status']:>6}  {ns:13.2f}  {r['real_time_s']:13.2f}  "
                  f"{ratio(ns, r['real_time_s'])} **\n")
    counts = {s: sum(r["status"] == s for r in rows) for s in STATUS}
    ns = sum(r["sim_time_fs"] for r in rows) / 1e6
    real = sum(r["real_time_s"] for r in rows)
    tally = f"TESTS={len(rows)} PASS={counts['PASS']} FAIL={counts['FAIL']} SKIP={counts['SKIP']}"
    out.write(f"{line}\n** {tally:<{width + 8}}  {ns:13.2f}  {real:13.2f}  {ratio(ns, real)} **\n{line}\n")


_NOT_XML = re.compile("[^\t\n\r\x20-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]")


def _xml_text(text: str) -> str:
    """`text` as XML 1.0 can hold it: each character it cannot, written as \\xNN or \\uNNNN."""
    return _NOT_XML.sub(lambda m: f"\\x{ord(m.group()):02x}" if ord(m.group()) < 256 else f"\\u{ord(m.group()):04x}",
                        text)


def write_junit(rows: list, path: str, suite: str = PROG) -> None:
    """The results as JUnit XML: a testcase per test, classname its module; a failure's one-line
    message in its attribute and the whole traceback as its text; properties sim_time_fs and
    sim_time_ns."""
    import xml.etree.ElementTree as ET

    failures = sum(r["status"] == "FAIL" for r in rows)
    skipped = sum(r["status"] == "SKIP" for r in rows)
    total = f"{sum(r['real_time_s'] for r in rows):.3f}"
    root = ET.Element("testsuites", name=suite, tests=str(len(rows)), failures=str(failures), errors="0",
                      skipped=str(skipped), time=total)
    tsuite = ET.SubElement(root, "testsuite", name=suite, tests=str(len(rows)), failures=str(failures), errors="0",
                           skipped=str(skipped), time=total)
    for r in rows:
        module, _, name = r["test"].rpartition(".")
        case = ET.SubElement(tsuite, "testcase", classname=_xml_text(module), name=_xml_text(name),
                             time=f"{r['real_time_s']:.3f}")
        props = ET.SubElement(case, "properties")
        ET.SubElement(props, "property", name="sim_time_fs", value=str(r["sim_time_fs"]))
        ET.SubElement(props, "property", name="sim_time_ns", value=f"{r['sim_time_fs'] / 1e6:.2f}")
        if r["status"] == "FAIL":
            failure = ET.SubElement(case, "failure", message=_xml_text(r["message"]),
                                    type=_xml_text(r["message"].split(":", 1)[0]))
            failure.text = _xml_text(r["traceback"] or r["message"])
        elif r["status"] == "SKIP":
            ET.SubElement(case, "skipped", message=_xml_text(r["message"]))
    tree = ET.ElementTree(root)
    ET.indent(tree)
    folder = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".junit-", suffix=".xml", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            tree.write(f, encoding="utf-8", xml_declaration=True)
        os.replace(tmp, os.path.realpath(path))
    except BaseException:
        os.unlink(tmp)
        raise


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    try:
        args = parser.parse_intermixed_args(argv)
        if args.workers is not None and args.workers < 1:
            raise _Usage(f"--workers: expected a whole number from 1, not {args.workers}")
        if args.junit is not None:
            if not args.junit:
                raise _Usage("--junit: expected a file name, not an empty one")
            for f in args.files:
                if os.path.exists(args.junit) and os.path.exists(f) and os.path.samefile(args.junit, f):
                    raise _Usage(f"--junit {_file(args.junit)} is the test file {_file(f)}")
            if os.path.isdir(args.junit):
                raise _Usage(f"--junit {_file(args.junit)} is a directory")
            if not os.path.isdir(os.path.dirname(os.path.abspath(args.junit))):
                raise _Usage(f"--junit {_file(args.junit)}: no such directory")
        for option in ("model", "manifest"):
            given = getattr(args, option)
            if given is not None:
                if not given:
                    raise _Usage(f"--{option}: expected a file name, not an empty one")
                if not os.path.isfile(given):
                    raise _Usage(f"--{option} {_file(given)}: no such file")
                setattr(args, option, os.path.abspath(given))  # the children and the workers run elsewhere
        found = _discover(args.files, args.pattern)
    except _Usage as e:
        parser.print_usage(sys.stderr)
        sys.stderr.write(f"{PROG}: error: {e}\n")
        return 2
    try:
        results = _run(found, args.workers, args.scheduler, args.model, args.manifest)
    except KeyboardInterrupt:
        sys.stderr.write(f"{PROG}: interrupted\n")
        return 130
    except (OSError, ImportError) as e:  # no Dask, or no scheduler at that address
        first = (str(e).splitlines() or [""])[0]
        sys.stderr.write(f"{PROG}: error: --scheduler {_file(args.scheduler or '')}: {type(e).__name__}: {first}\n")
        return 1
    rows = [dict(r, test=shown) for (_, _, shown), r in zip(found, results)]
    for r in rows:
        if r["status"] == "FAIL":
            sys.stderr.write(f"{PROG}: {r['test']} failed: {r['message']}\n")
    sys.stdout.flush()
    summary(rows, sys.stdout)
    code = 0 if all(r["status"] != "FAIL" for r in rows) else 1
    if args.junit:
        try:
            write_junit(rows, args.junit)
        except OSError as e:
            sys.stderr.write(f"{PROG}: error: {_file(args.junit)}: cannot write --junit: {e.strerror or e}\n")
            code = 1
    return code


command_module(__name__, _test)

if __name__ == "__main__":
    sys.exit(main())
