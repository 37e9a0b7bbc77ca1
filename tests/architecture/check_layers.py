#!/usr/bin/env python3
"""Fails when a file of the platform layer (src/platform) includes anything of src but the
platform layer.

usage: check_layers.py SRC_DIR
       check_layers.py --self-test FIXTURE_SRC_DIR
A platform file may include platform headers and third-party headers only; every other folder
or file under src is a feature, whatever its name (a folder added tomorrow too). An include is
read the way the compiler looks it up with src as the include root: a quoted include first
beside the including file, then from src; an angle include from src. What it lands on, after
every "..", is a breach when it lies in src outside src/platform, in a folder or file that src
has; a name src does not have (<QString>, <vmime/vmime.hpp>) is a third-party header.
In --self-test mode each include line of the fixture says what it should give ("// bad" or
"// fine") and the check must agree line by line.
"""
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
PLATFORM = "platform"


def outside_platform(path, src):
    """True when PATH lands in src, outside src/platform, on an entry that src has."""
    rel = os.path.relpath(os.path.normpath(path), src)
    parts = rel.split(os.sep)
    if parts[0] in (os.pardir, PLATFORM, os.curdir):
        return False
    return os.path.lexists(os.path.join(src, parts[0]))


def breaches(src):
    """(file, line number, line) of every include in src/platform that reaches past the layer."""
    src = os.path.abspath(src)
    found = []
    for folder, _, files in os.walk(os.path.join(src, PLATFORM)):
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, spelled = m.groups()
                    beside = os.path.join(folder, spelled)
                    fromroot = os.path.join(src, spelled)
                    if kind == '"' and os.path.exists(beside):
                        targets = [beside]
                    elif kind == '"':
                        targets = [beside, fromroot]
                    else:
                        targets = [fromroot]
                    if any(outside_platform(t, src) for t in targets):
                        found.append((os.path.relpath(path, src), number, line.rstrip()))
    return found


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        src = argv[2]
        expected = set()
        for folder, _, files in os.walk(os.path.join(src, "platform")):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        if INCLUDE.match(line) and line.rstrip().endswith("// bad"):
                            expected.add((os.path.relpath(path, src), number))
        got = {(p, n) for p, n, _ in breaches(src)}
        for p, n in sorted(expected - got):
            print(f"missed: {p}:{n}")
        for p, n in sorted(got - expected):
            print(f"flagged wrongly: {p}:{n}")
        if not expected or expected != got:
            return 1
        print(f"self-test: all {len(expected)} breaches found, nothing else flagged")
        return 0
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    found = breaches(argv[1])
    for path, number, line in found:
        print(f"src/{path}:{number}: the platform layer includes a header outside it: {line}")
    if found:
        return 1
    print("src/platform includes only platform and third-party headers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
