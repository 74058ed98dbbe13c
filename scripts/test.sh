#!/usr/bin/env bash
# Runs every test: the normal build with warnings as errors, then the whole
# suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
#
# CTest counts a skipped test as passed. After each run the skipped tests are
# listed with their reasons; with TROVASK_NO_SKIP set (CI sets it), any skip
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"

# ctest in the build directory $1, with the environment given after it.
run_tests() {
  local dir="$1"
  shift
  env "$@" ctest --test-dir "$dir" --output-on-failure -j"$jobs" --output-junit "$PWD/$dir/tests.junit.xml"
  if ! python3 scripts/skipped_tests.py "$dir/tests.junit.xml" && [ -n "${TROVASK_NO_SKIP:-}" ]; then
    echo "tests skipped in $dir: a skip fails the run here (TROVASK_NO_SKIP)"
    exit 1
  fi
}

cmake -S . -B build -DTROVASK_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
run_tests build

cmake -S . -B build-asan -DTROVASK_WERROR=ON -DTROVASK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs"
run_tests build-asan ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
