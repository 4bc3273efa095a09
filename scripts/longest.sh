#!/usr/bin/env bash
# The largest source files and the longest functions of the product code (not tests, fuzz
# harnesses or benchmarks), for reviews of where the code has grown.
#   scripts/longest.sh [COUNT]   (COUNT of each, 10 by default; needs Universal Ctags)
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-10}
command -v ctags >/dev/null || { echo "ctags (Universal Ctags) is needed" >&2; exit 2; }
folders=(base platform crypt codec support archive html extract script shell pack tools)
files=$(find "${folders[@]}" -name '*.cpp' -o -name '*.h' | sort)
echo "== the $count largest files (lines)"
# shellcheck disable=SC2086
wc -l $files | grep -v ' total$' | sort -rn | head -n "$count"
echo "== the $count longest functions (lines, file:line, name)"
# shellcheck disable=SC2086
ctags --fields=+ne --kinds-c++=f --language-force=C++ -o - $files |
  awk -F'\t' '{
    line = 0; end = 0; scope = ""
    for (i = 4; i <= NF; i++) {
      if ($i ~ /^line:/) line = substr($i, 6)
      else if ($i ~ /^end:/) end = substr($i, 5)
      else if ($i ~ /^(class|struct|namespace):/) { scope = $i; sub(/^[a-z]+:/, "", scope); gsub(/__anon[0-9a-f]+(::)?/, "", scope); sub(/::$/, "", scope) }
    }
    if (end > 0) printf "%6d  %s:%d  %s%s\n", end - line + 1, $2, line, (scope != "" ? scope "::" : ""), $1
  }' | sort -rn | head -n "$count"
