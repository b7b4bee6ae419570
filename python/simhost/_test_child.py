"""One test of ``python3 -m simhost.test`` in its own process: ``python3 -m simhost._test_child
FILE NAME RESULT [--model LIB] [--manifest FILE]`` runs the test NAME of FILE and writes its
result to RESULT as JSON; the model and manifest given are those of a test that names none."""
import dataclasses
import json
import os
import sys

from ._testing import load_tests, run_one


def main() -> int:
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
    tmp = out + ".part"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump(result, f)
    os.replace(tmp, out)
    sys.stdout.flush()
    sys.stderr.flush()
    # The test's own threads or atexit handlers are not waited for: the result is in.
    os._exit(0)


if __name__ == "__main__":
    main()
