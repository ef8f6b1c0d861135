#!/usr/bin/env bash
# Measures again the figures that README.md and docs/writing-a-plug-in.md give, each with
# the command that makes it:
#   scripts/measure.sh [times|sizes|all]      (all by default)
# times: the test command after a first run (so nothing is left to build), on all cores
#        and held to two (taskset -c 0,1), its five longest tests, together_tests and
#        each reloading driver run alone, and the Linux reskin tool's build from an empty
#        folder on two cores and on six;
# sizes: the shipped files and the two zips, from scripts/build-release.sh, and the disk
#        the build folders take.
# Prints the machine's cores and load average first: figures from a busy machine are
# slower than the same machine quiet.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}

echo "cores: $(nproc); load average: $(cut -d' ' -f1-3 /proc/loadavg)"

log=build/measure.log
wall() {  # COMMAND...: runs it, its output into $log; prints the wall seconds
    local start end status=0
    start=$(date +%s.%N)
    "$@" >"$log" 2>&1 || status=$?
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.1f s", e - s }'
    [ $status -eq 0 ] || printf ' (FAILED, exit status %d: see %s)' $status "$log"
}

longest() {  # the five longest tests of the run whose output is in $log
    grep -E 'Test +#[0-9]+: .* sec$' "$log" |
        awk '{print $(NF-1), $4}' | sort -rn | head -5 | awk '{printf "    %s %s s\n", $2, $1}'
}

if [ "$what" = times ] || [ "$what" = all ]; then
    mkdir -p build
    log=build/measure-first.log
    echo "scripts/run-tests.sh, the run before (it builds what is left): $(wall scripts/run-tests.sh)"
    log=build/measure-all-cores.log
    echo "scripts/run-tests.sh, after a first run: $(wall scripts/run-tests.sh)"
    longest
    log=build/measure-two-cores.log
    echo "taskset -c 0,1 scripts/run-tests.sh: $(wall taskset -c 0,1 scripts/run-tests.sh)"
    longest
    log=build/measure.log
    for driver in together_tests reloading_tests reloading_thousand_tests reloading_over_another_tests; do
        echo "ctest --preset test -R '^$driver\$' (alone): $(wall ctest --preset test -R "^$driver\$")"
    done
    # The Linux reskin tool on its own, from an empty build folder, as README.md shows it.
    tools=build/measure-tools
    for cores in 0,1 0-5; do
        rm -rf "$tools"
        echo "taskset -c $cores: cmake -S tools -B $tools && cmake --build $tools --parallel:" \
            "$(wall taskset -c "$cores" sh -c "cmake -S tools -B $tools && cmake --build $tools --parallel")"
    done
    rm -rf "$tools"
fi

if [ "$what" = sizes ] || [ "$what" = all ]; then
    scripts/build-release.sh >/dev/null
    echo "scripts/build-release.sh:"
    (cd dist && find . -type f -printf '    %P %s bytes\n' | sort)
    for zip in build/release/sa-plugins-*.zip; do
        echo "    $(basename "$zip") $(stat -c %s "$zip") bytes"
    done
    echo "disk: $(du -sh build/test | cut -f1) build/test ($(du -sh build/test/wineprefix | cut -f1) of it the Wine prefix), $(du -sh build/release | cut -f1) build/release, $(du -sh dist | cut -f1) dist"
fi
