#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time on its
# seed corpus. Usage: scripts/fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DTROVASK_FUZZ=ON -DTROVASK_WERROR=ON >/dev/null
cmake --build build-fuzz -j"$(nproc)"
shopt -s nullglob
targets=(build-fuzz/fuzz/*_fuzz)
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz target was built in build-fuzz/fuzz"
  exit 1
fi
for target in "${targets[@]}"; do
  name="$(basename "$target")"
  corpus="$(mktemp -d)"
  seeds="fuzz/corpus/${name%_fuzz}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  echo "fuzzing $name for ${seconds}s"
  log="$(mktemp)"
  # A temporary directory of the target's own: it must be empty afterwards.
  scratch="$(mktemp -d)"
  if ! TMPDIR="$scratch" "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz target $name failed; the crashing input is in the current directory"
    exit 1
  fi
  tail -n 2 "$log"
  if [ -n "$(ls -A "$scratch")" ]; then
    ls -AR "$scratch"
    echo "fuzz target $name left files in its temporary directory"
    exit 1
  fi
  rm -rf "$corpus" "$log" "$scratch"
done
