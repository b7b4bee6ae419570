#!/usr/bin/env bash
# The Python package as a user installs it: the source tree copied without its git checkout
# (as a release tarball), pip-installed offline into a venv made with --system-site-packages
# (Debian's numpy), built by the project's CMake; then imported and run from outside any tree,
# the model found inside the installed package. Without numpy the import says for which
# interpreter and what to install. The pytest plugin is registered.
#   python_venv_test.sh PYTHON SOURCE_DIR WORK_DIR
set -euo pipefail
python=$1 source=$2 work=$3
rm -rf "$work" && mkdir -p "$work/src" "$work/elsewhere"
for part in CMakeLists.txt CMakePresets.json pyproject.toml setup.py README.md ac cli cmake common completion host \
            include kernel man model python simulation stimulus tools wave; do
  cp -r "$source/$part" "$work/src/"
done
rm -rf "$work/src/python/simhost.egg-info" "$work/src/python/simhost/__pycache__"
"$python" -m venv --system-site-packages "$work/venv"
venv_python=$work/venv/bin/python3
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
  "$venv_python" -m pip install --quiet --no-index --no-build-isolation "$work/src" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; echo "FAIL: pip install"; exit 1; }
rm -rf "$work/src"  # nothing may come from the tree it was built in
cd "$work/elsewhere"
"$venv_python" - "$work/venv" <<'PY'
import importlib.metadata, os, sys
import simhost
venv = os.path.realpath(sys.argv[1])
assert os.path.realpath(simhost.__file__).startswith(venv + os.sep), simhost.__file__
assert os.path.realpath(simhost.default_model()).startswith(venv + os.sep), simhost.default_model()
assert simhost.__version__ == importlib.metadata.version("simhost"), simhost.__version__
# A build without a git checkout names no commit.
assert simhost._core.version_line("x") == f"x {simhost.__version__} (git unknown)", simhost._core.version_line("x")
sim = simhost.Simulation()
sim.set("input_0", "1")
sim.run_for("200 ns")
assert sim.now[0] == 200_000_000, sim.now
plugins = {e.name: e.value for e in importlib.metadata.entry_points(group="pytest11")}
assert plugins.get("simhost") == "simhost.pytest_plugin", plugins
print("venv install: ok,", simhost.__file__)
PY
# numpy missing: one ImportError naming the interpreter and what to install.
out=$("$venv_python" -c 'import sys; sys.modules["numpy"] = None; import simhost' 2>&1) && { echo "FAIL: imported without numpy"; exit 1; }
grep -q "^ImportError: simhost needs numpy, which $venv_python (Python [0-9.]*) cannot import: install it .*python3-numpy" <<<"$out" ||
  { echo "FAIL: the message without numpy:"; echo "$out"; exit 1; }
cd / && rm -rf "$work"
