#!/usr/bin/env bash
# The tests' Wine server, started once before the tests and stopped after them:
#   scripts/wine-server.sh start BUILD_FOLDER   makes the prefix if needed, starts the server
#                                               and Wine's background programs, and returns
#   scripts/wine-server.sh stop BUILD_FOLDER    ends them
# Started this way, the server and the background programs hold no test's output: when the
# first test started them instead, they kept its output pipe open, and ctest waited on that
# pipe long after the test had finished. Only the server of BUILD_FOLDER's own prefix is
# touched.
set -euo pipefail
action=$1
build=$2
here="$(dirname "$0")"
case $action in
start)
    "$here/wine-env.sh" "$build" sh -c \
        'wineserver -p </dev/null >/dev/null 2>&1; wine cmd /c exit </dev/null >/dev/null 2>&1'
    ;;
stop)
    "$here/wine-env.sh" "$build" wineserver -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop BUILD_FOLDER" >&2
    exit 2
    ;;
esac
