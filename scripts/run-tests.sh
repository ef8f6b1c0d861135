#!/usr/bin/env bash
# Builds the plug-ins, the simulated host and the tests, then runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${TEST_PACKAGES[@]}"

cmake --preset test
cmake --build --preset test --parallel
ctest --preset test "$@"
