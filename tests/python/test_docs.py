"""Every example in the README and docs/ runs as written: each ```python block as a script,
each ```sh block of the project's own commands as a shell script (GTKWave's window left out),
each ```json block parsed. Blocks that build or
install the project are what CI itself runs (scripts/test-all.sh); they are listed here by
their first line, so that a new example cannot be left out unnoticed."""
import json
import os
import pathlib
import re
import subprocess
import sys

import pytest

# First lines of the blocks that build, install or start a cluster: CI runs these itself
# (scripts/test-all.sh configures, builds and tests each preset, installs into a prefix and
# starts a Dask cluster on 127.0.0.1 in tests/python/test_sweep.py).
NOT_RUN_HERE = {
    "scripts/run-example.sh                          # examples/branch_23ns.stim",
    "scripts/test-all.sh",
    "cmake --install build/default --prefix /opt/ac --component ac_functions",
    "cmake --workflow --preset default   # x86-64, RelWithDebInfo: configure, build, test",
    "export PYTHONPATH=$PWD/build/default/python",
    # docs/install.md: the tests of tests/install install into a prefix, a venv and a package.
    "cmake --install build/default --prefix /tmp/simhost",
    "python3 -m venv --system-site-packages venv",
    "cd build/default && cpack -G DEB",
    # docs/building.md: the build itself (the GHDL testbench of a tree with the tests is built).
    "cmake --build build/default --target ghdl_reference stimgen vcdcmp simhost_cli",
}

# What a block's expected output is, where the page states it.
EXPECTED_STDOUT = {
    "docs/testbenches.md": "output changes: [(25.0, '0'), (235.0, '1'), (285.0, '0')]\n",
}


def blocks(source_dir):
    pages = [source_dir / "README.md", *sorted((source_dir / "docs").glob("*.md"))]
    for page in pages:
        text = page.read_text(encoding="utf-8")
        for m in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.S | re.M):
            line = text.count("\n", 0, m.start()) + 1
            yield page.relative_to(source_dir).as_posix(), line, m.group(1), m.group(2)


def all_blocks():
    source_dir = pathlib.Path(os.environ.get("SIMHOST_SOURCE_DIR", "."))
    return list(blocks(source_dir)) if (source_dir / "docs").is_dir() else []


@pytest.fixture(scope="session")
def page_dirs(tmp_path_factory, source_dir, simhost_cli):
    """One directory for each page, like the source tree for its examples (examples/ beside
    them, and the waveform `run.fst` that the read_wave example reads); a page's blocks run in
    it in their order, so that a later block may use what an earlier one wrote."""
    made = {}

    def get(page):
        if page not in made:
            d = tmp_path_factory.mktemp(page.replace("/", "_"))
            (d / "examples").symlink_to(source_dir / "examples")
            subprocess.run([simhost_cli, "run", "--quiet", "--stimulus", source_dir / "examples" / "branch_23ns.stim",
                            "--wave", d / "run.fst"], check=True)
            made[page] = d
        return made[page]
    return get


def tool_script(code, simhost_cli, stimgen):
    """The block's commands with the build tree's programs where the page names build/default."""
    tools = {
        "build/default/cli/simhost": str(simhost_cli),
        "build/default/tools/stimgen": str(stimgen),
        "build/default/tools/vcdcmp": str(pathlib.Path(stimgen).with_name("vcdcmp")),
        "build/default/tests/ghdl/work/pin_delay_tb": os.environ.get("SIMHOST_GHDL_TB", "pin_delay_tb"),
    }
    lines = []
    for line in code.splitlines():
        if line.startswith("gtkwave "):
            continue                      # a window: what it opens is checked by the tests of the save file
        for name, path in tools.items():
            line = line.replace(name, path)
        if line.startswith("python3 "):
            line = sys.executable + line[len("python3"):]  # the interpreter the module is built for
        lines.append(line)
    return "set -e\n" + "\n".join(lines) + "\n"


@pytest.mark.parametrize("page,line,kind,code", all_blocks(), ids=[f"{b[0]}:{b[1]}" for b in all_blocks()])
def test_example_runs_as_written(page, line, kind, code, page_dirs, simhost_cli, stimgen):
    workdir = page_dirs(page)
    where = f"{page}:{line}"
    first = code.splitlines()[0] if code else ""
    if kind in ("", "text"):
        return                            # a sketch or a synopsis, not an example
    if first in NOT_RUN_HERE:
        return
    if kind == "json":
        json.loads(code)
        return
    if kind == "python":
        # A block headed "# file: NAME.py" is that file, for the blocks after it (a test module
        # that a command runs); it runs as a script too.
        named = re.match(r"# file: ([\w.]+\.py)\n", code)
        script = workdir / (named.group(1) if named else "example.py")
        script.write_text(code)
        r = subprocess.run([sys.executable, script.name], cwd=workdir, capture_output=True, text=True, timeout=600)
        assert r.returncode == 0, f"{where}:\n{r.stderr}"
        if page in EXPECTED_STDOUT and not named:  # a named file prints nothing of its own
            assert r.stdout == EXPECTED_STDOUT[page], where
        return
    if kind == "sh":
        if "pin_delay_tb" in code and not pathlib.Path(os.environ.get("SIMHOST_GHDL_TB", "")).is_file():
            pytest.skip(f"{where}: GHDL's testbench is not built in this tree")
        r = subprocess.run(["bash", "-c", tool_script(code, simhost_cli, stimgen)], cwd=workdir,
                           capture_output=True, text=True, timeout=600)
        assert r.returncode == 0, f"{where}:\n{r.stdout}\n{r.stderr}"
        return
    pytest.fail(f"{where}: a ```{kind} block: say in this test how it is run")
