#!/usr/bin/env bash
# zup-pack's selection and reproducibility from the command line: --exclude, --exclude-from,
# @LISTFILE and --files-from - pick the stored names; the same tree packs to the same bytes twice,
# also after every file's time was touched when SOURCE_DATE_EPOCH is set, and with
# --normalize-modes whatever the permission bits; the self-extractor of such an archive still
# installs the files.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
stub=${ZUP_LINUX_STUB:-}
if [ -z "$stub" ] || [ ! -f "$stub" ]; then echo "SKIP: no Linux stub (scripts/build-all.sh)"; exit 77; fi
new_work
pack() { "$build/zup-pack" -q "$@"; }
# The stored names of an archive, sorted, one a line ('/' between components).
names() {
  "$build/zup" l "$1" | awk '/^ *Size +Packed/ { on = 1; col = index($0, "Name"); next } on && / files$/ { on = 0 } on && !/<folder>/ { print substr($0, col) }' |
    tr '\\' / | LC_ALL=C sort
}

mkdir -p "$work/tree/src/deep" "$work/tree/build/obj" "$work/tree/docs"
for f in src/main.c src/main.o src/deep/util.c src/deep/util.o build/obj/a.o build/log.txt docs/readme.txt docs/notes.tmp \
         'docs/with space.txt'; do
  printf 'content of %s\n' "$f" >"$work/tree/$f"
done
cd "$work" || exit 1

# Excludes: a table of option lists and the stored names they leave.
while IFS='|' read -r what options expected; do
  rm -f sel.zup
  # shellcheck disable=SC2086
  eval "pack $options sel.zup tree/" 2>"$work/err.log"
  got=$(names sel.zup | tr '\n' ' ')
  check "[ '$got' = '$expected' ]" "$what: stored [$got], expected [$expected] $(cat "$work/err.log")"
done <<'CASES'
*.o at any depth|--exclude '*.o'|build/log.txt docs/notes.tmp docs/readme.txt docs/with space.txt src/deep/util.c src/main.c 
a folder and a top pattern|--exclude build/ --exclude 'docs/*.tmp'|docs/readme.txt docs/with space.txt src/deep/util.c src/deep/util.o src/main.c src/main.o 
** across folders|--exclude='src/**/*.o' --exclude build|docs/notes.tmp docs/readme.txt docs/with space.txt src/deep/util.c src/main.c 
CASES
printf '# built files\n*.o\r\n\nbuild/\n*.tmp\n' >excludes.txt
pack --exclude-from excludes.txt sel.zup tree/ 2>err.log
check "[ \"\$(names sel.zup | tr '\n' ' ')\" = 'docs/readme.txt docs/with space.txt src/deep/util.c src/main.c ' ]" \
  "--exclude-from: $(names sel.zup | tr '\n' ' ') $(cat err.log)"

# Inputs from lists: @LISTFILE and --files-from - (a name with a space is one line).
printf 'tree/docs/readme.txt\ntree/docs/with space.txt\n' >list.txt
pack sel.zup @list.txt 2>err.log
check "[ \"\$(names sel.zup | tr '\n' ' ')\" = 'readme.txt with space.txt ' ]" "@list.txt: $(names sel.zup | tr '\n' ' ') $(cat err.log)"
printf 'tree/src\n' | pack --files-from - --exclude '*.c' sel.zup 2>err.log
check "[ \"\$(names sel.zup | tr '\n' ' ')\" = 'src/deep/util.o src/main.o ' ]" "--files-from -: $(names sel.zup | tr '\n' ' ') $(cat err.log)"
pack sel.zup @missing.txt 2>err.log
status=$?
check "[ $status -eq 6 ] && grep -q missing.txt err.log" "@missing.txt: exit $status, $(cat err.log)"
pack --mtime=yesterday sel.zup tree 2>err.log
status=$?
check "[ $status -eq 2 ] && grep -q yesterday err.log" "--mtime=yesterday: exit $status, $(cat err.log)"
SOURCE_DATE_EPOCH=soon pack sel.zup tree 2>err.log
status=$?
check "[ $status -eq 2 ] && grep -q SOURCE_DATE_EPOCH err.log" "SOURCE_DATE_EPOCH=soon: exit $status, $(cat err.log)"

# Reproducible: the same bytes twice; again after touching every file with SOURCE_DATE_EPOCH set
# to a time before the touch; with --mtime and --normalize-modes after the modes changed.
export TZ=UTC
epoch=$(( $(date +%s) - 86400 ))
for level in -m0 -m3 -m5; do
  SOURCE_DATE_EPOCH=$epoch pack $level --sfx="$stub" one "tree/"
  SOURCE_DATE_EPOCH=$epoch pack $level --sfx="$stub" two "tree/"
  check "cmp -s one two" "$level: two runs over one tree differ"
  find tree -exec touch {} +
  SOURCE_DATE_EPOCH=$epoch pack $level --sfx="$stub" three "tree/"
  check "cmp -s one three" "$level: touching the files changed the archive despite SOURCE_DATE_EPOCH"
  pack $level --sfx="$stub" four "tree/"
  check "! cmp -s one four" "$level: without SOURCE_DATE_EPOCH the touched times should show"
done
# Salts are drawn when encrypting, and only then: the same password gives other bytes each time.
pack --mtime='2024-01-02 03:04:06' -p secret enc1 tree/
pack --mtime='2024-01-02 03:04:06' -p secret enc2 tree/
check "! cmp -s enc1 enc2" "two enciphered archives are the same: their salts are not random"
pack --mtime='2024-01-02 03:04:06' --normalize-modes five tree/
chmod 600 tree/docs/readme.txt
chmod 600 tree/src/main.c && chmod 700 tree/docs
touch tree/src/main.c
pack --mtime='2024-01-02 03:04:06' --normalize-modes six tree/
check "cmp -s five six" "--mtime with --normalize-modes: changed modes and times changed the archive"
"$build/zup" l six >list.log
check "grep -q '2024-01-02 03:04' list.log" "zup l does not show the --mtime time: $(head -5 list.log)"

# A reproducible self-extractor still installs, with the execute bit of a program.
printf '#!/bin/sh\necho ran\n' >tree/src/run.sh
chmod 700 tree/src/run.sh
SOURCE_DATE_EPOCH=$epoch pack --normalize-modes --exclude build --sfx="$stub" setup tree/
mkdir dest
(cd dest && ../setup -s </dev/null >../run.log 2>&1)
status=$?
check "[ $status -eq 0 ]" "setup -s ended with $status: $(cat run.log)"
check "[ \"\$(stat -c %a dest/src/run.sh)\" = 755 ] && [ \"\$(stat -c %a dest/docs/readme.txt)\" = 644 ]" \
  "modes after --normalize-modes: $(stat -c '%n %a' dest/src/run.sh dest/docs/readme.txt 2>&1)"
check "[ ! -e dest/build ] && cmp -s dest/src/main.c tree/src/main.c" "the installed tree is not the selected one"
finish
