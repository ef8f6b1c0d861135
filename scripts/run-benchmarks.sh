#!/usr/bin/env bash
# Measures the cost of every hook path of the plug-ins in the simulated host:
# builds the test preset's benchmark driver and runs it under Wine. Prints the machine it
# ran on, then the figures as Markdown (time stamp counter ticks per pass). Takes about
# two minutes; keep the machine otherwise idle. Arguments name the sections to run
# (named after the plug-ins: vehiclefire, gaitwise, rainquench, speedometer, hourchime);
# none runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${TEST_PACKAGES[@]}"

cmake --preset test >/dev/null
cmake --build --preset test --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" --target hook_benchmarks >/dev/null

echo "## Machine"
echo
echo "- CPU: $(grep -m1 '^model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')" \
    "(family $(grep -m1 '^cpu family' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')," \
    "model $(grep -m1 '^model[[:space:]]*:' /proc/cpuinfo | cut -d: -f2 | tr -d ' ')," \
    "$(grep -m1 '^cpu MHz' /proc/cpuinfo | cut -d: -f2 | tr -d ' ') MHz," \
    "$(grep -c '^processor' /proc/cpuinfo) logical processors)"
echo "- Wine: $(wine --version)"
echo "- Kernel: $(uname -sr)"
echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "- Commit: $(git rev-parse --short HEAD)$(git diff --quiet HEAD -- . 2>/dev/null || echo ' (with local changes)')"

cd build/test/bin
../../../scripts/wine-env.sh .. wine sim_host.exe hook_benchmarks.dll "$@"
