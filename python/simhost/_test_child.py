"""One test of ``python3 -m simhost.test`` in its own process: ``python3 -m simhost._test_child
FILE NAME RESULT [--model LIB] [--manifest FILE]`` runs the test NAME of FILE and writes its
result to RESULT as JSON; the model and manifest given are those of a test that names none.
``python3 -m simhost._test_child --list FILE RESULT`` writes the names of FILE's tests instead
(``{"tests": [...]}``, or ``{"error": "..."}`` when it does not import): a file whose import
ends its process then ends only this one."""
import dataclasses
import json
import os
import sys

from ._testing import load_tests, run_one


def _write(out: str, result: dict) -> None:
    tmp = out + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(result, f)
    os.replace(tmp, out)


def _list(path: str, out: str) -> None:
    from . import _core
    try:
        result = {"tests": [name for name, _ in load_tests(path)]}
    except (Exception, SystemExit) as e:  # noqa: BLE001 - a file that does not import (or exits as it imports)
        result = {"error": f"{type(e).__name__}: {_core._excerpt(str(e))}"}
    _write(out, result)


def main() -> int:
    if sys.argv[1] == "--list":
        _list(sys.argv[2], sys.argv[3])
        sys.stdout.flush()
        sys.stderr.flush()
        os._exit(0)
    path, name, out = sys.argv[1:4]
    given = dict(zip(sys.argv[4::2], sys.argv[5::2]))
    result = None
    try:
        tests = dict(load_tests(path))
        if name not in tests:
            raise LookupError(f"{path}: no test {name}")
        options = tests[name]._simhost_test
        if options.model is None and "--model" in given:
            options = dataclasses.replace(options, model=given["--model"])
        if "manifest" not in options.simulation and "--manifest" in given:
            options = dataclasses.replace(options, simulation={**options.simulation, "manifest": given["--manifest"]})
        result = run_one(tests[name], options)
    except Exception as e:  # noqa: BLE001 - reported as the test's failure
        import traceback
        result = {"status": "FAIL", "message": f"{type(e).__name__}: {e}", "traceback": traceback.format_exc(),
                  "sim_time_fs": 0, "real_time_s": 0.0}
    _write(out, result)
    sys.stdout.flush()
    sys.stderr.flush()
    # The test's own threads or atexit handlers are not waited for: the result is in.
    os._exit(0)


if __name__ == "__main__":
    main()
