#!/usr/bin/env python3
"""The layering check on small source trees of its own: what it must let pass and what it must
report, the console's backends included.

Usage: layering_check_test.py
"""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layering_check.py")

# (name, {file: content}, the problems expected, each by a part of its line)
CASES = [
    ("a backend on the model", {
        "console/posix/display.cpp": '#include "console/posix/display.h"\n#include "console/display.h"\n',
        "console/posix/display.h": '#include "console/terminal.h"\n',
    }, []),
    ("a layer above on the console's interface", {
        "dialogue/dialogue.cpp": '#include "console/terminal.h"\n',
    }, []),
    ("a backend on another", {
        "console/web/keys.cpp": '#include "console/posix/display.h"\n',
    }, ["console/web/keys.cpp:1 includes console/posix/display.h, of a backend not its own"]),
    ("the model on a backend", {
        "console/screen.cpp": '#include "console/windows/display.h"\n',
    }, ["console/screen.cpp:1 includes console/windows/display.h, of a backend not its own"]),
    ("a layer above on a backend", {
        "dialogue/main.cpp": '#include "console/web/display.h"\n',
    }, ["dialogue/main.cpp:1 includes console/web/display.h, of a backend not its own"]),
    ("a folder of console/ that is no backend", {
        "console/mac/display.cpp": "\n",
    }, ["console/mac/display.cpp: console/mac is no backend"]),
    ("a layer below on one above", {
        "runtime/output.cpp": '#include "console/screen.h"\n',
    }, ["runtime/output.cpp:1 includes console/screen.h, from the layer above"]),
    ("a circle inside a backend", {
        "console/posix/keys.cpp": '#include "console/posix/open.h"\n',
        "console/posix/open.h": '#include "console/posix/keys.h"\n',
        "console/posix/keys.h": "\n",
        "console/posix/open.cpp": '#include "console/posix/keys.h"\n',
    }, ["a circle of includes: console/posix/keys -> console/posix/open -> console/posix/keys"]),
]


def run_case(files):
    with tempfile.TemporaryDirectory() as root:
        for name, content in files.items():
            path = os.path.join(root, "src", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as out:
                out.write(content)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()[:-1]  # the last line is the count


def main():
    failures = 0
    for name, files, expected in CASES:
        status, problems = run_case(files)
        missing = [want for want in expected if not any(want in problem for problem in problems)]
        wrong = len(problems) != len(expected) or status != (1 if expected else 0)
        if missing or wrong:
            failures += 1
            print("FAILED: %s: status %d, problems %r, expected %r" % (name, status, problems, expected))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
