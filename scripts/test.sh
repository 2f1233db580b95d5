#!/usr/bin/env bash
# The whole CI run: installs what is missing, then
#   1. checks the formatting of every C/C++ source (scripts/check_format.sh);
#   2. builds with AddressSanitizer and UndefinedBehaviorSanitizer and assertions on (preset
#      "asan", a Debug build: the owner-thread asserts are live) and runs every test there;
#   3. builds the release configuration (preset "ci", NDEBUG) and runs every test again, since
#      the optimiser and NDEBUG change what the code does;
#   4. fuzzes the readers of outside input for a bounded time (scripts/fuzz.sh).
# Every build has warnings as errors. A failed format check does not hide the test results:
# the run goes on and fails at the end. VELM_CI_RELEASE=0 skips step 3 (e.g. on a slow machine).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
bash scripts/setup.sh

format_status=0
bash scripts/check_format.sh || format_status=1

cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

if [ "${VELM_CI_RELEASE:-1}" != 0 ]; then
  cmake --preset ci >/dev/null
  cmake --build --preset ci -j "$jobs"
  ctest --preset ci -j "$jobs"
fi

# The portable libraries compile for Windows too (mingw-w64; linking comes later).
bash scripts/mingw_core.sh

bash scripts/fuzz.sh

if [ "$format_status" -ne 0 ]; then
  echo "test: the format check failed (see above)"
  exit 1
fi
