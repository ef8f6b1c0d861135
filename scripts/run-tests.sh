#!/usr/bin/env bash
# Builds the plug-ins, the simulated host and the tests, then runs every test.
#   scripts/run-tests.sh [CTEST ARGUMENT...]
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs (all cores when unset); the tests run as
# many at once as the preset says (8) unless a -j is passed.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${TEST_PACKAGES[@]}"

cmake --preset test
cmake --build --preset test --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
ctest --preset test "$@"
