#!/usr/bin/env python3
"""Fails when an include under src goes against the layers: the platform layer (src/platform)
includes anything of src but the platform layer, or a feature folder includes a folder above it.

usage: check_layers.py SRC_DIR
       check_layers.py --self-test FIXTURE_SRC_DIR
A platform file may include platform headers and third-party headers only; every other folder
or file under src is a feature, whatever its name (a folder added tomorrow too). An include is
read the way the compiler looks it up with src as the include root: a quoted include first
beside the including file, then from src; an angle include from src. What it lands on, after
every "..", is a breach when it lies in src outside src/platform, in a folder or file that src
has; a name src does not have (<QString>, <vmime/vmime.hpp>) is a third-party header.
The feature folders have one direction, highest first (DIRECTION): a folder includes its own
headers and those of the folders below it, never of one above it. The main window's shared
headers (SHARED_SHELL) are the one thing of shell every folder may include; they in turn
include no feature header. A folder or file of src with no place in the direction breaks the
rule wherever it is included from or includes. A generated form header ("ui_X.h") includes what
forms/X.ui names as its custom widgets' headers, and is read so.
In --self-test mode each include line of the fixture says what it should give ("// bad" or
"// fine") and the check must agree line by line.
"""
import os
import re
import sys

SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".hxx", ".inl", ".ipp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
PLATFORM = "platform"
# The feature folders, highest first; platform lies below them all.
DIRECTION = ["app", "shell", "mail", "sharing", "slideshows", "player", PLATFORM]
# The main window and its shared state, which every feature folder may include.
SHARED_SHELL = ("shell/Vantrel1.h", "shell/Scrambler.h", "shell/Routines.h", "shell/OptionsRecord.h",
                "shell/OptionsTab.h", "shell/TableSave.h", "shell/styles/")
# Includes against the direction kept on purpose: (including file, included header), from src.
EXCEPTIONS = {}
FORM_HEADER = re.compile(r"^ui_(\w+)\.h$")
CUSTOM_HEADER = re.compile(r"<header[^>]*>([^<]+)</header>")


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


def shared(rel):
    return any(rel == h or (h.endswith("/") and rel.startswith(h)) for h in SHARED_SHELL)


def src_entry(path, src):
    """The path from src and its top entry when PATH lands on an entry src has; else None."""
    rel = os.path.relpath(os.path.normpath(path), src)
    top = rel.split(os.sep)[0]
    if top in (os.pardir, os.curdir) or not os.path.lexists(os.path.join(src, top)):
        return None
    return rel.replace(os.sep, "/"), top


def landing(src, folder, kind, spelled):
    """What an include lands on, the way the compiler looks it up with src as the root; for a
    generated form header, the headers its form names."""
    form = FORM_HEADER.match(spelled)
    if form:
        path = os.path.join(src, os.pardir, "forms", form.group(1) + ".ui")
        if os.path.exists(path):
            with open(path, encoding="utf-8", errors="replace") as f:
                return [os.path.join(src, h.strip()) for h in CUSTOM_HEADER.findall(f.read())]
    beside = os.path.join(folder, spelled)
    if kind == '"' and os.path.exists(beside):
        return [beside]
    return [os.path.join(src, spelled)]


def allowed(rel, top, target, to):
    """True when the feature file REL (in folder TOP) may include TARGET (in folder TO)."""
    if to == PLATFORM:
        return True
    if shared(rel):
        return shared(target)
    if to == top:
        return True
    if top not in DIRECTION or to not in DIRECTION:
        return False
    if DIRECTION.index(to) > DIRECTION.index(top):
        return True
    return shared(target) or (rel, target) in EXCEPTIONS


def backward(src):
    """(file, line number, line) of every include of a feature file against the direction."""
    src = os.path.abspath(src)
    found = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            rel, top = src_entry(path, src)
            if top == PLATFORM:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    for target in landing(src, folder, *m.groups()):
                        entry = src_entry(target, src)
                        if entry and not allowed(rel, top, *entry):
                            found.append((rel, number, line.rstrip()))
                            break
    return found


def main(argv):
    if len(argv) == 3 and argv[1] == "--self-test":
        src = argv[2]
        expected = set()
        for folder, _, files in os.walk(src):
            for name in files:
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        if INCLUDE.match(line) and line.rstrip().endswith("// bad"):
                            expected.add((os.path.relpath(path, src), number))
        got = {(p, n) for p, n, _ in breaches(src) + backward(src)}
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
    against = backward(argv[1])
    for path, number, line in against:
        print(f"src/{path}:{number}: an include against the direction {' -> '.join(DIRECTION)}: {line}")
    if found or against:
        return 1
    print("src/platform includes only platform and third-party headers")
    print(f"the feature folders include only downwards: {' -> '.join(DIRECTION)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
