"""Every command names its version and the commit it was built from, in one form: the Python
package's commands as simhost, stimgen and vcdcmp do ("simhost 0.2.0 (git 060f414)")."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

import simhost


@pytest.mark.parametrize("module", ["simhost.sweep", "simhost.test"])
def test_the_package_commands_name_the_version_and_commit(module):
    path = os.pathsep.join([str(pathlib.Path(simhost.__file__).parent.parent), os.environ.get("PYTHONPATH", "")])
    r = subprocess.run([sys.executable, "-m", module, "--version"], capture_output=True, text=True,
                       env={**os.environ, "PYTHONPATH": path})
    assert r.returncode == 0 and r.stderr == "", r.stderr
    assert r.stdout == f"{module} {simhost.__version__} (git {simhost._core.__commit__})\n"
    assert re.fullmatch(r"\S+ \d+\.\d+\.\d+ \(git \S+\)\n", r.stdout), r.stdout


def test_the_command_line_tool_names_the_same_version():
    cli = os.environ.get("SIMHOST_CLI")
    if not cli:
        pytest.skip("SIMHOST_CLI is not set (the build's simhost)")
    out = subprocess.run([cli, "--version"], capture_output=True, text=True, check=True).stdout
    assert out == simhost._core.version_line("simhost") + "\n"
