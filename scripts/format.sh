#!/usr/bin/env bash
# Formats the C++ sources of src/, tools/ and tests/ with clang-format and the
# committed .clang-format (`make format`); with --check it changes nothing,
# names every file that is not formatted and fails (`make format-check`, part
# of `make test`). Generated tables, whose first line says "do not edit", stay
# as their generators write them.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

check=0
case "${1:-}" in
  --check) check=1 ;;
  "") ;;
  *) echo "usage: scripts/format.sh [--check]" >&2; exit 2 ;;
esac

command -v clang-format >/dev/null 2>&1 ||
  { echo "format: clang-format is not installed (scripts/bootstrap.sh installs it)" >&2; exit 1; }

clang-format --dump-config >/dev/null ||
  { echo "format: clang-format cannot read .clang-format" >&2; exit 1; }

files=()
while IFS= read -r -d '' f; do
  head -n 1 "$f" | grep -qi 'do not edit' && continue
  files+=("$f")
done < <(find src tools tests -name node_modules -prune -o -type f \
           \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.cc' \) -print0 | sort -z)
(( ${#files[@]} )) || { echo "format: no C++ files in src/, tools/ or tests/" >&2; exit 1; }

if (( ! check )); then
  printf '%s\0' "${files[@]}" | xargs -0 clang-format -i
  exit 0
fi

unformatted=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || unformatted+=("$f")
done
if (( ${#unformatted[@]} )); then
  echo "format: ${#unformatted[@]} of ${#files[@]} C++ files are not formatted as .clang-format says (make format fixes them):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "format: all ${#files[@]} C++ files are formatted"
