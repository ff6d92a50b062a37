#!/usr/bin/python3
"""The batch's formats read back by real readers: Python's csv and json modules, and jq.

Every format gives one row for every input row, in order, the input's column names and cells
kept, the friction values of the line format's lines, and a failed row in its place. csv is in
the table's own dialect (or plain with --plain-csv), and the batch run over its own csv gives the
same csv again, in each of three dialects. JSON objects never repeat a key.

Usage: formats_test.py PROGRAM [LAUNCHER]
"""
import csv
import io
import json
import os
import shlex
import shutil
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

# The same small fleet in three dialects, as spreadsheets write them: the text, how it is
# written to its file, and the csv dialect the results must come back in.
FLEET = [["Name", "Class", "Axles", "Weight (kg)", "Notes"],
         ["Güterwagen 7", "Freight car", "4", "52500", "=SUM(A1)"],
         ["Coach", "P", "", "45250", "two\nlines"],
         ["Typo", "F", "4", "5O", ""]]
DIALECTS = [
    ("comma, point, LF", "utf-8", ",", "\n", "."),
    ("semicolon, decimal comma, a byte-order mark, CR LF", "utf-8-sig", ";", "\r\n", ","),
    # (No number of the tab table has a decimal mark: its values take a point.)
    ("tab, UTF-16 with its mark (a spreadsheet's Unicode text)", "utf-16", "\t", "\r\n", "."),
]


def run(command, *arguments):
    done = subprocess.run(command + list(arguments), capture_output=True, timeout=60)
    return done.returncode, done.stdout.decode("utf-8"), done.stderr.decode("utf-8")


def check(condition, what):
    if not condition:
        print("FAILED:", what)
        sys.exit(1)


def no_repeated_keys(pairs):
    keys = [key for key, _ in pairs]
    check(len(keys) == len(set(keys)), "a JSON object repeats a key: %r" % keys)
    return dict(pairs)


def check_formats(command, folder):
    path = os.path.join(folder, "fleet.csv")
    with open(path, "w", encoding="utf-8", newline="") as table:
        table.write(TABLE)
    status, lines, errors = run(command, "--batch", path)
    check(status == 2, "the line format's status: %d" % status)
    lines = lines.splitlines()
    check(len(lines) == 4, "four result lines: %r" % lines)
    check(errors.count("\n") == 3, "a warning and two messages: %r" % errors)
    expected_lines = iter(lines)

    def check_row(index, name, status_name, cells, results, decimal_mark):
        check(cells[NAMES.index("Name")] == name, "row %d's name: %r" % (index, cells))
        check(results["status"] == status_name, "row %d's status: %r" % (index, results))
        if status_name == "ok":
            line = next(expected_lines)
            check(results["friction_line"] == line, "row %d's line: %r" % (index, results))
            words = line.split()
            values = [words[0][:-len("N/m/s")], words[1], words[2][:-len("mph")], words[3][:-len("N/m/s")],
                      words[4]]
            got = [str(results[column]) for column in RESULTS[:5]]
            if decimal_mark != ".":
                check(all("." not in value for value in got), "row %d's values in the table's marks: %r" % (index, got))
                got = [value.replace(decimal_mark, ".") for value in got]
            check([float(v) for v in got] == [float(v) for v in values], "row %d's values: %r" % (index, got))
            check(results["message"] == "", "row %d's message: %r" % (index, results))
        else:
            check(results["friction_line"] == "", "row %d has no line: %r" % (index, results))
            check(results["message"] != "", "row %d has its message: %r" % (index, results))

    # csv in the table's dialect, csv plain, tsv.
    for format_name, options, delimiter, decimal_mark in (("csv", [], ";", ","), ("csv", ["--plain-csv"], ",", "."),
                                                          ("tsv", [], "\t", ".")):
        what = " ".join([format_name] + options)
        expected_lines = iter(lines)
        output = os.path.join(folder, "out." + format_name)
        status, text, _ = run(command, "--batch", path, "--format", format_name, "--output", output, *options)
        check(status == 2, "%s: the status: %d" % (what, status))
        check(text == "", "%s: nothing on standard output with --output" % what)
        with open(output, "rb") as written:
            content = written.read()
        own = format_name == "csv" and not options
        check(content.startswith(b"\xef\xbb\xbf") == own, "%s: a byte-order mark as the table had: %r" % (what, content[:8]))
        check(content.split(b"\n")[0].endswith(b"\r") == own, "%s: the table's line ends: %r" % (what, content[:80]))
        content = content.decode("utf-8-sig")
        if own:
            check(content.startswith("sep=;\r\n"), "%s: the table's sep= line: %r" % (what, content[:20]))
            content = content[len("sep=;\r\n"):]
        quoting = csv.QUOTE_MINIMAL if format_name == "csv" else csv.QUOTE_NONE
        rows = list(csv.reader(io.StringIO(content, newline=""), delimiter=delimiter, quoting=quoting))
        check(rows[0] == NAMES + RESULTS, "%s: the header: %r" % (what, rows[0]))
        check(len(rows) == 1 + len(ROWS), "%s: a row for every input row: %d" % (what, len(rows)))
        for index, (row, (name, _, status_name)) in enumerate(zip(rows[1:], ROWS)):
            check(len(row) == len(NAMES) + len(RESULTS), "%s: row %d's width: %r" % (what, index, row))
            check_row(index, name, status_name, row[:len(NAMES)], dict(zip(RESULTS, row[len(NAMES):])), decimal_mark)
        notes = rows[5][NAMES.index("Notes")]
        check(notes == ("two\r\nlines" if format_name == "csv" else "two\\nlines"),
              "%s: a line end inside a cell, as it came: %r" % (what, notes))

    expected_lines = iter(lines)
    status, text, _ = run(command, "--batch", path, "--format", "json")
    check(status == 2, "json: the status: %d" % status)
    objects = [json.loads(line, object_pairs_hook=no_repeated_keys) for line in text.splitlines()]
    check(len(objects) == len(ROWS), "json: an object for every input row: %d" % len(objects))
    for index, (record, (name, line, status_name)) in enumerate(zip(objects, ROWS)):
        check(record["line"] == line, "json: row %d's line number: %r" % (index, record))
        check(list(record["cells"]) == NAMES, "json: row %d's names: %r" % (index, record))
        check_row(index, name, status_name, [record["cells"][n] for n in NAMES], record, ".")
        for column in RESULTS[:5]:
            value = record[column]
            check(isinstance(value, (int, float)) if status_name == "ok" else value is None,
                  "json: row %d's %s: %r" % (index, column, value))
    check(objects[0]["cells"]["Notes"] == 'the "classic"', "json: a quote kept: %r" % objects[0])
    # A malformed row keeps its own cells.
    check(objects[2]["cells"]["Notes"] == "typo" and objects[2]["cells"]["Weight (t)"] == "5O",
          "json: a malformed row's cells: %r" % objects[2])


def check_round_trips(command, folder):
    for name, encoding, delimiter, line_end, decimal_mark in DIALECTS:
        text = io.StringIO(newline="")
        csv.writer(text, delimiter=delimiter, lineterminator=line_end).writerows(FLEET)
        table = os.path.join(folder, "dialect.csv")
        with open(table, "wb") as written:
            written.write(text.getvalue().encode(encoding))
        first = os.path.join(folder, "first.csv")
        second = os.path.join(folder, "second.csv")
        status, _, errors = run(command, "--batch", table, "--format", "csv", "--output", first)
        check(status == 2, "%s: the status: %d %r" % (name, status, errors))
        with open(first, "rb") as written:
            content = written.read()
        check(content.startswith(b"\xef\xbb\xbf") == (encoding != "utf-8"),
              "%s: a byte-order mark where the table had one or was no UTF-8: %r" % (name, content[:8]))
        rows = list(csv.reader(io.StringIO(content.decode("utf-8-sig"), newline=""), delimiter=delimiter))
        check([row[:len(FLEET[0])] for row in rows] == FLEET,
              "%s: the table's own cells as they came, formulas and line ends inside too: %r" % (name, rows))
        check(rows[1][len(FLEET[0]):len(FLEET[0]) + 5] == ["714", "0", "1", "3" + decimal_mark + "09", "1" + decimal_mark + "8"],
              "%s: 52500 kg is 52.5 t, in the table's decimal mark: %r" % (name, rows[1]))
        check(rows[3][-2] == "malformed" and rows[3][FLEET[0].index("Weight (kg)")] == "5O",
              "%s: the malformed row keeps its cells: %r" % (name, rows[3]))
        # The batch over its own results gives them again, byte for byte.
        run(command, "--batch", first, "--format", "csv", "--output", second)
        with open(second, "rb") as again:
            check(again.read() == content, "%s: a second run over the results changed them" % name)


def check_json_keys(command, folder):
    table = os.path.join(folder, "keys.csv")
    with open(table, "w", encoding="utf-8", newline="") as written:
        written.write("x,class,weight,x,,x (column 4),column 5\nA,f,50,B,C,D,E\n")
    status, text, _ = run(command, "--batch", table, "--format", "json")
    check(status == 0, "json keys: the status: %d" % status)
    record = json.loads(text, object_pairs_hook=no_repeated_keys)
    check(sorted(record["cells"].values()) == ["50", "A", "B", "C", "D", "E", "f"],
          "json keys: every cell under a key of its own: %r" % record["cells"])
    if shutil.which("jq"):
        done = subprocess.run(["jq", "-c", ".cells | length"], input=text.encode(), capture_output=True, timeout=60)
        check(done.stdout.strip() == b"7", "jq reads every cell: %r" % done.stdout)


def check_cells_of_every_length(command, folder):
    # Cells of controls, quotes, backslashes and letters beyond ASCII, short and long: a row
    # longer than the room a row is first given is written as faithfully as a short one.
    piece = 'a\x01"\\\u00e9\u20ac\x7f\t'
    notes = [piece * count for count in (0, 1, 7, 3000, 9000)]
    table = os.path.join(folder, "long.csv")
    with open(table, "w", encoding="utf-8", newline="") as written:
        rows = [["class", "weight", "notes"]] + [["f", "50", note] for note in notes]
        csv.writer(written, lineterminator="\n").writerows(rows)
    status, text, errors = run(command, "--batch", table, "--format", "json")
    check(status == 0, "long cells: the status: %d %r" % (status, errors[:200]))
    objects = [json.loads(line) for line in text.splitlines()]
    check([record["cells"]["notes"] for record in objects] == notes,
          "long cells: json gives every note back as it was")
    status, text, _ = run(command, "--batch", table, "--format", "csv")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    check([row[2] for row in rows[1:]] == notes, "long cells: csv gives every note back as it was")


def check_cells_in_another_separator(command, folder):
    # A semicolon table's cells hold commas and marks bare: written as plain CSV (commas) they
    # are quoted, and in the table's own dialect they stay bare.
    table = os.path.join(folder, "semicolons.csv")
    with open(table, "w", encoding="utf-8", newline="") as written:
        written.write("Name;Class;Weight\nBox, red;F;50\n\ufeffmark;F;50\n")
    status, text, _ = run(command, "--batch", table, "--format", "csv", "--plain-csv")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    check(status == 0 and [row[0] for row in rows] == ["Name", "Box, red", "\ufeffmark"],
          "plain csv of a semicolon table: its cells back as they were: %r" % rows)
    status, text, _ = run(command, "--batch", table, "--format", "csv")
    rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=";"))
    check(status == 0 and [row[0] for row in rows] == ["Name", "Box, red", "\ufeffmark"],
          "csv of a semicolon table: its cells back as they were: %r" % rows)
    # Tabs and backslashes in a comma table's bare cells: escaped in tsv, each row of its own.
    table = os.path.join(folder, "tabs.csv")
    with open(table, "w", encoding="utf-8", newline="") as written:
        written.write("Name,Class,Weight\nplain,F,50\ntab\there,F,50\nback\\slash,F,50\n")
    status, text, _ = run(command, "--batch", table, "--format", "tsv")
    check(status == 0 and [line.split("\t")[0] for line in text.splitlines()] == ["Name", "plain", "tab\\there", "back\\\\slash"],
          "tsv of a comma table: tabs and backslashes escaped: %r" % text)
    # Quoted cells beside bare ones in a row: each cell is written as what it holds needs.
    table = os.path.join(folder, "mixed.csv")
    with open(table, "w", encoding="utf-8", newline="") as written:
        written.write('Name,Class,Weight,Notes\n"Box, red",F,50,plain\nplain,F,50,"quoted, note"\n'
                      '"tab\there",F,50,back\\slash\n')
    cells = [["Name", "Class", "Weight", "Notes"], ["Box, red", "F", "50", "plain"], ["plain", "F", "50", "quoted, note"],
             ["tab\there", "F", "50", "back\\slash"]]
    status, text, _ = run(command, "--batch", table, "--format", "csv")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    check(status == 0 and [row[:4] for row in rows] == cells, "csv of quoted and bare cells in a row: %r" % rows)
    status, text, _ = run(command, "--batch", table, "--format", "tsv")
    escaped = [line.split("\t")[:4] for line in text.splitlines()]
    check(status == 0 and escaped == cells[:3] + [["tab\\there", "F", "50", "back\\\\slash"]],
          "tsv of quoted and bare cells in a row: %r" % escaped)


def main():
    command = shlex.split(sys.argv[2]) if len(sys.argv) > 2 else []
    command.append(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        check_formats(command, folder)
        check_round_trips(command, folder)
        check_json_keys(command, folder)
        check_cells_of_every_length(command, folder)
        check_cells_in_another_separator(command, folder)
    print("every format read back")


if __name__ == "__main__":
    main()
