"""What a failure prints stays one line whatever a file name or a message holds: a line break or
an escape sequence is written as \\xNN (as simhost run's messages are), and a sweep row's
message is simhost's whole message, not its first line."""
import os
import subprocess
import sys

import simhost


def env():
    import pathlib
    package = str(pathlib.Path(simhost.__file__).parent.parent)
    return {**os.environ, "PYTHONPATH": os.pathsep.join([package, os.environ.get("PYTHONPATH", "")])}


def test_a_stimulus_named_with_a_line_break_gives_one_line_in_the_row_and_the_summary(tmp_path):
    name = "n\nl\x1b[31m.stim"
    (tmp_path / name).write_text("10 ns bogus 1\n")
    frame = simhost.sweep([str(tmp_path / name)], workers=1, progress=False)
    shown = f"{tmp_path}/n\\x0al\\x1b[31m.stim:1: unknown signal 'bogus'"
    assert list(frame["message"]) == [shown]
    r = subprocess.run([sys.executable, "-m", "simhost.sweep", "--workers", "1", "--no-progress", name],
                       capture_output=True, text=True, cwd=tmp_path, env=env(), timeout=300)
    assert r.returncode == 1, r.stderr
    assert f"  ERROR n\\x0al\\x1b[31m: {shown}\n" in r.stdout + r.stderr
    assert "\x1b" not in r.stdout + r.stderr


def test_the_test_runners_failure_line_drives_no_terminal(tmp_path):
    (tmp_path / "test_coloured.py").write_text(
        "import simhost\n"
        "@simhost.test()\n"
        "def test_red(sim):\n"
        "    assert False, '\\x1b[31mred\\x1b[0m'\n")
    r = subprocess.run([sys.executable, "-m", "simhost.test", "test_coloured.py"], capture_output=True, text=True,
                       cwd=tmp_path, env=env(), timeout=300)
    assert r.returncode == 1
    assert "simhost.test: test_coloured.test_red failed: AssertionError: \\x1b[31mred\\x1b[0m\n" in r.stderr
    assert "\x1b" not in r.stderr
