#!/bin/sh
# Two runs of each test program given, all at the same time: each keeps its temporary files
# under a name of its own, so that two test runs (two clones, a developer's run beside CI)
# never meet. Prints the output of each run that failed.
#   side_by_side.sh PROGRAM...
status=0
logs=$(mktemp -d "${TMPDIR:-/tmp}/side-by-side.XXXXXX")
pids=""
n=0
for program in "$@"; do
    for copy in 1 2; do
        n=$((n + 1))
        "$program" >"$logs/$n.log" 2>&1 &
        pids="$pids $!:$n:$program"
    done
done
for entry in $pids; do
    pid=${entry%%:*}
    rest=${entry#*:}
    if ! wait "$pid"; then
        echo "$rest failed beside the other runs:"
        cat "$logs/${rest%%:*}.log"
        status=1
    fi
done
rm -rf "$logs"
[ $status -eq 0 ] && echo "every run passed beside the others ($n runs)"
exit $status
