#!/usr/bin/env bash
# Fuzzes one reader for SECONDS seconds (default 60):
#   scripts/fuzz.sh TARGET [SECONDS]
# TARGET is one of
#   settings            the Gaitwise.ini parser (seeds: tests/fuzz/corpus and the sample Gaitwise.ini)
#   executable          the check-up's reader of program files and its loader text search
#   texture_dictionary  the texture dictionary reader
# or `build`, which only builds them all. Builds the libFuzzer targets natively with clang
# into build/fuzz (skipped with FUZZ_PREBUILT=1, when the build has just been made), runs
# every regression input of the target once, then fuzzes from its seeds. New inputs
# collect in build/fuzz/TARGET/corpus, crashing ones in build/fuzz/TARGET/findings. Prints
# the executions, the coverage reached and the findings; fails when an input crashes or
# breaks a property.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
ensure_packages "${FUZZ_PACKAGES[@]}"

TARGET=${1:?usage: scripts/fuzz.sh settings|executable|texture_dictionary|build [SECONDS]}
SECONDS_TO_RUN=${2:-60}
BUILD=build/fuzz

if [ "${FUZZ_PREBUILT:-0}" != 1 ]; then
    cmake -S tests/fuzz -B "$BUILD" -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
    cmake --build "$BUILD" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >/dev/null
fi
[ "$TARGET" = build ] && exit 0

# Each target's seeds, regression inputs and dictionary, and the input size the seeds need.
case $TARGET in
settings)
    SOURCES=tests/fuzz
    EXTRA_SEEDS=(gaitwise/Gaitwise.ini)
    MAX_LEN=4096
    ;;
executable | texture_dictionary)
    SOURCES=tests/fuzz/$TARGET
    EXTRA_SEEDS=()
    MAX_LEN=16384
    ;;
*)
    echo "Unknown fuzz target $TARGET" >&2
    exit 2
    ;;
esac
FUZZER=$BUILD/${TARGET}_fuzzer
WORK=$BUILD/$TARGET
FINDINGS=$WORK/findings

rm -rf "$FINDINGS"
mkdir -p "$WORK/corpus" "$FINDINGS"
for seed in "${EXTRA_SEEDS[@]}"; do
    cp "$seed" "$WORK/corpus/sample-$(basename "$seed")"
done

regressions=("$SOURCES"/regressions/*)
if [ -e "${regressions[0]}" ]; then
    echo "== $TARGET: ${#regressions[@]} regression inputs"
    # Each runs once; a hang counts as a failure too.
    "$FUZZER" -timeout=10 "${regressions[@]}" >"$WORK/regressions.log" 2>&1 || {
        cat "$WORK/regressions.log"
        echo "A regression input failed." >&2
        exit 1
    }
    grep -c '^Executed ' "$WORK/regressions.log" | sed 's/^/   passed: /'
fi

echo "== $TARGET: fuzzing for ${SECONDS_TO_RUN} s"
status=0
"$FUZZER" "$WORK/corpus" "$SOURCES/corpus" \
    -dict="$SOURCES/$TARGET.dict" -max_len=$MAX_LEN -max_total_time="$SECONDS_TO_RUN" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$FINDINGS/" \
    >"$WORK/fuzz.log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)' "$WORK/fuzz.log" | sed 's/^/   /' || true
grep -E '^stat::(number_of_executed_units|average_exec_per_sec|new_units_added|peak_rss_mb)' \
    "$WORK/fuzz.log" | sed 's/^/   /' || true
echo "   corpus: $(find "$WORK/corpus" -type f | wc -l) inputs in $WORK/corpus"
findings=$(find "$FINDINGS" -type f | wc -l)
echo "   findings: $findings in $FINDINGS"
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    grep -E -A30 'ERROR|property violated|Test unit written' "$WORK/fuzz.log" | head -80 >&2 || true
    echo "The fuzzer found a failing input (exit status $status); see $WORK/fuzz.log." >&2
    exit 1
fi
