#!/usr/bin/env bash
# Checks that every C and C++ source of the repository is formatted as .clang-format says.
# Lists each file that is not and exits non-zero when there is one; changes nothing.
# To fix: clang-format -i FILE...   (the same tool and version, from scripts/setup.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp')
if [ "${#files[@]}" -eq 0 ]; then
  exit 0
fi
failing=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue  # deleted in the work tree but still in the index
  if ! clang-format --dry-run -Werror --style=file "$file" >/dev/null 2>&1; then
    failing+=("$file")
  fi
done
if [ "${#failing[@]}" -ne 0 ]; then
  printf 'format: not as .clang-format says: %s\n' "${failing[@]}"
  echo "format: ${#failing[@]} of ${#files[@]} files need clang-format -i"
  exit 1
fi
echo "format: ${#files[@]} files as .clang-format says"
