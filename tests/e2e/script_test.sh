#!/usr/bin/env bash
# The setup script end to end through the real Linux stub, and through both Windows stubs with -q
# under Wine for the cases that make sense on Windows. Each case packs a folder with a script in its comment,
# runs the self-extractor from a destination folder in a sandbox of its own (HOME, the XDG
# folders, TMPDIR and ZUPSFX_PROGRAM_FILES) and checks files, output and exit code.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
stub=$(linux_stub)
new_work
root=$work
CR=$'\r\n'

# A fresh sandbox in $case: src/ (packed, holds f.txt) and dest/ (the current folder of the run).
new_case() {
  name=$1 check_label=$1
  case=$root/$1
  mkdir -p "$case"/{src,dest,home,config,data,desktop,tmp,pf}
  export HOME=$case/home XDG_CONFIG_HOME=$case/config XDG_DATA_HOME=$case/data XDG_DESKTOP_DIR=$case/desktop \
    TMPDIR=$case/tmp ZUPSFX_PROGRAM_FILES=$case/pf
  echo installed > "$case/src/f.txt"
  input=""
}
# case_sfx SCRIPT [STUB NAME]: packs src/ with the script as $case/NAME (default setup).
case_sfx() {
  printf '%s' "$1" > "$case/script.txt"
  exe=$case/${3:-setup}
  make_sfx --comment "$case/script.txt" --sfx "${2:-$stub}" "$exe" "$case/src/"
}
# run ARGS...: the self-extractor from dest/ with $input on standard input; $out and $status.
run() {
  out=$(cd "$case/dest" && printf '%s' "$input" | "$exe" "$@" 2>&1)
  status=$?
}
# The same under Wine; the output through a file (a pipe would stay open as long as the Wine
# session the run started).
run_wine() {
  (cd "$case/dest" && printf '%s' "$input" | HOME=$REAL_HOME bash "$runner" "$exe" "$@" >"$case/run.out" 2>&1)
  status=$?
  out=$(cat "$case/run.out")
}
# A failed check shows the run's exit code and the start of its output.
on_fail() {
  echo "    (exit $status)"
  printf '%s\n' "$out" | sed 's/^/    /' | head -20
}
# Waits up to 10 s for a file that a program started by the run writes after the stub exited.
wait_for() {
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}
marker_program() {
  # $1: the file; writes the current folder, its arguments one per line and $sfxname to $2.
  printf '#!/bin/sh\n{ pwd; for a in "$@"; do echo "$a"; done; echo "$sfxname"; ls; } > "%s.part"\nmv "%s.part" "%s"\n' \
    "$2" "$2" "$2" > "$1"
  chmod 755 "$1"
}
REAL_HOME=$HOME

# Path in every form: under the program files folder, under the current folder, absolute,
# quoted, from the environment.
for form in pf rel abs quoted env; do
  new_case "path-$form"
  case $form in
    pf) value=App want=$case/pf/App ;;
    rel) value=./sub/rel want=$case/dest/sub/rel ;;
    abs) value=$case/abs want=$case/abs ;;
    quoted) value="\"$case/with space\"" want="$case/with space" ;;
    env) value=%HOME%/viaenv want=$case/home/viaenv ;;
  esac
  case_sfx "Path=$value$CR"
  run -s
  check '[ $status = 0 ] && [ "$(cat "$want/f.txt" 2>/dev/null)" = installed ]' "Path=$value did not install into $want"
  check '[ -z "$(ls "$case/dest" | grep -v sub)" ]' "files left in the current folder"
done

# SavePath twice: the folder chosen in the first run is the default of the second.
new_case savepath
case_sfx "SavePath${CR}Path=App$CR"
input="$case/chosen"$'\n'
run
check '[ $status = 0 ] && [ -f "$case/chosen/f.txt" ]' "first run did not install into the folder typed"
check 'grep -qx "${case//\//%2F}%2Fpf%2FApp=$case/chosen" "$case/config/zupsfx/saved-paths"' "the choice was not stored"
check '[ "$(stat -c %a "$case/config/zupsfx/saved-paths")" = 600 ]' "the store is not private"
rm -rf "$case/chosen"
input=$'\n'
run
check '[ $status = 0 ] && [ -f "$case/chosen/f.txt" ]' "second run did not install into the saved folder"
check '[[ "$out" == *"Destination folder [$case/chosen]"* ]]' "second run did not offer the saved folder"

# Overwrite: 1 replaces, 2 keeps, without a question.
for mode in 1 2; do
  new_case "overwrite-$mode"
  echo more > "$case/src/g.txt"
  case_sfx "Overwrite=$mode$CR"
  echo old > "$case/dest/f.txt"
  run -s
  want=$([ $mode = 1 ] && echo installed || echo old)
  check '[ $status = 0 ] && [ "$(cat "$case/dest/f.txt")" = $want ]' "Overwrite=$mode left $(cat "$case/dest/f.txt")"
done

# Delete before extraction: matches in the destination go (a link is removed, not followed),
# the archive's own match is there afterwards, subfolders are not searched.
new_case delete
echo new > "$case/src/new.tmp"
case_sfx "Delete=*.tmp$CR"
mkdir -p "$case/dest/sub" "$case/outside"
echo x > "$case/dest/old.tmp"; echo x > "$case/dest/sub/c.tmp"; echo x > "$case/outside/keep.txt"
ln -s "$case/outside" "$case/dest/link.tmp"
run -s
check '[ $status = 0 ] && [ ! -e "$case/dest/old.tmp" ] && [ ! -L "$case/dest/link.tmp" ]' "matches not deleted"
check '[ -f "$case/dest/new.tmp" ] && [ -f "$case/dest/sub/c.tmp" ] && [ -f "$case/outside/keep.txt" ]' \
  "Delete removed too much"

# Presetup is waited for, and runs before extraction.
new_case presetup
marker_program "$case/pre.sh" "$case/home/marker-pre"
sed -i '2i sleep 1' "$case/pre.sh"
case_sfx "Presetup=$case/pre.sh$CR"
run -s
check '[ $status = 0 ] && [ -f "$case/home/marker-pre" ]' "Presetup was not waited for"
check '! grep -q f.txt "$case/home/marker-pre"' "Presetup ran after extraction"

# Setup gets the script's arguments, then the command-line tail; sfxname is the stub's path.
new_case setup
marker_program "$case/src/run.sh" "$case/home/marker-setup"
case_sfx "Setup=run.sh \"a b\"$CR"
run -s extra
check '[ $status = 0 ] && wait_for "$case/home/marker-setup"' "Setup did not run"
check '[ "$(head -5 "$case/home/marker-setup")" = "$case/dest"$'"'"'\na b\n-s\nextra\n'"'"'"$exe" ]' \
  "Setup saw $(head -5 "$case/home/marker-setup" 2>/dev/null | tr '\n' '|')"

# Setup does not run after an error line (a folder stands where a file goes) or a cancel.
new_case setup-after-error
marker_program "$case/src/run.sh" "$case/home/marker-setup"
case_sfx "Overwrite=1${CR}Setup=run.sh$CR"
mkdir -p "$case/dest/f.txt/x"
run -s
sleep 1
check '[ $status != 0 ] && [ ! -e "$case/home/marker-setup" ]' "Setup ran after an error"
new_case setup-after-cancel
marker_program "$case/src/run.sh" "$case/home/marker-setup"
case_sfx "License${CR}{${CR}Terms${CR}}${CR}Setup=run.sh$CR"
input=$'no\n'
run
sleep 1
check '[ $status = 255 ] && [ ! -e "$case/home/marker-setup" ] && [ -z "$(ls "$case/dest")" ]' \
  "Setup ran, or files came, after the license was declined"

# TempMode: a fresh private folder of a random name (a planted link is never used, its target
# untouched), Setup waited for inside it, and the folder gone afterwards.
new_case tempmode
marker_program "$case/src/run.sh" "$case/home/marker-setup"
mkdir "$case/victim"; echo keep > "$case/victim/keep.txt"
ln -s "$case/victim" "$case/tmp/ZupSFX0"
case_sfx "TempMode${CR}Setup=run.sh$CR"
run -s
check '[ $status = 0 ] && [ -f "$case/home/marker-setup" ]' "Setup was not waited for in TempMode"
check '[[ "$(head -1 "$case/home/marker-setup")" == "$case/tmp/ZupSFX"???????? ]] && grep -qx f.txt "$case/home/marker-setup"' \
  "Setup did not run in the new folder with the files"
check '[ "$(ls -A "$case/tmp")" = ZupSFX0 ] && [ -f "$case/victim/keep.txt" ] && [ -z "$(ls "$case/dest")" ]' \
  "the TempMode folder stayed, or more went"

# TempMode question declined: nothing is made.
new_case tempmode-declined
case_sfx "TempMode=Install now?@My setup$CR"
input=$'n\n'
run
check '[ $status = 255 ] && [ -z "$(ls -A "$case/tmp")" ] && [[ "$out" == *"Install now?"* ]]' \
  "a declined TempMode question went on"

# A Shortcut in the Programs menu.
new_case shortcut
printf '#!/bin/sh\n' > "$case/src/app.sh"; chmod 755 "$case/src/app.sh"
case_sfx "Shortcut=P,app.sh,Tools,Start the app,App,$CR"
run -s
desktop=$case/data/applications/Tools/App.desktop
check '[ $status = 0 ] && grep -qx "Exec=$case/dest/app.sh" "$desktop" && grep -qx "Name=App" "$desktop" &&
  grep -qx "Comment=Start the app" "$desktop" && grep -qx "Path=$case/dest" "$desktop"' "no proper App.desktop"

# License declined on standard input (an answer, or the end of input).
for answer in $'n\n' ''; do
  new_case license
  case_sfx "License=Terms${CR}{${CR}You agree.${CR}}$CR"
  input=$answer
  run
  check '[ $status = 255 ] && [ -z "$(ls "$case/dest")" ] && [[ "$out" == *"You agree."* ]]' "declined license went on"
done
new_case license-accepted
case_sfx "License=Terms${CR}{${CR}You agree.${CR}}$CR"
input=$'yes\n\n'
run
check '[ $status = 0 ] && [ -f "$case/dest/f.txt" ]' "accepted license did not install"

# Silent=1 from the script: no question, installs into the current folder.
new_case silent
case_sfx "Title=Quiet one${CR}Silent=1$CR"
run
check '[ $status = 0 ] && [ -f "$case/dest/f.txt" ] && [[ "$out" != *"Destination folder"* ]]' "Silent=1 asked"

# -q with -log=FILE: the lines go to the file too; a question gets its Cancel answer.
new_case quiet
case_sfx "Title=x$CR"
echo old > "$case/dest/f.txt"
run -q "-log=$case/home/run.log"
check '[ $status = 255 ] && grep -q "Extracting f.txt" "$case/home/run.log"' "-q did not cancel the replace question"

# Windows: the same script actions through each Windows stub with -q (no window, no question)
# under Wine.
for win_stub in "${ZUP_WIN64_STUB:-}" "${ZUP_WIN32_STUB:-}"; do
  if [ -z "$win_stub" ] || [ ! -f "$win_stub" ]; then
    echo "SKIP: a Windows stub is not built"
    continue
  fi
  bits=$(basename "$win_stub" .exe)
  if ! why=$(bash "$runner" --can-run "$win_stub"); then
    echo "$why"
    continue
  fi
  new_case "$bits-path"
  case_sfx "Path=Z:$case\\installed$CR" "$win_stub" setup.exe
  run_wine -q
  check '[ $status = 0 ] && [ -f "$case/installed/f.txt" ]' "Path under Wine"

  new_case "$bits-overwrite-delete"
  echo new > "$case/src/new.tmp"
  case_sfx "Overwrite=2${CR}Delete=*.tmp$CR" "$win_stub" setup.exe
  echo old > "$case/dest/f.txt"; echo x > "$case/dest/old.tmp"
  run_wine -q
  check '[ $status = 0 ] && [ "$(cat "$case/dest/f.txt")" = old ] && [ ! -e "$case/dest/old.tmp" ] &&
    [ -f "$case/dest/new.tmp" ]' "Overwrite=2 and Delete under Wine"

  new_case "$bits-setup"
  case_sfx "Setup=cmd.exe /c echo %sfxname%> marker.txt$CR" "$win_stub" setup.exe
  run_wine -q
  check '[ $status = 0 ] && wait_for_file "$case/dest/marker.txt" && grep -q "setup.exe" "$case/dest/marker.txt"' \
    "Setup under Wine"

  new_case "$bits-tempmode"
  case_sfx "TempMode${CR}Setup=cmd.exe /c echo %CD%> Z:${case//\//\\}\\home\\marker.txt$CR" "$win_stub" setup.exe
  run_wine -q
  check '[ $status = 0 ] && grep -q "ZupSFX" "$case/home/marker.txt"' "TempMode Setup under Wine"
  if [ -f "$case/home/marker.txt" ]; then
    folder=$(HOME=$REAL_HOME bash "$runner" winepath -u \
      "$(head -1 "$case/home/marker.txt" | tr -d '\r' | sed 's/ -q$//')" 2>/dev/null)
    check '[ -n "$folder" ] && [ ! -e "$folder" ]' "the TempMode folder $folder stayed under Wine"
  fi
done

[ $fail = 0 ] && echo "all script cases passed"
finish
