#!/usr/bin/env bash
# Times one rain pass of rainquench.asi in the simulated host: 60 burning fires against 300
# zone records, and the same pass with no fire burning. Prints cycles per pass (rdtsc), the
# ratio and the cycles per fire-zone pair.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${TEST_PACKAGES[@]}"

cmake --preset test >/dev/null
cmake --build --preset test --parallel --target rainquench_bench >/dev/null
export WINEPREFIX="$PWD/build/test/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -d "$WINEPREFIX" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
cd build/test/bin
wine sim_host.exe rainquench_bench.dll
