#!/usr/bin/env bash
# The main job from nothing: installs the Debian packages that building and running need
# (scripts/setup-debian.sh build; the tests' packages are scripts/test-all.sh's), builds simhost,
# the pin-delay model, stimgen and vcdcmp (preset `default`, without the tests and benchmarks
# unless the tree is already configured with them), simulates an example stimulus and prints
# where its VCD is. Usage: scripts/run-example.sh [STIMULUS] (default examples/branch_23ns.stim)
# A Python example (examples/plot_inertial.py) is run with the simhost module built here and
# writes its PNG beside the VCDs.
set -euo pipefail
cd "$(dirname "$0")/.."
stimulus=${1:-examples/branch_23ns.stim}
[[ -f $stimulus ]] || { echo "run-example: no stimulus file $stimulus" >&2; exit 2; }

say() { echo "run-example: $*"; }

say "Debian packages for building and running (scripts/setup-debian.sh build)"
scripts/setup-debian.sh build
# A tree the whole suite has configured keeps its tests; a new one is configured without them,
# whose packages this script does not install.
configure=(-DBUILD_TESTING=OFF -DPIN_DELAY_BUILD_BENCH=OFF)
if grep -q '^BUILD_TESTING:BOOL=ON$' build/default/CMakeCache.txt 2>/dev/null; then configure=(); fi
say "configuring build/default"
cmake --preset default "${configure[@]}" >/dev/null
out=build/default/examples
mkdir -p "$out"
# The Python module too, where the configuration found Python's development files and pybind11.
targets=(simhost_cli pin_delay stimgen vcdcmp)
if grep -q simhost_python build/default/python/Makefile 2>/dev/null; then targets+=(simhost_python); fi
say "building ${targets[*]} (a minute or two the first time)"
# One line a target when it is first built (make's "Built target" lines); compiler messages go
# to stderr as they come.
cmake --build --preset default --target "${targets[@]}" |
  awk '/^\[ *[0-9]+%\] Built target / && !seen[$NF]++ { print "run-example:   built " $NF; fflush() }'
pythonpath="export PYTHONPATH=$(realpath build/default/python)"
if [[ $stimulus == *.py ]]; then
  [[ ${targets[*]} == *simhost_python* ]] || { echo "run-example: the simhost Python module is not configured" >&2; exit 2; }
  python=$(sed -n 's/^Python3_EXECUTABLE:FILEPATH=//p' build/default/CMakeCache.txt)
  PYTHONPATH=build/default/python "$python" "$stimulus" -o "$out/$(basename "${stimulus%.*}").png"
  echo "To import simhost yourself: $pythonpath"
  exit 0
fi

vcd="$out/$(basename "${stimulus%.*}").vcd"
build/default/cli/simhost run --stimulus "$stimulus" --vcd "$vcd"
echo "VCD written to $(realpath "$vcd") (open it with: gtkwave $vcd)"
[[ ${targets[*]} != *simhost_python* ]] || echo "The Python module is built: $pythonpath"
