#!/usr/bin/env bash
# Checks every translation unit of the program, the tests, the benchmarks and the manual tools
# with clang and the project's warnings as errors: clang -fsyntax-only on each, after ninja has
# run the code generators they need (moc, uic, rcc); nothing is compiled to an object or
# linked (VANTREL_SYNTAX_ONLY). Any clang warning or error fails the check, and every file that
# has one is named.
# Build folder: ${VANTREL_CLANG_BUILD:-<repo>/build-clang-check}; VANTREL_JOBS limits the jobs.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${VANTREL_CLANG_BUILD:-$repo/build-clang-check}"
CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DVANTREL_WERROR=ON -DVANTREL_SYNTAX_ONLY=ON "$@" >/dev/null
units=$(ninja -C "$build" -t targets all | grep -c '\.o: CXX_COMPILER' || true)
[ "$units" -gt 0 ] || { echo "clang check: no translation units found in $build" >&2; exit 1; }
log="$build/clang-check.log"
status=0
# With -fsyntax-only no object is written, so each run checks every unit again.
ninja -C "$build" -k 0 -j "${VANTREL_JOBS:-$(nproc)}" 2>&1 | tee "$log" || status=$?
# -Werror turns the project's warnings into errors; any warning left (one no flag covers) fails too.
warnings=$(grep -c 'warning:' "$log" || true)
errors=$(grep -c 'error:' "$log" || true)
if [ "$status" -ne 0 ] || [ "$warnings" -ne 0 ] || [ "$errors" -ne 0 ]; then
  echo "clang check FAILED: $errors errors, $warnings warnings in $units translation units (see $log)" >&2
  exit 1
fi
echo "clang check: $units translation units, no warning, no error"
