#!/usr/bin/env bash
# The Wine environment of the tests, the benchmarks and the speedometer's pictures, in one
# place:
#   scripts/wine-env.sh BUILD_FOLDER COMMAND [ARGUMENT...]
# runs COMMAND with the Wine prefix inside BUILD_FOLDER (made on first use, about 10 s),
# Wine's debug output off and without the .NET and HTML engines a new prefix would install.
set -euo pipefail
build=$1
shift
WINEPREFIX="$(cd "$build" && pwd)/wineprefix"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1
    wineserver -w
fi
exec "$@"
