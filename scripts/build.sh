#!/usr/bin/env bash
# Builds the programs into build/ (installing what is missing first).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DTROVASK_WERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
