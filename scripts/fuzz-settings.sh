#!/usr/bin/env bash
# Fuzzes the Gaitwise.ini parser for SECONDS seconds (default 60): builds the libFuzzer
# target natively with clang into build/fuzz, runs every regression input once, then
# fuzzes from the seed corpus (tests/fuzz/corpus and the sample Gaitwise.ini). New inputs
# collect in build/fuzz/corpus, crashing ones in build/fuzz/findings. Prints the executions,
# the coverage reached and the findings; fails when an input crashes or breaks a property.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${FUZZ_PACKAGES[@]}"

SECONDS_TO_RUN=${1:-60}
BUILD=build/fuzz
FUZZER=$BUILD/settings_fuzzer
FINDINGS=$BUILD/findings
# Large enough for every seed; the regression inputs run whole whatever their size.
MAX_LEN=4096

cmake -S tests/fuzz -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build "$BUILD" --parallel >/dev/null

rm -rf "$FINDINGS"
mkdir -p "$BUILD/corpus" "$FINDINGS"
cp gaitwise/Gaitwise.ini "$BUILD/corpus/sample-Gaitwise.ini"

regressions=(tests/fuzz/regressions/*)
if [ -e "${regressions[0]}" ]; then
    echo "== ${#regressions[@]} regression inputs"
    # Each runs once; a hang counts as a failure too.
    "$FUZZER" -timeout=10 "${regressions[@]}" >"$BUILD/regressions.log" 2>&1 || {
        cat "$BUILD/regressions.log"
        echo "A regression input failed." >&2
        exit 1
    }
    grep -c '^Executed ' "$BUILD/regressions.log" | sed 's/^/   passed: /'
fi

echo "== fuzzing for ${SECONDS_TO_RUN} s"
status=0
"$FUZZER" "$BUILD/corpus" tests/fuzz/corpus \
    -dict=tests/fuzz/settings.dict -max_len=$MAX_LEN -max_total_time="$SECONDS_TO_RUN" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$FINDINGS/" \
    >"$BUILD/fuzz.log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$BUILD/fuzz.log" | sed 's/^/   /' || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$BUILD/fuzz.log" | sed 's/^/   /' || true
echo "   corpus: $(find "$BUILD/corpus" -type f | wc -l) inputs in $BUILD/corpus"
findings=$(find "$FINDINGS" -type f | wc -l)
echo "   findings: $findings in $FINDINGS"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E -A30 'ERROR|property violated|Test unit written' "$BUILD/fuzz.log" | head -80 >&2 || true
    echo "The fuzzer found a failing input (exit status $status); see $BUILD/fuzz.log." >&2
    exit 1
fi
