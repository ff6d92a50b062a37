#!/bin/sh
# Start-up of velmora-friction --version beside a minimal iostream program built with the same
# compiler and flags as the default preset (RelWithDebInfo): rounds of runs taken in turn, each
# run timed from spawn to exit, the medians compared; then the instructions of one start-up of
# each by callgrind, which a loaded machine does not change. Not run by CI.
#
# Usage: bench/startup_bench.sh [PROGRAM] [ROUNDS] [RUNS_PER_ROUND]
set -eu
program=${1:-build/default/velmora-friction}
rounds=${2:-20}
runs=${3:-50}
cxx=${CXX:-c++}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#include <iostream>\nint main(){std::cout<<"x\\n";}\n' >"$work/minimal.cpp"
"$cxx" -O2 -g -DNDEBUG -std=c++20 -ffp-contract=off -fno-fast-math "$work/minimal.cpp" -o "$work/minimal"

python3 - "$work/minimal" "$program" "$rounds" "$runs" <<'PY'
import os, statistics, sys, time
minimal, program, rounds, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
null = os.open(os.devnull, os.O_WRONLY)
actions = [(os.POSIX_SPAWN_DUP2, null, 1)]
def timed(argv):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    os.waitpid(pid, 0)
    return time.perf_counter_ns() - start
times = {"minimal": [], "program": []}
for _ in range(rounds):
    for name, argv in (("minimal", [minimal]), ("program", [program, "--version"])):
        times[name] += [timed(argv) for _ in range(runs)]
a, b = statistics.median(times["minimal"]), statistics.median(times["program"])
print("median of %d runs: minimal %.0f us, velmora-friction --version %.0f us, ratio %.3f"
      % (rounds * runs, a / 1000, b / 1000, b / a))
PY

if command -v valgrind >/dev/null; then
    for run in "$work/minimal" "$program --version"; do
        # shellcheck disable=SC2086
        count=$(valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" $run 2>&1 >/dev/null |
            sed -n 's/.*Collected : //p')
        echo "instructions: $count  $run"
    done
fi
