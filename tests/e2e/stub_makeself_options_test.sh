#!/usr/bin/env bash
# The Linux stub's options for makeself users: --info describes the installer without
# installing, --keep keeps a TempMode folder, --quiet is -q (also for the programs), --confirm
# asks before the Setup program runs (and a No leaves the files installed, the program not run).
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
stub=$(linux_stub)
new_work
cd "$work"
sandbox "$work" "$work/tmp"
mkdir -p in
seq 1 500 >in/numbers.txt
# The Setup program records its arguments and where it ran.
printf 'printf "%%s\\n" "$PWD" "$@" >"%s/setup-ran.txt"\n' "$work" >in/run.sh
cat >script.txt <<'SCRIPT'
Title=Options test
Path=Demo
Overwrite=1
Shortcut=P,numbers.txt,Demo,,Numbers
Uninstall=Options Demo,2.1
Setup=sh run.sh first
SCRIPT
make_sfx --comment script.txt --sfx "$stub" setup in/
printf 'TempMode\nSetup=sh run.sh temp\n' >temp.txt
make_sfx --comment temp.txt --sfx "$stub" temp-setup in/

# --info: the title, the sizes and the commands in words; nothing written.
./setup --info >info.log 2>&1
status=$?
for line in 'Title: Options test' 'Contents: 2 files, ' 'folder): Demo' 'kept, 0: asked about): 1' \
            'icon): P,numbers.txt,Demo,,Numbers' 'Leaves an uninstaller: Options Demo,2.1' 'Runs after installing: sh run.sh first'; do
  check "grep -qF '$line' info.log" "--info lacks '$line': $(cat info.log)"
done
check "[ $status -eq 0 ] && [ ! -e home/programs ] && [ ! -e setup-ran.txt ]" "--info installed something or ended with $status"

# --confirm: No keeps the program from running; Yes runs it.
printf 'n\n' | ./setup -s --confirm >confirm-no.log 2>&1
status=$?
check "[ -f home/programs/Demo/numbers.txt ] && [ ! -e setup-ran.txt ]" "--confirm with No: exit $status: $(cat confirm-no.log)"
check "grep -q 'Run the setup program now?' confirm-no.log" "--confirm did not ask: $(cat confirm-no.log)"
printf 'y\n' | ./setup -s --confirm >confirm-yes.log 2>&1
check "[ -f setup-ran.txt ] && [ \"\$(sed -n 2p setup-ran.txt)\" = first ]" "--confirm with Yes did not run Setup: $(cat confirm-yes.log)"
rm -f setup-ran.txt

# --quiet is -q: no question, and the program sees -q.
./setup --quiet tail-word </dev/null >quiet.log 2>&1
status=$?
check "[ $status -eq 0 ] && [ \"\$(sed -n '2,\$p' setup-ran.txt | tr '\n' ' ')\" = 'first -q tail-word ' ]" \
  "--quiet: exit $status, the program saw: $(cat setup-ran.txt 2>&1) $(cat quiet.log)"
rm -f setup-ran.txt

# --keep: the TempMode folder stays, named in the output; without it, it goes.
./temp-setup -s --keep </dev/null >keep.log 2>&1
kept=$(sed -n 1p setup-ran.txt 2>/dev/null)
check "[ -n '$kept' ] && [ -f '$kept/numbers.txt' ] && grep -qF 'Kept the temporary folder' keep.log" "--keep: $(cat keep.log) [$kept]"
rm -f setup-ran.txt
./temp-setup -s </dev/null >nokeep.log 2>&1
gone=$(sed -n 1p setup-ran.txt 2>/dev/null)
check "[ -n '$gone' ] && [ ! -e '$gone' ]" "without --keep the TempMode folder stays: $gone"

./setup --infos >bad.log 2>&1
status=$?
check "[ $status -eq 7 ]" "a misspelt option: exit $status, not 7"
finish
