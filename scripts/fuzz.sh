#!/usr/bin/env bash
# Builds the libFuzzer targets (velm_add_fuzzer in cmake/VelmTargets.cmake) with clang, preset
# "fuzz", and runs each for a bounded time, starting from its seed corpus in a scratch copy.
# Exits non-zero when a target finds a crash, a leak, undefined behaviour or a broken promise;
# the input that did it is kept in build-fuzz/findings/.
# The inputs are the same in every run (fixed seed, fixed number of runs), so a finding is
# reproducible and a run that passed once passes again on the same code; the time limit only
# guards against a slow machine.
#   scripts/fuzz.sh [SECONDS_PER_TARGET]      (default: $VELM_FUZZ_SECONDS, else 60)
#   VELM_FUZZ_RUNS=N                           inputs per target (default 20000)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-${VELM_FUZZ_SECONDS:-60}}
runs=${VELM_FUZZ_RUNS:-20000}
jobs=${VELM_FUZZ_JOBS:-2}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"

findings=build-fuzz/findings
mkdir -p "$findings"
status=0
for args_file in build-fuzz/fuzz/*.args; do
  [ -e "$args_file" ] || continue
  name=$(basename "$args_file" .args)
  # NAME.args (velm_add_fuzzer): the seed folders and files, then the options ("-...").
  corpus=$(mktemp -d)
  options=()
  while IFS= read -r line; do
    if [[ "$line" == -* ]]; then
      options+=("$line")
    elif [ -d "$line" ]; then
      cp -r "$line"/. "$corpus"/
    else
      cp "$line" "$corpus"/
    fi
  done <"$args_file"
  echo "fuzz: $name for at most ${seconds}s"
  if ! "build-fuzz/fuzz/$name" "${options[@]}" -seed=1 -runs="$runs" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$findings/$name-" "$corpus" >"build-fuzz/$name.log" 2>&1; then
    tail -40 "build-fuzz/$name.log"
    echo "fuzz: $name FOUND A FAULT (input in $findings/)"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" || true
  fi
  rm -rf "$corpus"
done
exit $status
