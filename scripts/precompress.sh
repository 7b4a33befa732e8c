#!/usr/bin/env bash
# Usage: precompress.sh DIR EXT...
#
# Gives every file under DIR whose name ends in .EXT (one of the EXTs) a
# brotli (.br, quality 11) and a gzip (.gz, level 9, no name or time stamp)
# sibling, so the server can send the smallest form a browser accepts without
# compressing per request. Siblings are rewritten only when older than their
# file, and a sibling whose file is gone is removed, so the folder never offers
# a stale compressed copy.
set -euo pipefail

if (($# < 2)); then
  echo "precompress.sh: usage: precompress.sh DIR EXT..." >&2
  exit 2
fi
dir="$1"
shift
[[ -d "$dir" ]] || { echo "precompress.sh: $dir is not a folder" >&2; exit 2; }
for tool in brotli gzip; do
  command -v "$tool" >/dev/null || { echo "precompress.sh: $tool is not installed (run scripts/bootstrap.sh)" >&2; exit 1; }
done

find_args=()
for ext in "$@"; do
  ((${#find_args[@]})) && find_args+=(-o)
  find_args+=(-name "*.$ext")
done

# Stale siblings first: a .br/.gz whose original no longer exists.
while IFS= read -r -d '' packed; do
  [[ -e "${packed%.*}" ]] || rm -f -- "$packed"
done < <(find "$dir" -type f \( -name '*.br' -o -name '*.gz' \) -print0)

while IFS= read -r -d '' file; do
  if [[ ! -f "$file.br" || "$file" -nt "$file.br" ]]; then
    # Through stdout: brotli would copy the file's (truncated) time stamp onto
    # its output, which then always looks older than the file.
    brotli -q 11 -c -- "$file" >"$file.br.tmp"
    mv -f -- "$file.br.tmp" "$file.br"
  fi
  if [[ ! -f "$file.gz" || "$file" -nt "$file.gz" ]]; then
    gzip -9 -n -c -- "$file" >"$file.gz.tmp"
    mv -f -- "$file.gz.tmp" "$file.gz"
  fi
done < <(find "$dir" -type f \( "${find_args[@]}" \) -print0)
