#!/usr/bin/python3
"""The characters a message shows as \\uNNNN (or \\UNNNNNNNN) because a reader cannot see them,
or because they turn the text around them: src/runtime/invisible_table.inc, the sorted ranges of
code points that src/runtime/output.cpp looks a character up in.

They are, from Unicode's own data (Debian's package unicode-data, under /usr/share/unicode):
  - Default_Ignorable_Code_Point, of DerivedCoreProperties.txt: what a renderer shows nothing
    for when it has no glyph (zero-width characters, fillers, variation selectors, tags);
  - General_Category Cf, of UnicodeData.txt: the format characters (the soft hyphen, the marks
    and joiners, the interlinear annotation characters, the byte-order mark);
  - Bidi_Control, of PropList.txt: the characters that turn the text around them;
  - Noncharacter_Code_Point, of PropList.txt: no character at all (U+FDD0-U+FDEF, and the last
    two of every plane, U+FFFE and U+FFFF among them);
and, as messages have always shown them, the two no-break spaces, which read as a plain space
but do not match one, and the line and paragraph separators, which a terminal may break a line
at. The controls U+0000-U+001F, U+007F and U+0080-U+009F are none of the table's: messages show
them as \\xNN before the table is looked at.

The table is committed; after a new Unicode version is installed, make it again and commit it:

    cmake/invisible_table.py /usr/share/unicode src/runtime/invisible_table.inc

With --check, nothing is written: the exit status is 0 when the file is what the data makes,
1 when it differs, and 77 when the data is not there (ctest's skip).

Usage: invisible_table.py [--check] UNICODE_DIR OUTPUT.inc
"""

import os
import re
import sys

# Beyond the four sets: what messages showed escaped before the table came from Unicode's data.
KEPT = {
    0x00A0: "no-break space",
    0x2028: "line separator",
    0x2029: "paragraph separator",
    0x202F: "narrow no-break space",
}

# The controls messages show as \xNN, never from the table.
CONTROLS = set(range(0x00, 0x20)) | set(range(0x7F, 0xA0))

LINE = re.compile(r"^([0-9A-F]{4,6})(?:\.\.([0-9A-F]{4,6}))?\s*;\s*([A-Za-z_]+)\s*(?:#|$)")
VERSION = re.compile(r"^#\s*[A-Za-z]+-(\d+\.\d+\.\d+)\.txt")


def read_version(path):
    """The Unicode version a data file names in its first line."""
    with open(path, encoding="utf-8") as data:
        match = VERSION.match(data.readline())
    if not match:
        raise SystemExit("%s: no version in its first line" % path)
    return match.group(1)


def read_property(path, wanted):
    """{code point: property} of the properties wanted, from a file of lines "XXXX..YYYY ; Name"."""
    points = {}
    with open(path, encoding="utf-8") as data:
        for line in data:
            match = LINE.match(line)
            if not match or match.group(3) not in wanted:
                continue
            first = int(match.group(1), 16)
            last = int(match.group(2), 16) if match.group(2) else first
            for point in range(first, last + 1):
                points.setdefault(point, set()).add(match.group(3))
    return points


def read_unicode_data(path):
    """({code point: name}, the set of code points of General_Category Cf) of UnicodeData.txt,
    its ranges (<..., First> to <..., Last>) spread out."""
    names = {}
    formats = set()
    first = None
    with open(path, encoding="utf-8") as data:
        for line in data:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 3:
                continue
            point, name, category = int(fields[0], 16), fields[1], fields[2]
            if name.endswith(", First>"):
                first = point
                continue
            span = range(first, point + 1) if name.endswith(", Last>") else range(point, point + 1)
            first = None
            for each in span:
                names[each] = name.strip("<>").replace(", Last", "") if len(span) > 1 else name
                if category == "Cf":
                    formats.add(each)
    return names, formats


def table(unicode_dir):
    """The text of the .inc file: one line for each range of neighbouring code points."""
    derived = os.path.join(unicode_dir, "DerivedCoreProperties.txt")
    proplist = os.path.join(unicode_dir, "PropList.txt")
    version = read_version(derived)
    if read_version(proplist) != version:
        raise SystemExit("%s and %s are of different Unicode versions" % (derived, proplist))

    reasons = {}  # code point -> the short names of why it is in the table
    short = {
        "Default_Ignorable_Code_Point": "default ignorable",
        "Bidi_Control": "bidirectional control",
        "Noncharacter_Code_Point": "noncharacter",
    }
    for path, wanted in ((derived, {"Default_Ignorable_Code_Point"}),
                         (proplist, {"Bidi_Control", "Noncharacter_Code_Point"})):
        for point, properties in read_property(path, wanted).items():
            reasons.setdefault(point, set()).update(short[p] for p in properties)
    names, formats = read_unicode_data(os.path.join(unicode_dir, "UnicodeData.txt"))
    for point in formats:
        reasons.setdefault(point, set()).add("format")
    for point in KEPT:
        reasons.setdefault(point, set()).add("kept")
    for point in CONTROLS:
        reasons.pop(point, None)

    def name(point):
        if point in names:
            return names[point]
        return "noncharacter" if "noncharacter" in reasons[point] else "unassigned"

    ranges = []
    for point in sorted(reasons):
        if ranges and ranges[-1][1] == point - 1:
            ranges[-1][1] = point
        else:
            ranges.append([point, point])

    lines = [
        "// The characters a message shows escaped, as \\uNNNN or \\UNNNNNNNN, because a reader cannot",
        "// see them or because they turn the text around them: sorted, disjoint ranges of code points,",
        "// first and last, with no two side by side. From Unicode %s's data: Default_Ignorable_Code_Point" % version,
        "// (DerivedCoreProperties.txt), General_Category Cf (UnicodeData.txt), Bidi_Control and",
        "// Noncharacter_Code_Point (PropList.txt); and, kept as messages always showed them, U+00A0,",
        "// U+2028, U+2029 and U+202F. Made by cmake/invisible_table.py; do not edit, make it again:",
        "//     cmake/invisible_table.py /usr/share/unicode src/runtime/invisible_table.inc",
        "// (the ctest check runtime.invisible_table tells when it is not what the data makes).",
    ]
    for first, last in ranges:
        why = sorted(set().union(*(reasons[p] for p in range(first, last + 1))))
        named = name(first) if name(first) == name(last) else "%s .. %s" % (name(first), name(last))
        lines.append("{0x%04X, 0x%04X}, // %s (%s)" % (first, last, named, ", ".join(why)))
    return "\n".join(lines) + "\n"


def main(argv):
    check = len(argv) > 1 and argv[1] == "--check"
    arguments = argv[2:] if check else argv[1:]
    if len(arguments) != 2:
        raise SystemExit("usage: invisible_table.py [--check] UNICODE_DIR OUTPUT.inc")
    unicode_dir, output = arguments
    if not os.path.isfile(os.path.join(unicode_dir, "DerivedCoreProperties.txt")):
        print("%s: no Unicode data there (Debian's package unicode-data): not checked" % unicode_dir)
        return 77 if check else 1
    text = table(unicode_dir)
    if check:
        with open(output, encoding="utf-8") as committed:
            if committed.read() == text:
                return 0
        print("%s is not what the data of %s makes (Unicode %s): run cmake/invisible_table.py %s %s"
              % (output, unicode_dir, read_version(os.path.join(unicode_dir, "PropList.txt")), unicode_dir, output))
        return 1
    with open(output, "w", encoding="utf-8") as out:
        out.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
