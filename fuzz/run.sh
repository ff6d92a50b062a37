#!/usr/bin/env bash
# Builds the fuzz preset and runs the libFuzzer targets side by side, each for the given number of
# seconds, on a copy of its corpus in a temporary directory, so that fuzz/corpus stays as
# committed. Fails on any finding: a crash, a sanitizer report, a failed harness check, a leak or
# an input that runs past its timeout. libFuzzer writes the inputs that failed (crash-*, leak-*,
# timeout-*, oom-*, slow-unit-*) into fuzz/findings/TARGET/, which git ignores. A finding worth
# keeping, once mended, goes into fuzz/corpus/TARGET/ under a name that says what it is.
#
#   bash fuzz/run.sh SECONDS
#
# Bounds per target:
#   fuzz_scan      -max_len=1024 -timeout=10: the reads are linear in the keys; a 1 KiB input
#                  takes milliseconds, and leaves room for long digit strings and exponents.
#   fuzz_dialogue  -max_len=4096 -timeout=10: the friction search costs microseconds for every
#                  vehicle (a bisection over the steps of t, never the steps themselves), so an
#                  input's cost grows with its keys alone: a 4 KiB script, some hundreds of
#                  vehicles, runs in milliseconds even under the sanitizers. A run that did not
#                  end would pass 10 s and be reported as a timeout.
#   fuzz_batch     -max_len=4096 -timeout=10: the reader is linear in the table, and each row costs
#                  one search and one headless dialogue for the same vehicle, microseconds each;
#                  a 4 KiB table has at most some hundreds of rows that reach a line, which take
#                  milliseconds even under the sanitizers, and leaves room for long quoted fields
#                  and many columns.
set -euo pipefail

if [[ $# -ne 1 || ! $1 =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: bash fuzz/run.sh SECONDS (per target)" >&2
    exit 2
fi
seconds=$1

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

cmake --preset fuzz
cmake --build --preset fuzz

work=$(mktemp -d "${TMPDIR:-/tmp}/velmora-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
findings="$root/fuzz/findings"

targets=(scan dialogue batch)
# run_target TARGET: one target's run, its output in its log and its exit status in its folder.
run_target() {
    local target=$1 bounds status=0
    case $target in
    scan) bounds=(-max_len=1024 -timeout=10) ;;
    dialogue) bounds=(-max_len=4096 -timeout=10) ;;
    batch) bounds=(-max_len=4096 -timeout=10) ;;
    esac
    echo "== fuzz_$target: ${seconds} s, ${bounds[*]}, $(ls "$work/$target/corpus" | wc -l) seed inputs"
    # The outer timeout only guards against libFuzzer itself not stopping; the last input may
    # still take up to its -timeout past -max_total_time.
    timeout --kill-after=10 $((seconds + 120)) \
        "build/fuzz/fuzz/fuzz_$target" "${bounds[@]}" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/$target/" "$work/$target/corpus" >"$work/$target/log" 2>&1 || status=$?
    echo "$status" >"$work/$target/status"
}

# The targets share nothing but the build: they run at once, each on a core of its own where the
# machine has them, and the run takes the given time once, not once per target.
for target in "${targets[@]}"; do
    mkdir -p "$work/$target/corpus" "$findings/$target"
    cp "fuzz/corpus/$target/"* "$work/$target/corpus/"
    run_target "$target" &
done
wait

failed=()
for target in "${targets[@]}"; do
    log="$work/$target/log"
    status=$(cat "$work/$target/status" 2>/dev/null || echo "none")
    echo "-- fuzz_$target"
    grep -E '^#[0-9]+' "$log" | tail -n 1 || true
    grep -E '^stat::' "$log" || true
    echo "corpus after the run: $(ls "$work/$target/corpus" | wc -l) inputs"
    if [[ $status != 0 ]] || ! grep -q '^Done [0-9]* runs' "$log"; then
        failed+=("fuzz_$target")
        echo "-- fuzz_$target FAILED (exit status $status); the end of its log:"
        tail -n 60 "$log"
        if compgen -G "$findings/$target/*" >/dev/null; then
            echo "-- failing inputs kept in $findings/$target:"
            ls -1 "$findings/$target"
        fi
    fi
done

if [[ ${#failed[@]} -ne 0 ]]; then
    echo "fuzzing found problems in: ${failed[*]}"
    exit 1
fi
echo "fuzzing found nothing: fuzz_scan, fuzz_dialogue and fuzz_batch ran ${seconds} s each"
