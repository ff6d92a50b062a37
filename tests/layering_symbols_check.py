#!/usr/bin/env python3
"""The layers of src/ by the symbols of their object files, as the linker sees them:

    runtime < extended < numbertext < console < resistance < commandline < dialogue

Fails when an object file of a layer takes a symbol that an object file of a later layer
defines (the includes may be right, and a declaration written by hand still ties the layers),
and when functions of two layers share a name (a free function, or one of a file of its own),
so that a reader who looks for the one does not find the other. Only what the objects define is
seen: a function inlined everywhere has no symbol.

Usage: layering_symbols_check.py NM OBJECT...
(the objects' paths hold src/LAYER/, as CMake's object folders do)
"""

import collections
import re
import subprocess
import sys

ORDER = ["runtime", "extended", "numbertext", "console", "resistance", "commandline", "dialogue"]
# A free function, or one of an unnamed namespace: "name(", "name[abi:cxx11](", with a
# namespace of the program's own before it at most. (Members, templates and the libraries'
# functions have other names before theirs.)
FREE_FUNCTION = re.compile(
    r"^(?:\(anonymous namespace\)::|[a-z_]+_detail::)?([A-Za-z_][A-Za-z0-9_]*)(?:\[abi:cxx11\])?\(")
CLONE = re.compile(r" \[clone [^\]]*\]$")


def layer_of(path):
    parts = path.replace("\\", "/").split("/")
    for i, part in enumerate(parts[:-1]):
        if part == "src" and parts[i + 1] in ORDER:
            return parts[i + 1]
    return None


def symbols(nm, path, defined):
    flags = ["--defined-only"] if defined else ["--undefined-only"]
    out = subprocess.run([nm, "-C"] + flags + [path], check=True, capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        fields = line.split(None, 2) if defined else line.split(None, 1)
        if defined and len(fields) == 3:
            found.append((fields[1], CLONE.sub("", fields[2])))
        elif not defined and len(fields) == 2:
            found.append((fields[0], fields[1]))
    return found


def check(nm, objects):
    rank = {layer: i for i, layer in enumerate(ORDER)}
    problems = []
    defined_in = {}  # a global symbol -> the layer of the object that defines it
    names = collections.defaultdict(set)  # a function's name -> (layer, object)
    layers = {}
    for path in objects:
        layer = layer_of(path)
        if layer is None:
            problems.append("%s: no layer of src/ in its path" % path)
            continue
        layers[path] = layer
        for kind, symbol in symbols(nm, path, True):
            if kind in "TDBRW":  # global: code, data, zeroed data, read-only data, weak
                defined_in.setdefault(symbol, layer)
            if kind in "tTW":
                match = FREE_FUNCTION.match(symbol)
                if match and not match.group(1).startswith("__"):  # (the compiler's own)
                    # One function, whichever objects hold it: a global one by its signature (an
                    # inline function of a header stands, weak, in every object that uses it);
                    # one of a file's own by its object too.
                    identity = symbol if kind in "TW" else (path, symbol)
                    names[match.group(1)].add((identity, layer, path.replace("\\", "/").split("/src/")[-1]))
    for path, layer in layers.items():
        for _, symbol in symbols(nm, path, False):
            owner = defined_in.get(symbol)
            if owner is not None and rank[owner] > rank[layer]:
                problems.append("%s (%s) takes %s, which the later layer %s defines" % (path, layer, symbol, owner))
    for name, places in sorted(names.items()):
        layers_of = collections.defaultdict(set)  # each function of the name -> its layers
        for identity, layer, _ in places:
            layers_of[identity].add(layer)
        functions = list(layers_of.values())
        if len(functions) > 1 and len(set().union(*functions)) > 1:
            problems.append("the function name %s stands in more than one layer: %s" %
                            (name, ", ".join(sorted({where for _, _, where in places}))))
    return problems


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    problems = check(argv[1], argv[2:])
    for problem in problems:
        print(problem)
    print("%d problem(s) in the symbols of %d object file(s)" % (len(problems), len(argv) - 2))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
