#!/usr/bin/env bash
# The whole test suite from nothing: Debian packages, then configure, build and test each
# preset with its CMake workflow.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
for preset in default m32 win32; do
  echo "=== workflow preset: $preset"
  cmake --workflow --preset "$preset"
done
