#!/usr/bin/env python3
"""The style generator writes only when asked to: --help, a mistyped option or a stray word
print and leave the styles folder as it is.

usage: generator_options.py MAKE_STYLES_PY
The generator is run from a copy in an empty styles folder of its own, so that whatever it
writes shows there and the kept sheets are never touched.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# (arguments, exit code wanted): none of them may write anything.
CASES = [
    (["--help"], 0),
    (["-h"], 0),
    (["--chek"], 2),
    (["--check", "--frce"], 2),
    (["check"], 2),
]


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    failed = 0
    for args, wanted in CASES:
        with tempfile.TemporaryDirectory() as tmp:
            tools = os.path.join(tmp, "styles", "tools")
            os.makedirs(tools)
            shutil.copy(argv[1], tools)
            run = subprocess.run([sys.executable, os.path.join(tools, os.path.basename(argv[1]))] + args,
                                 capture_output=True, text=True)
            written = sorted(n for n in os.listdir(os.path.join(tmp, "styles")) if n != "tools")
            if run.returncode != wanted or written:
                failed += 1
                print(f"{' '.join(args)}: exit {run.returncode} (wanted {wanted}), wrote {len(written)} entries")
    if failed:
        return 1
    print(f"all {len(CASES)} option cases left the styles folder alone")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
