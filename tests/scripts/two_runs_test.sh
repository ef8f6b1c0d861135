#!/usr/bin/env bash
# Two full test runs at the same time, each in a clone of its own, must both pass: every
# test keeps its temporary files inside its own build folder or under a name of its own,
# so a developer's run beside another's (or beside CI) never meets it.
#   tests/scripts/two_runs_test.sh [JOBS]
# Clones the committed HEAD twice into a scratch folder, runs scripts/run-tests.sh in both
# at once (each building with JOBS jobs and running JOBS tests at a time, 4 unless given),
# prints each run's failures and wall time, removes the clones, and fails unless both
# passed. A full build in each clone comes first: expect several minutes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
jobs=${1:-4}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/sa-plugins-two-runs.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

for clone in first second; do
    git clone --quiet --no-hardlinks "$root" "$scratch/$clone"
done
start=$(date +%s)
for clone in first second; do
    (
        status=0
        cd "$scratch/$clone" &&
            CMAKE_BUILD_PARALLEL_LEVEL=$jobs scripts/run-tests.sh -j "$jobs" \
                >"$scratch/$clone.log" 2>&1 || status=$?
        echo "$status" >"$scratch/$clone.status"
        echo $(($(date +%s) - start)) >"$scratch/$clone.seconds"
    ) &
done
wait

failed=0
for clone in first second; do
    status=$(cat "$scratch/$clone.status")
    echo "$clone clone: exit status $status after $(cat "$scratch/$clone.seconds") s"
    grep -E '^[0-9]+% tests passed|\*\*\*Failed|Failed +[0-9.]+ sec|\(Failed\)' \
        "$scratch/$clone.log" || true
    [ "$status" -eq 0 ] || failed=1
done
[ $failed -eq 0 ] && echo "both runs passed side by side" || echo "the two runs met"
exit $failed
