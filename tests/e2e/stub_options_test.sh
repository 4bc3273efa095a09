#!/usr/bin/env bash
# The Linux stub's own options: --help, --list, --check, --target DIR, --accept, --noexec, each
# recognised only at the front of the command line; what follows the first other word is the
# tail that reaches the Setup program unchanged, options included.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
stub=$(linux_stub)
new_work
cd "$work"
# A sandbox for what the script touches (saved paths, shortcuts, the temporary folder).
sandbox "$work"
mkdir -p in/docs
seq 1 2000 >in/numbers.txt
printf 'guide\n' >in/docs/guide.txt
# The Setup program records its arguments in the destination.
printf 'printf "%%s\\n" "$@" >setup-args.txt\n' >in/run.sh
cat >script.txt <<'SCRIPT'
Title=Options test
License=License
{
Do you accept?
}
Setup=sh run.sh first
SCRIPT
make_sfx --comment script.txt --sfx "$stub" setup in/
run() {  # run DIR ARGS...: ./setup in DIR with no input; output in DIR.log, exit code in $status
  local dir=$1; shift
  mkdir -p "$dir"
  (cd "$dir" && "$work/setup" "$@" </dev/null >"$work/$dir.log" 2>&1)
  status=$?
}

run help --help
check "[ $status -eq 0 ] && grep -q -- '--target DIR' help.log && grep -q 'Exit codes' help.log" "--help: exit $status: $(cat help.log)"
check "[ -z \"\$(ls help)\" ]" "--help wrote files"

run list --list
check "[ $status -eq 0 ] && grep -q 'docs.guide.txt' list.log && grep -q '3 files' list.log && grep -q 'Setup=sh run.sh' list.log" "--list: exit $status: $(cat list.log)"
check "[ -z \"\$(ls list)\" ]" "--list wrote files"

run check --check
check "[ $status -eq 0 ] && grep -q 'All OK: ' check.log && grep -q 'Testing numbers.txt' check.log" "--check: exit $status: $(cat check.log)"
check "[ -z \"\$(ls check)\" ]" "--check wrote files"
cp setup damaged
size=$(stat -c %s damaged)
printf '\377' | dd of=damaged bs=1 seek=$((size - 300)) conv=notrunc 2>/dev/null
mkdir check2 && (cd check2 && ../damaged --check </dev/null >../check2.log 2>&1); status=$?
check "[ $status -eq 3 ] && grep -q 'CRC failed' check2.log && [ -z \"\$(ls check2)\" ]" "--check on damaged data: exit $status: $(cat check2.log)"

# Without --accept the license question gets no answer: cancelled, nothing installed.
run declined2 --target t
check "[ $status -eq 255 ] && [ ! -e declined2/t/numbers.txt ]" "the license without --accept: exit $status: $(cat declined2.log)"

# --target with --accept: installed there without a question; Setup runs there with the tail.
run target --accept --target "$work/target/sub dir" extra "a b"
check "[ $status -eq 0 ] && diff -r in 'target/sub dir' -x setup-args.txt" "--target: exit $status: $(cat target.log)"
check "[ -z \"\$(ls target | grep -v '^sub dir$')\" ]" "--target also wrote into the current folder"
check "[ \"\$(cat 'target/sub dir/setup-args.txt' | tr '\n' ' ')\" = 'first extra a b ' ]" "the tail after --target: $(cat 'target/sub dir/setup-args.txt')"

# --noexec: installed, no Setup program.
run noexec --accept --noexec --target "$work/noexec/d" -s
check "[ $status -eq 0 ] && [ -f noexec/d/numbers.txt ] && [ ! -e noexec/d/setup-args.txt ]" "--noexec: exit $status: $(cat noexec.log)"

# After the first other word the options are the tail: they reach Setup unchanged and do
# nothing to the run (--noexec does not stop the program, --target does not move it). The -s
# read in front reaches Setup too, before the tail.
run tail --accept -s word --noexec --target elsewhere --list -q
check "[ $status -eq 0 ] && [ -f tail/numbers.txt ] && [ ! -e tail/elsewhere ]" "options in the tail were taken: exit $status: $(cat tail.log)"
check "[ \"\$(cat tail/setup-args.txt | tr '\n' ' ')\" = 'first -s word --noexec --target elsewhere --list -q ' ]" "the tail reached Setup as: $(cat tail/setup-args.txt 2>/dev/null)"

# In front, the options count in any order, -s and -q among them; "--" ends them.
run front --accept -s --noexec --target "$work/front/d"
check "[ $status -eq 0 ] && [ -f front/d/numbers.txt ] && [ ! -e front/d/setup-args.txt ]" "options after -s were not taken: exit $status: $(cat front.log)"
run dashdash --accept -s -- --noexec
check "[ $status -eq 0 ] && [ \"\$(cat dashdash/setup-args.txt | tr '\n' ' ')\" = 'first -s --noexec ' ]" "after --: exit $status: $(cat dashdash/setup-args.txt 2>/dev/null)"
run unknown --acept -s
check "[ $status -eq 7 ] && grep -q 'unknown option --acept' unknown.log && grep -q '^Usage:' unknown.log && [ -z \"\$(ls unknown)\" ]" "an unknown option: exit $status: $(cat unknown.log)"

run missing --target
check "[ $status -eq 2 ] && grep -q 'needs a folder' missing.log" "--target without a folder: exit $status"
finish
