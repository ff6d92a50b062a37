#!/bin/sh
# The batch beside awk on the same file: 10^6 rows of mixed vehicles, the program's line format
# against awk -F, '{print $3*7.4+$2*81.25}' (which reads the file and prints a number a row),
# best of three runs each, and the ratio. Then the peak memory of a 10-row batch, of the 10^6
# rows, and of a row of 1 GB that comes on a pipe (the record limit drops it; the row after it
# still gets its line): the last two must stay within a few MB of the first.
#
#   bench/batch_vs_awk.sh [PROGRAM]      (default build/default/velmora-friction)
#
# Exit status 1 when the ratio is above 2 or the memory grows. Not a test: it measures this
# machine, whatever else runs on it.
set -eu
program=${1:-build/default/velmora-friction}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 10^6 rows: the six classes in turn, weights, axles, areas and lengths varying.
awk 'BEGIN {
    print "class,axles,weight,area,drag,length"
    split("f p t l hl hp", classes, " ")
    for (i = 0; i < 1000000; i++) {
        c = classes[i % 6 + 1]; w = 20 + (i * 37 % 1000) / 10; a = 4 + 2 * (i % 3)
        area = (c == "l" || c == "hl") ? 8 + (i % 40) / 10 : ""
        drag = c == "hl" ? "0.8" : ""; len = c == "hp" ? 25 : ""
        printf "%s,%d,%.1f,%s,%s,%s\n", c, a, w, area, drag, len
    }
}' > "$work/fleet.csv"
head -11 "$work/fleet.csv" > "$work/ten.csv"

best() { # the best of three wall times, in seconds
    best=
    for run in 1 2 3; do
        start=$(date +%s.%N)
        "$@" > /dev/null
        end=$(date +%s.%N)
        best=$(echo "$start $end ${best:-1e9}" | awk '{t = $2 - $1; print (t < $3 ? t : $3)}')
    done
    echo "$best"
}
awk_time=$(best awk -F, '{print $3*7.4+$2*81.25}' "$work/fleet.csv")
program_time=$(best "$program" --batch "$work/fleet.csv")
ratio=$(echo "$program_time $awk_time" | awk '{printf "%.2f", $1 / $2}')
echo "10^6 rows: awk ${awk_time} s, velmora-friction ${program_time} s, ratio ${ratio}"

peak() { # the peak resident set of a command, in KiB
    /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1
}
ten=$(peak "$program" --batch "$work/ten.csv")
million=$(peak "$program" --batch "$work/fleet.csv")
long=$( { echo class,weight,notes; printf 'f,50,'; head -c 1073741824 /dev/zero | tr '\0' 5; echo; echo f,50,; } |
    /usr/bin/time -f %M "$program" --batch - 2>&1 >/dev/null | tail -1)
echo "peak memory: 10 rows ${ten} KiB, 10^6 rows ${million} KiB, a 1 GB row ${long} KiB"

status=0
if [ "$(echo "$ratio" | awk '{print ($1 > 2)}')" = 1 ]; then
    echo "the ratio is above 2"; status=1
fi
for kib in "$million" "$long"; do
    if [ $((kib - ten)) -gt 4096 ]; then
        echo "memory grows: ${kib} KiB against ${ten} KiB"; status=1
    fi
done
exit $status
