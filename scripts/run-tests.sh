#!/usr/bin/env bash
# Builds the plug-ins, the simulated host and the tests, then runs every test.
#   scripts/run-tests.sh [CTEST ARGUMENT...]
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs (all cores when unset). The tests run one
# per core, and at least eight at once, since most of them spend their time waiting on the
# programs they start under Wine; a -j passed on comes later and wins.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${TEST_PACKAGES[@]}"

cmake --preset test
cmake --build --preset test --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
test_jobs=$(nproc)
[ "$test_jobs" -ge 8 ] || test_jobs=8
ctest --preset test -j "$test_jobs" "$@"
