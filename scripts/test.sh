#!/usr/bin/env bash
# Runs every test: the normal build with warnings as errors, then a build of
# the programs alone without the test tools, then the whole suite once more
# under AddressSanitizer and UndefinedBehaviorSanitizer, then the game list
# reader's tests under ThreadSanitizer (the reader starts threads; nothing
# else does).
#
# CTest counts a skipped test as passed. After each run the skipped tests are
# listed with their reasons; with TROVASK_NO_SKIP set (CI sets it), any skip
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"

# ctest in the build directory $1, with the further arguments given.
run_tests() {
  local dir="$1"
  shift
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --output-junit "$PWD/$dir/tests.junit.xml" "$@"
  if ! python3 scripts/skipped_tests.py "$dir/tests.junit.xml" && [ -n "${TROVASK_NO_SKIP:-}" ]; then
    echo "tests skipped in $dir: a skip fails the run here (TROVASK_NO_SKIP)"
    exit 1
  fi
}

cmake -S . -B build -DTROVASK_WERROR=ON -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$jobs"
run_tests build

# The programs alone build on a machine without GoogleTest and Python: both
# are hidden from CMake, so that a find of either fails the configure.
cmake -S . -B build-programs -DTROVASK_WERROR=ON -DBUILD_TESTING=OFF --no-warn-unused-cli \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON >/dev/null
cmake --build build-programs -j"$jobs" --target trovask kelvour
build-programs/trovask -V >/dev/null
build-programs/kelvour -V >/dev/null

cmake -S . -B build-asan -DTROVASK_WERROR=ON -DBUILD_TESTING=ON -DTROVASK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build-asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 run_tests build-asan

# The sliced and serial comparisons and the programs' runs on a list in a
# file against the same list through a pipe.
cmake -S . -B build-tsan -DTROVASK_WERROR=ON -DBUILD_TESTING=ON -DTROVASK_TSAN=ON >/dev/null
cmake --build build-tsan -j"$jobs" --target unit_tests trovask kelvour
TSAN_OPTIONS=halt_on_error=1 run_tests build-tsan -R '^(GamexmlSlicesTest\.|e2e\.test_kelvour$|e2e\.test_scan_cli$)'
