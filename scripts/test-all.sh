#!/usr/bin/env bash
# The whole test suite from nothing: every Debian package of debian-packages.txt (its [build]
# section, which scripts/run-example.sh installs, and the tests' [test] section), then
# configure, build and test each preset with its CMake workflow (asan: the whole suite again
# under AddressSanitizer and UndefinedBehaviorSanitizer; fuzz: each libFuzzer target for a
# minute, in parallel).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup-debian.sh
for preset in default m32 win32 asan fuzz; do
  echo "=== workflow preset: $preset"
  cmake --workflow --preset "$preset"
done
