#!/usr/bin/env bash
# The Windows stubs' real dialogs under Wine on a private X display: the UI driver
# (tests/gui/ui_driver.cpp) starts self-extractors made with the stub ZUP_GUI_STUB (default the
# 64-bit zupsfx64.exe; the 32-bit zupsfx.exe is the product), finds their dialogs by caption and
# controls by id, reads, types and clicks; every dialog state is photographed into
# out/screenshots/win32/ or out/screenshots/win64/. Skips (77) when Wine, Xvfb, ImageMagick, the
# stub or the driver is missing, or when this machine cannot run the stub's kind.
#
# The cases are the files of tests/gui/cases/, run in the order of their names. Each one makes
# its self-extractors, runs one or more dialogs (`dialog NAME` with the driver script on standard
# input; a dialog fails on the driver's first failing check) and checks the files afterwards
# (`expect WHAT COMMAND...`).
#
# ZUP_GUI_ONLY=REGEX runs the matching dialogs only. The 64-bit stub runs the smoke cases alone
# when the 32-bit one runs here (every case with ZUP_FULL=1), and every case where it cannot.
set -u
. "$(dirname "$0")/lib.sh"
win64=${ZUP_WIN64_STUB:-$zup_source/out/win64/zupsfx64.exe}
stub=${ZUP_GUI_STUB:-$win64}
# The driver and the recorder are 64-bit programs; they drive a 32-bit stub's windows alike.
driver=$(dirname "$win64")/zup_ui_driver.exe
recorder=$(dirname "$win64")/zup_ui_record.exe
need_tools xvfb-run import
need_files "$stub" "$driver" "$recorder" "$zup_build/zup-pack"
need_wine "$stub"
if [ "$(pe_kind "$stub")" = win32 ]; then
  bits=win32
else
  bits=win64
  win32=${ZUP_WIN32_STUB:-}
  if [ -z "${ZUP_GUI_ONLY:-}" ] && [ -z "${ZUP_FULL:-}" ] && [ -n "$win32" ] && [ -f "$win32" ] &&
     bash "$runner" --can-run "$win32" >/dev/null; then
    # The 32-bit stub takes every case (e2e.gui_wine32): here the smoke cases.
    export ZUP_GUI_ONLY='^(no-script|damaged-file|password-typed|replace-each-button|license-accept|translated)$'
  fi
fi
on_display ZUP_GUI_DISPLAY 840 "$@"

screenshots_in "$zup_source/out/screenshots/$bits"
new_work zup_gui
wine_prefix gui-wineprefix
echo "== $(basename "$stub") ($bits)${ZUP_GUI_ONLY:+, cases $ZUP_GUI_ONLY}"
wine_draws_frames
keep_wine_server

# ---- what the cases are given

# The caption of the start dialog and of most others.
caption="Kolvex self-extracting archive"
failures=0
passed=0
failed_names=
case_ran=1

# dialog NAME: runs the driver script on standard input (left out when NAME does not match
# ZUP_GUI_ONLY; the expectations that follow are then left out too).
dialog() {
  local name=$1 script=$work/$1.drv
  case_ran=1
  if [ -n "${ZUP_GUI_ONLY:-}" ] && ! [[ $name =~ $ZUP_GUI_ONLY ]]; then
    cat > /dev/null
    case_ran=0
    return 0
  fi
  { echo "shotdir $shots"; cat; } > "$script"
  echo "== $name ($SECONDS s)"
  if run_driver 150 "$script"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name (driver status $?)"
    failed_names+=" $name"
    failures=$((failures + 1))
  fi
}

# expect WHAT COMMAND...: a check of files after a dialog (none after a dialog left out).
expect() {
  local what=$1
  shift
  [ "$case_ran" = 1 ] || return 0
  if ! "$@"; then
    echo "FAILED: $what"
    failed_names+=" [$what]"
    failures=$((failures + 1))
  fi
}
# holds FILE TEXT: FILE is small and holds exactly TEXT.
holds() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -lt 1000 ] && [ "$(cat "$1")" = "$2" ]; }

# sfx NAME [zup-pack options...] FILES...: the self-extractor $work/NAME/setup.exe on the stub.
sfx() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  make_sfx --sfx "$stub" "$@"
}
# script_sfx NAME SCRIPT [zup-pack options...] FILES...: with SCRIPT (CRLF lines) as the comment.
script_sfx() {
  local name=$1 script=$2
  shift 2
  mkdir -p "$work/$name"
  printf '%s' "$script" | sed 's/$/\r/' > "$work/$name/script.txt"
  sfx "$name" --comment "$work/$name/script.txt" "$work/$name/setup.exe" "$@"
}
# damaged_sfx NAME [zup-pack options...]: $work/NAME/setup.exe with good.txt and bad.txt stored,
# bad.txt damaged (its CRC check fails); the inputs in $work/NAME/in.
damaged_sfx() {
  local name=$1
  shift
  mkdir -p "$work/$name/in"
  printf 'good file' > "$work/$name/in/good.txt"
  printf 'BROKEN-BYTES-%s' $(seq 1 200) > "$work/$name/in/bad.txt"
  sfx "$name" -m0 "$@" "$work/$name/setup.exe" "$work/$name/in/good.txt" "$work/$name/in/bad.txt"
  python3 "$zup_source/tests/gui/damage.py" "$work/$name/setup.exe" BROKEN-BYTES-100
}

# The payload most cases install.
payload=$work/payload
mkdir -p "$payload/docs"
printf 'Read me first.\r\n' > "$payload/readme.txt"
printf 'Notes\r\n' > "$payload/docs/notes.txt"
head -c 300000 /dev/urandom > "$payload/data.bin"
# The program that Setup and Presetup start records its command line and current folder.
mkdir -p "$work/tools"
cp "$recorder" "$work/tools/rec.exe"
rec=$(winpath "$work/tools/rec.exe")

for case_file in "$zup_source"/tests/gui/cases/*.sh; do
  . "$case_file"
done

echo "== $passed passed, $failures failed"
[ -z "$failed_names" ] || echo "== failed:$failed_names"
[ "$failures" -eq 0 ]
