#!/usr/bin/env bash
# zup-pack.exe and zup.exe (mingw x86_64, beside zupsfx64.exe in the win64 build) under Wine:
# a folder with names outside ASCII, given by a name outside ASCII, packed into a self-extractor
# with the stub that comes with the tools, installed by it with -s, and listed, tested and
# extracted by zup.exe.
set -u
. "$(dirname "$0")/lib.sh"
win64=${ZUP_WIN64_STUB:-}
tools=$(dirname "${win64:-/nonexistent/x}")
if [ -z "$win64" ] || [ ! -f "$tools/zup-pack.exe" ] || [ ! -f "$tools/zup.exe" ]; then
  echo "SKIP: the Windows tools are not built (scripts/build-all.sh)"; exit 77
fi
need_wine "$tools/zup.exe"
new_work

src="$work/データ"
mkdir -p "$src/docs" "$src/日本語" "$src/empty"
printf 'Über alles\n' >"$src/docs/Überblick.txt"
head -c 20000 /dev/urandom >"$src/日本語/ファイル.bin"
seq 1 3000 >"$src/readme.txt"
printf 'Title=Démo\n' >"$work/script.txt"

mkdir "$work/pack" "$work/dest" "$work/x"
(cd "$work/pack" && wine "$tools/zup-pack.exe" -q -m3 --comment "$work/script.txt" --sfx setup.exe "$src" >"$work/pack.log" 2>&1)
status=$?
check "[ $status -eq 0 ]" "zup-pack.exe ended with $status: $(cat "$work/pack.log")"
check "cmp -s <(head -c \$(stat -c %s '$win64') '$work/pack/setup.exe') '$win64'" "setup.exe does not start with zupsfx64.exe"

(cd "$work/dest" && timeout 300 bash "$runner" "$work/pack/setup.exe" -s </dev/null >"$work/run.log" 2>&1)
status=$?
check "[ $status -eq 0 ]" "setup.exe -s ended with $status: $(cat "$work/run.log")"
check "diff -r '$src' '$work/dest/データ'" "the installed folder differs from the packed one"

listed=$(cd "$work/pack" && wine "$tools/zup.exe" l setup.exe 2>&1)
check "grep -q 'Title=D' <<<\"\$listed\" && grep -q '3 files' <<<\"\$listed\"" "zup.exe l: $listed"
tested=$(cd "$work/pack" && wine "$tools/zup.exe" t setup.exe 2>&1)
check "grep -q 'All OK' <<<\"\$tested\"" "zup.exe t: $tested"
(cd "$work/pack" && wine "$tools/zup.exe" x setup.exe ../x >"$work/x.log" 2>&1)
status=$?
check "[ $status -eq 0 ] && diff -r '$src' '$work/x/データ'" "zup.exe x ended with $status: $(cat "$work/x.log")"

# A name clash stops zup-pack.exe before it writes.
(cd "$work/pack" && wine "$tools/zup-pack.exe" -q clash.zup "$src/docs/" "$src/docs/" >"$work/clash.log" 2>&1)
status=$?
check "[ $status -eq 2 ] && grep -q 'Überblick.txt' '$work/clash.log' && [ ! -e '$work/pack/clash.zup' ]" "a clash: exit $status: $(cat "$work/clash.log")"
finish
