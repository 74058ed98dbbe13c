#!/usr/bin/env bash
# Builds the example collection afresh under build/example and shows what the
# scanner makes of it: the report of a check, then the plan of a repair.
# TROVASK and EXAMPLE_DIR name another scanner and another directory (the
# test suite runs it so).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
trovask="${TROVASK:-$top/build/trovask}"
work="${EXAMPLE_DIR:-$top/build/example}"
rm -rf "$work"
python3 "$top/example/make_example.py" "$work"
cd "$work"
echo "== trovask -r -p < gamelist.dat (check and report)"
"$trovask" -r -p < gamelist.dat
echo
echo "== trovask -R -n < gamelist.dat (what a repair would do)"
"$trovask" -R -n < gamelist.dat
