"""python3 -m simhost.test on a test file whose import leaves (sys.exit, os._exit at its top
level): never an exit status 0 with no test run."""
import os
import subprocess
import sys

import pytest

import simhost

TESTS = "import simhost\n@simhost.test()\ndef test_a(sim):\n    pass\n"


def runner(tmp_path, *args):
    package = os.path.dirname(os.path.dirname(simhost.__file__))
    return subprocess.run([sys.executable, "-m", "simhost.test", *args], capture_output=True, text=True, cwd=tmp_path,
                          timeout=120, env={**os.environ, "PYTHONPATH": os.pathsep.join([package, os.environ.get("PYTHONPATH", "")])})


@pytest.mark.parametrize("leave", ["import sys\nsys.exit(0)\n", "raise SystemExit\n"])
def test_a_file_that_exits_as_it_imports_is_bad_usage(tmp_path, leave):
    (tmp_path / "test_leaves.py").write_text(TESTS + leave)
    r = runner(tmp_path, "test_leaves.py")
    assert r.returncode == 2, (r.stdout, r.stderr)
    assert "\nsimhost.test: error: test_leaves.py: cannot import it: SystemExit" in r.stderr, r.stderr


def test_a_file_that_ends_its_process_as_it_imports_is_not_a_pass(tmp_path):
    (tmp_path / "test_ends.py").write_text(TESTS + "import os\nos._exit(0)\n")
    r = runner(tmp_path, "test_ends.py")
    assert r.returncode == 2, (r.stdout, r.stderr)
    assert ("\nsimhost.test: error: test_ends.py: cannot import it: its import ended the process with exit status 0"
            in r.stderr), r.stderr
