#!/usr/bin/env python3
"""The symbol check of the layers on small object files of its own, compiled here: what it must
let pass and what it must report.

Usage: layering_symbols_check_test.py CXX NM
"""

import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "layering_symbols_check.py")

# (name, {file under src/: content}, the problems expected, each by a part of its line)
CASES = [
    ("a later layer on an earlier one", {
        "runtime/output.cpp": "int written() { return 1; }\n",
        "dialogue/dialogue.cpp": "int written();\nint shown() { return written(); }\n",
    }, []),
    ("an earlier layer on a later one, by a declaration of its own", {
        "runtime/output.cpp": "int shown();\nint written() { return shown(); }\n",
        "dialogue/dialogue.cpp": "int shown() { return 2; }\n",
    }, ["runtime/output.cpp.o (runtime) takes shown(), which the later layer dialogue defines"]),
    ("one name in two layers, each in an unnamed namespace", {
        "runtime/output.cpp": "namespace { int __attribute__((noinline)) put(int v) { return v + 1; } }\n"
                              "int written(int v) { return put(v); }\n",
        "console/screen.cpp": "namespace { int __attribute__((noinline)) put(int v) { return v * 2; } }\n"
                              "int shown(int v) { return put(v); }\n",
    }, ["the function name put stands in more than one layer"]),
    ("an inline function of a header in the objects of two layers", {
        "resistance/coefficients.cpp": "inline int __attribute__((noinline)) keyed(int v) { return v + 1; }\n"
                                       "int coefficient(int v) { return keyed(v); }\n",
        "dialogue/dialogue.cpp": "inline int __attribute__((noinline)) keyed(int v) { return v + 1; }\n"
                                 "int shown(int v) { return keyed(v); }\n",
    }, []),
    ("one name twice in one layer", {
        "console/screen.cpp": "namespace { int __attribute__((noinline)) put(int v) { return v + 1; } }\n"
                              "int shown(int v) { return put(v); }\n",
        "console/scan.cpp": "namespace { int __attribute__((noinline)) put(int v) { return v * 2; } }\n"
                            "int scanned(int v) { return put(v); }\n",
    }, []),
]


def run_case(cxx, nm, files):
    with tempfile.TemporaryDirectory() as root:
        objects = []
        for name, content in files.items():
            source = os.path.join(root, "src", name)
            os.makedirs(os.path.dirname(source), exist_ok=True)
            with open(source, "w", encoding="utf-8") as out:
                out.write(content)
            obj = source + ".o"
            subprocess.run([cxx, "-std=c++20", "-O2", "-c", source, "-o", obj], check=True)
            objects.append(obj)
        result = subprocess.run([sys.executable, CHECK, nm] + objects, capture_output=True, text=True)
        return result.returncode, result.stdout


def main(argv):
    cxx, nm = argv[1], argv[2]
    failures = 0
    for name, files, expected in CASES:
        status, out = run_case(cxx, nm, files)
        lines = out.splitlines()[:-1]  # the last line counts them
        missing = [e for e in expected if not any(e in line for line in lines)]
        if missing or len(lines) != len(expected) or (status == 0) != (not expected):
            failures += 1
            print("%s: expected %s, got status %d and %s" % (name, expected, status, lines))
    print("%d passed, %d failed" % (len(CASES) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
