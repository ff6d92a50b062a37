#!/usr/bin/python3
"""The batch's formats read back by real readers: Python's csv and json modules.

Every format gives one row for every input row, in order, the input's column names and cells
kept, the friction values of the line format's lines, and a failed row in its place.

Usage: formats_test.py PROGRAM [LAUNCHER]
"""
import csv
import io
import json
import os
import shlex
import subprocess
import sys
import tempfile

# A fleet as a spreadsheet exports it: semicolons, decimal commas, a sep= line, a byte-order
# mark, names with a separator, a quote and a line end in them, an empty row, a short row,
# unit headers, the class menu's words, and rows that give no line.
TABLE = (
    "\ufeffsep=;\r\n"
    "Name;Class;Number of axles;Weight (t);Frontal area [m2];Drag coefficient;Length (m);Notes\r\n"
    "\"Loco; big\";Locomotive;4;100,5;10,5;0,8;;\"the \"\"classic\"\"\"\r\n"
    "Coach;Passenger car;6;45\r\n"
    ";;;;;;;\r\n"
    "Bad;freight car;4;5O;;;;typo\r\n"
    "Heavy;F;4;50000000;;;;\r\n"
    "Wagon;Freight car;4;50;;;;\"two\r\nlines\"\r\n"
    "Fast;high speed passenger car;4;50;;;25,5;\r\n"
)
NAMES = ["Name", "Class", "Number of axles", "Weight (t)", "Frontal area [m2]", "Drag coefficient",
         "Length (m)", "Notes"]
RESULTS = ["friction_a", "friction_0", "friction_mph", "friction_t", "friction_exponent", "friction_line",
           "status", "message"]
# The input rows, in order: name, line, status.
ROWS = [("Loco; big", 3, "ok"), ("Coach", 4, "ok"), ("Bad", 6, "malformed"), ("Heavy", 7, "beyond-reach"),
        ("Wagon", 8, "ok"), ("Fast", 10, "ok")]


def run(command, *arguments):
    done = subprocess.run(command + list(arguments), capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


def main():
    command = shlex.split(sys.argv[2]) if len(sys.argv) > 2 else []
    command.append(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "fleet.csv")
        with open(path, "w", encoding="utf-8", newline="") as table:
            table.write(TABLE)
        status, lines, errors = run(command, "--batch", path)
        check(status == 2, "the line format's status: %d" % status)
        lines = lines.splitlines()
        check(len(lines) == 4, "four result lines: %r" % lines)
        check(errors.count("\n") == 3, "a warning and two messages: %r" % errors)
        expected_lines = iter(lines)

        def check_row(index, name, status_name, cells, results):
            check(cells[NAMES.index("Name")] == name, "row %d's name: %r" % (index, cells))
            check(results["status"] == status_name, "row %d's status: %r" % (index, results))
            if status_name == "ok":
                line = next(expected_lines)
                check(results["friction_line"] == line, "row %d's line: %r" % (index, results))
                words = line.split()
                values = [words[0][:-len("N/m/s")], words[1], words[2][:-len("mph")], words[3][:-len("N/m/s")],
                          words[4]]
                got = [str(results[column]) for column in RESULTS[:5]]
                check([float(v) for v in got] == [float(v) for v in values], "row %d's values: %r" % (index, got))
                check(results["message"] == "", "row %d's message: %r" % (index, results))
            else:
                check(results["friction_line"] == "", "row %d has no line: %r" % (index, results))
                check(results["message"] != "", "row %d has its message: %r" % (index, results))

        for format_name, delimiter in (("csv", ","), ("tsv", "\t")):
            expected_lines = iter(lines)
            output = os.path.join(folder, "out." + format_name)
            status, text, _ = run(command, "--batch", path, "--format", format_name, "--output", output)
            check(status == 2, "%s: the status: %d" % (format_name, status))
            check(text == "", "%s: nothing on standard output with --output" % format_name)
            with open(output, encoding="utf-8", newline="") as written:
                content = written.read()
            if format_name == "csv":
                reader = csv.reader(io.StringIO(content, newline=""))
            else:
                reader = csv.reader(io.StringIO(content, newline=""), delimiter="\t", quoting=csv.QUOTE_NONE)
            rows = list(reader)
            check(rows[0] == NAMES + RESULTS, "%s: the header: %r" % (format_name, rows[0]))
            check(len(rows) == 1 + len(ROWS), "%s: a row for every input row: %d" % (format_name, len(rows)))
            for index, (row, (name, _, status_name)) in enumerate(zip(rows[1:], ROWS)):
                check(len(row) == len(NAMES) + len(RESULTS), "%s: row %d's width: %r" % (format_name, index, row))
                check_row(index, name, status_name, row[:len(NAMES)], dict(zip(RESULTS, row[len(NAMES):])))
            notes = rows[5][NAMES.index("Notes")]
            check(notes == ("two\nlines" if format_name == "csv" else "two\\nlines"),
                  "%s: a line end inside a cell: %r" % (format_name, notes))

        expected_lines = iter(lines)
        status, text, _ = run(command, "--batch", path, "--format", "json")
        check(status == 2, "json: the status: %d" % status)
        objects = [json.loads(line) for line in text.splitlines()]
        check(len(objects) == len(ROWS), "json: an object for every input row: %d" % len(objects))
        for index, (record, (name, line, status_name)) in enumerate(zip(objects, ROWS)):
            check(record["line"] == line, "json: row %d's line number: %r" % (index, record))
            check(list(record["cells"]) == NAMES, "json: row %d's names: %r" % (index, record))
            check_row(index, name, status_name, [record["cells"][n] for n in NAMES], record)
            for column in RESULTS[:5]:
                value = record[column]
                check(isinstance(value, (int, float)) if status_name == "ok" else value is None,
                      "json: row %d's %s: %r" % (index, column, value))
        check(objects[0]["cells"]["Notes"] == 'the "classic"', "json: a quote kept: %r" % objects[0])
    print("every format read back")


if __name__ == "__main__":
    main()
