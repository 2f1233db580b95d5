#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset ci >/dev/null
cmake --build --preset ci -j "$(nproc)"
ctest --preset ci -j "$(nproc)"
bash scripts/mingw_core.sh
# The parsers of outside input, fuzzed for a bounded time with libFuzzer.
bash scripts/fuzz.sh
