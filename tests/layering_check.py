#!/usr/bin/env python3
"""The folders under src/ are layers, each built only on those below it:

    runtime < extended < numbertext < console < resistance < commandline < dialogue

Fails when a file includes a header of a folder above its own, or of a folder not in the order,
or when includes tie units (a .cpp with its .h) into a circle.

The console's backends are sub-folders of console/, one per platform (posix, windows, web), each
with its display, keys and opening. Only a backend's own files include its headers: no backend
builds on another, and the console's model and every layer above it know none of them (they
reach the screen through console/terminal.h, console/keys.h and console/open.h).

Usage: layering_check.py SOURCE_DIR
"""

import os
import re
import sys

ORDER = ["runtime", "extended", "numbertext", "console", "resistance", "commandline", "dialogue"]
BACKENDS = ["posix", "windows", "web"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def main(argv):
    src = os.path.join(argv[1], "src")
    rank = {folder: i for i, folder in enumerate(ORDER)}
    problems = []
    uses = {}  # unit -> units it includes
    for root, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src)
            folder = relative.split(os.sep)[0]
            if folder not in rank:
                problems.append("%s: the folder %s is not in the order" % (relative, folder))
                continue
            parts = relative.split(os.sep)
            backend = parts[1] if folder == "console" and len(parts) > 2 else None
            if backend is not None and backend not in BACKENDS:
                problems.append("%s: console/%s is no backend (%s)" % (relative, backend, ", ".join(BACKENDS)))
                continue
            unit = "/".join(os.path.splitext(relative)[0].split(os.sep))
            with open(path, encoding="utf-8") as source:
                for number, line in enumerate(source, start=1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    included = match.group(1)
                    included_folder = included.split("/")[0]
                    if included_folder not in rank:
                        problems.append("%s:%d includes %s, of no folder in the order" % (relative, number, included))
                    elif rank[included_folder] > rank[folder]:
                        problems.append("%s:%d includes %s, from the layer above" % (relative, number, included))
                    included_parts = included.split("/")
                    if included_folder == "console" and len(included_parts) > 2 and included_parts[1] != backend:
                        problems.append("%s:%d includes %s, of a backend not its own" % (relative, number, included))
                    included_unit = os.path.splitext(included)[0]
                    if included_unit != unit:
                        uses.setdefault(unit, set()).add(included_unit)

    # A circle: a unit that reaches itself through the units it includes.
    state = {}
    path = []

    def visit(unit):
        state[unit] = "open"
        path.append(unit)
        for used in sorted(uses.get(unit, ())):
            if state.get(used) == "open":
                circle = path[path.index(used):] + [used]
                problems.append("a circle of includes: " + " -> ".join(circle))
            elif used not in state:
                visit(used)
        path.pop()
        state[unit] = "done"

    for unit in sorted(uses):
        if unit not in state:
            visit(unit)

    for problem in problems:
        print(problem)
    print("%d problem(s) in the layers %s" % (len(problems), " < ".join(ORDER)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
