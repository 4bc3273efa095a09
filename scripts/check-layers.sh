#!/usr/bin/env bash
# Checks every '#include "folder/..."' in the project's code against the layer table
# (cmake/layers.txt): a layer includes its own folder and those the table names, nothing else.
# Every top-level folder that holds code must have a row. Prints each wrong include with its place.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
table=$root/cmake/layers.txt
cd "$root"
code_folders=$(find . \( -path ./out -o -path './.?*' \) -prune -o -path './*/*' \
                 \( -name '*.cpp' -o -name '*.h' \) -print | cut -d/ -f2 | sort -u)
{
  grep -vE '^[[:space:]]*(#|$)' "$table" | sed 's/^/row /'
  for folder in $code_folders; do echo "folder $folder"; done
  # file:line:text of each quoted include with a folder in it
  grep -rnE --include='*.cpp' --include='*.h' '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' \
    $code_folders | sed 's/^/include /' || true
} | awk '
  $1 == "row" {
    allowed[$2] = " " $2 " "
    for (i = 3; i <= NF; ++i) allowed[$2] = allowed[$2] $i " "
    next
  }
  $1 == "folder" {
    if (!($2 in allowed)) { print "layers: the folder " $2 "/ has no row in cmake/layers.txt"; bad = 1 }
    next
  }
  $1 == "include" {
    line = substr($0, 9)
    split(line, place, ":")
    layer = place[1]; sub(/\/.*/, "", layer)
    target = line; sub(/^[^"]*"/, "", target); sub(/\/.*/, "", target)
    if (!(layer in allowed)) next
    if (allowed[layer] ~ / \* /) next
    if (index(allowed[layer], " " target " ") == 0) {
      print place[1] ":" place[2] ": " layer "/ may not include " target "/ (it may include:" allowed[layer] ")"
      bad = 1
    }
  }
  END { exit bad }
'
