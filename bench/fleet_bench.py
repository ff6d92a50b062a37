#!/usr/bin/env python3
"""The batch on a realistic fleet, side by side with awk reading the same file.

    bench/fleet_bench.py [--program PATH] [--rows N] [--rounds R] [--seed S] [--keep DIR]

Writes a fleet of N rows (10^6 by default) as a spreadsheet export looks: a name, the class as
people write it ("Freight car" as often as "F", "Loco", "TOFC", "High speed passenger car"),
the axles (sometimes empty: the default), weights with 0 to 3 decimals, the area and drag of
the locomotives (empty for the cars), the length of the high-speed passenger cars, and a notes
column, some of its cells quoted. The same seed gives the same file.

Then, for R rounds (5 by default), runs awk -F, '{print $3*7.4+$2*81.25}' and the batch in each
format (line, csv, tsv, json) on it, in an order that turns each round, so that no one of them
always comes first after a pause or last under a warm cache. Every run's output goes to a file;
its status must be 0 and its lines must be one a row (the csv and tsv header besides), or the
benchmark stops. It prints each one's median time, its ratio to awk's median, and its peak
memory; then the peak memory of a 10-row batch and of a row of 1 GB on a pipe followed by a row,
which must stay within 4 MiB of the 10-row batch's.

The fleet and the outputs are kept in /dev/shm where there is one (in memory: a disk's writing
of one run's output would fall into the next run's time), else in the system's temporary folder.

Exit status 1 when a ratio is above its goal (line 1.5, csv 2.0, tsv 2.0, json 2.5) or the
memory grows. A benchmark, not a test: it measures this machine, whatever else runs on it (the
load average is printed with the results).
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

GOALS = {"line": 1.5, "csv": 2.0, "tsv": 2.0, "json": 2.5}
AWK_PROGRAM = "{print $3*7.4+$2*81.25}"
MEMORY_GROWTH_KIB = 4096
TIME = "/usr/bin/time"  # GNU time (Debian's package time): its -f %M is the peak resident KiB

# (spellings, weights) per class: as a fleet's spreadsheet names them.
CLASSES = [
    (["Freight car", "F", "freight", "Freight", "freight car"], 46),
    (["Passenger car", "P", "passenger", "Passenger"], 20),
    (["Locomotive", "L", "Loco", "locomotive"], 14),
    (["TOFC", "T", "tofc car", "Trailer on flat car"], 10),
    (["High speed locomotive", "HL", "high-speed-locomotive"], 4),
    (["High speed passenger car", "HP", "high-speed-passenger"], 6),
]
NOTES = ["", "", "", "", "checked 2025-03", "ex-DB", "\"leased, returns 2027\"", "new brakes",
         "\"Hbbins, 2-axle\"", "repaint due", "stored", "\"Lok \"\"Big\"\" Ten\""]


def decimals(rng, low, high):
    """A value between low and high written with 0 to 3 decimals, as typed into a sheet."""
    places = rng.choice([0, 1, 1, 2, 3])
    return f"{rng.uniform(low, high):.{places}f}"


def write_fleet(path, rows, seed):
    rng = random.Random(seed)
    spellings = [s for s, _ in CLASSES]
    weights = [w for _, w in CLASSES]
    with open(path, "w", newline="") as out:
        out.write("name,class,axles,weight,area,drag,length,notes\r\n")
        for i in range(rows):
            kind = rng.choices(range(len(CLASSES)), weights)[0]
            spelling = rng.choice(spellings[kind])
            locomotive = kind in (2, 4)
            name = f"{'Lok' if locomotive else 'Wagon'} {rng.randrange(10000, 99999)}"
            axles = "" if rng.random() < 0.2 else str(rng.choice([2, 4, 4, 4, 6, 8] if not locomotive else [4, 6]))
            weight = decimals(rng, 70, 130) if locomotive else decimals(rng, 12, 90)
            area = decimals(rng, 8, 12.5) if locomotive else ""
            drag = decimals(rng, 0.7, 1.3) if locomotive and rng.random() < 0.8 else ""
            length = decimals(rng, 20, 27.5) if kind == 5 else ""
            notes = rng.choice(NOTES)
            out.write(f"{name},{spelling},{axles},{weight},{area},{drag},{length},{notes}\r\n")


def run(command, output_path, stdin=None):
    """Runs command with its standard output to output_path and its messages to a file beside it
    (a pipe would fill and stop it): (seconds, status, peak KiB, the messages' first bytes)."""
    # The peak memory comes from GNU time, which starts the command itself: a child of this
    # process would count the interpreter's own pages, which it holds until its exec. Every
    # command, awk too, runs under it, so each carries the same small cost.
    peak_path = output_path + ".peak"
    with open(output_path, "wb") as out, open(output_path + ".err", "w+b") as err:
        start = time.perf_counter()
        status = subprocess.call([TIME, "-f", "%M", "-o", peak_path, *command], stdin=stdin, stdout=out,
                                 stderr=err)
        elapsed = time.perf_counter() - start
        err.seek(0)
        errors = err.read(2000)
    with open(peak_path) as f:
        peak = int(f.read().split()[-1])
    return elapsed, status, peak, errors


def count_lines(path):
    with open(path, "rb") as f:
        return sum(block.count(b"\n") for block in iter(lambda: f.read(1 << 20), b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", default="build/default/velmora-friction")
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", help="write the fleet and the outputs in this folder, and keep them")
    args = parser.parse_args()
    if args.rounds < 1 or args.rows < 1:
        parser.error("--rounds and --rows must be at least 1")

    # In memory where the system has a place for it (Linux's /dev/shm): outputs of some hundred
    # MB written to a disk make the kernel write them out while later runs are timed, which
    # blurs every time, awk's most of all.
    memory = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    work = args.keep or tempfile.mkdtemp(prefix="velmora-bench.", dir=memory)
    os.makedirs(work, exist_ok=True)
    work_on_disk = not (memory and os.path.realpath(work).startswith(memory + "/"))
    fleet = os.path.join(work, "fleet.csv")
    write_fleet(fleet, args.rows, args.seed)
    size = os.path.getsize(fleet)

    runs = {"awk": ["awk", "-F,", AWK_PROGRAM, fleet]}
    expected = {"awk": args.rows + 1}
    for name in GOALS:
        runs[name] = [args.program, "--batch", fleet, "--format", name]
        expected[name] = args.rows + (1 if name in ("csv", "tsv") else 0)
    names = list(runs)
    times = {name: [] for name in names}
    peaks = {name: 0 for name in names}

    for round_ in range(args.rounds):
        order = names[round_ % len(names):] + names[:round_ % len(names)]
        for name in order:
            output = os.path.join(work, f"{name}.out")
            elapsed, status, peak, errors = run(runs[name], output)
            lines = count_lines(output)
            if status != 0 or lines != expected[name]:
                sys.exit(f"fleet_bench: {name}: status {status}, {lines} lines where {expected[name]} were due\n"
                         f"{errors.decode(errors='replace')}")
            times[name].append(elapsed)
            peaks[name] = max(peaks[name], peak)
            # (Outside memory, the kernel writes a run's output to the disk after it has ended:
            # that must not fall into the next run's time; a JSON output is some 350 MB.)
            if work_on_disk:
                os.sync()

    awk_median = statistics.median(times["awk"])
    load = " ".join(f"{x:.2f}" for x in os.getloadavg())
    print(f"{args.rows} rows ({size / 1e6:.1f} MB), {args.rounds} rounds, medians; load average {load}")
    print(f"{'':6} {'median':>9} {'ratio':>7} {'goal':>6} {'peak':>9}")
    failed = []
    for name in names:
        median = statistics.median(times[name])
        ratio = median / awk_median
        goal = GOALS.get(name)
        mark = ""
        if goal is not None and ratio > goal:
            mark = "  above its goal"
            failed.append(name)
        print(f"{name:6} {median:8.3f}s {ratio:6.2f}x {goal or '':>6} {peaks[name] / 1024:7.1f}MB{mark}")

    # Memory: a 10-row batch, then a row of 1 GB on a pipe with a row after it. Its notes are
    # letters: a column of digits beside no axles column may be the axles, and the batch then
    # stops before any row for the user to say which.
    ten = os.path.join(work, "ten.csv")
    with open(fleet, "rb") as f, open(ten, "wb") as out:
        out.writelines(f.readline() for _ in range(11))
    _, status, ten_peak, _ = run([args.program, "--batch", ten], os.path.join(work, "ten.out"))
    feeder = subprocess.Popen(["sh", "-c", "echo class,weight,notes; printf 'f,50,'; "
                               "head -c 1073741824 /dev/zero | tr '\\0' x; echo; echo f,50,"],
                              stdout=subprocess.PIPE)
    _, long_status, long_peak, _ = run([args.program, "--batch", "-"], os.path.join(work, "long.out"),
                                       stdin=feeder.stdout)
    feeder.stdout.close()
    feeder.wait()
    long_lines = count_lines(os.path.join(work, "long.out"))
    print(f"peak memory: 10 rows {ten_peak / 1024:.1f} MB, {args.rows} rows {peaks['line'] / 1024:.1f} MB, "
          f"a 1 GB row then a row {long_peak / 1024:.1f} MB (status {long_status}, {long_lines} line)")
    if long_lines != 1:
        failed.append("the row after a 1 GB row")
    for name, peak in [("line", peaks["line"]), ("json", peaks["json"]), ("a 1 GB row", long_peak)]:
        if peak - ten_peak > MEMORY_GROWTH_KIB:
            failed.append(f"memory of {name}")

    if not args.keep:
        for entry in os.listdir(work):
            os.remove(os.path.join(work, entry))
        os.rmdir(work)
    if failed:
        print("missed: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
