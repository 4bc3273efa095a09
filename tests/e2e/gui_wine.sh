#!/usr/bin/env bash
# The Windows stubs' real dialogs under Wine on a private X display: the UI driver
# (tests/gui/ui_driver.cpp) starts self-extractors made with the stub ZUP_GUI_STUB (default the
# 64-bit zupsfx64.exe; the 32-bit zupsfx.exe is the product), finds their dialogs by caption and
# controls by id, reads, types and clicks; every dialog state is photographed into
# out/screenshots/win32/ or out/screenshots/win64/. Each case is a driver script; the case fails on
# the driver's first failing check. Skips (77) when Wine, Xvfb, ImageMagick, the stub or the
# driver is missing, or when this machine cannot run the stub's kind.
#
# ZUP_GUI_ONLY=REGEX runs the matching cases only. The 64-bit stub runs the smoke cases alone
# when the 32-bit one runs here (every case with ZUP_FULL=1), and every case where it cannot.
set -u
source_dir=${ZUP_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${ZUP_BUILD:-$source_dir/out/native}
win64=${ZUP_WIN64_STUB:-$source_dir/out/win64/zupsfx64.exe}
stub=${ZUP_GUI_STUB:-$win64}
runner=$source_dir/tests/wine/run_wine.sh
# The driver and the recorder are 64-bit programs; they drive a 32-bit stub's windows alike.
driver=$(dirname "$win64")/zup_ui_driver.exe
recorder=$(dirname "$win64")/zup_ui_record.exe
pack=$build/zup-pack
for tool in xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
for file in "$stub" "$driver" "$recorder" "$pack"; do
  [ -f "$file" ] || { echo "SKIP: $file is not built"; exit 77; }
done
bash "$runner" --can-run "$stub" || exit 77
if [ "$(od -An -tx2 -j$(( $(od -An -tu4 -j60 -N4 "$stub") + 4 )) -N2 "$stub" | tr -d ' ')" = 014c ]; then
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

# Everything below runs on a display of its own (xvfb-run's files in a folder of our own too).
if [ -z "${ZUP_GUI_DISPLAY:-}" ]; then
  mkdir -p "$build/gui-tmp"
  TMPDIR=$build/gui-tmp ZUP_GUI_DISPLAY=1 exec timeout -k 10 840 xvfb-run -a -s "-screen 0 1024x768x24" \
    bash "$0" "$@"
fi

export WINEDEBUG=-all
# No menu builder: on a fresh prefix it converts every new shortcut into desktop entries and
# icons in the background and slows the cases that follow.
export WINEDLLOVERRIDES=winemenubuilder.exe=d
# A Wine prefix of our own, so that no other Wine user's wineserver is touched (and the
# registry values the tests write stay here); made afresh when it was made for other loaders.
export WINEPREFIX=$build/gui-wineprefix
wine() { bash "$runner" "$@"; }
shots=$source_dir/out/screenshots/$bits
mkdir -p "$shots"
rm -f "$shots"/*.png
work=$(mktemp -d /tmp/zup_gui.XXXXXX)
cleanup() {
  bash "$runner" --server -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

echo "== $(basename "$stub") ($bits)${ZUP_GUI_ONLY:+, cases $ZUP_GUI_ONLY}"
bash "$runner" --prefix >/dev/null || { echo "FAILED: no Wine prefix"; exit 1; }
# Without a window manager Wine draws the captions and frames itself.
timeout 60 bash "$runner" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# Keep one wineserver for all cases.
bash "$runner" --server -p 60 >/dev/null 2>&1

failures=0
passed=0
failed_names=

# run_case NAME: runs the driver script on standard input; screenshots requested by it are cut
# from the screen at the window's rectangle.
run_case() {
  local name=$1 script=$work/$1.drv status
  case_ran=1
  if [ -n "${ZUP_GUI_ONLY:-}" ] && ! [[ $name =~ $ZUP_GUI_ONLY ]]; then
    cat > /dev/null
    case_ran=0
    return 0
  fi
  { echo "shotdir $shots"; cat; } > "$script"
  echo "== $name ($SECONDS s)"
  timeout -k 5 150 bash "$runner" "$driver" "$script" 2>&1 | while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in
      SHOT\ *)
        read -r _ shot x y w h <<<"$line"
        if [ "$w" -gt 0 ] && [ "$h" -gt 0 ]; then
          import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$shot.tmp.png" 2>/dev/null
        else
          import -window root "$shots/$shot.tmp.png" 2>/dev/null
        fi
        mv -f "$shots/$shot.tmp.png" "$shots/$shot.png"
        echo "   screenshot $shot.png"
        ;;
      *) echo "   $line" ;;
    esac
  done
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name (driver status $status)"
    failed_names+=" $name"
    failures=$((failures + 1))
  fi
  return 0
}

# The Windows form of a Unix path (drive Z:).
winpath() {
  local p=${1//\//\\}
  echo "Z:$p"
}

# make_sfx NAME [zup-pack options...] -- FILES...: a self-extractor $work/NAME/setup.exe.
make_sfx() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$pack" -q "$@" >/dev/null || { echo "cannot pack $name"; exit 1; }
}

# The payload every case installs.
payload=$work/payload
mkdir -p "$payload/docs"
printf 'Read me first.\r\n' > "$payload/readme.txt"
printf 'Notes\r\n' > "$payload/docs/notes.txt"
head -c 300000 /dev/urandom > "$payload/data.bin"

# check WHAT CONDITION...: a check of files after a case (none after a case left out).
case_ran=1
check() {
  local what=$1
  shift
  [ "$case_ran" = 1 ] || return 0
  if ! "$@"; then
    echo "FAILED: $what"
    failed_names+=" [$what]"
    failures=$((failures + 1))
  fi
}
holds() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -lt 1000 ] && [ "$(cat "$1")" = "$2" ]; }

# ---- no script: the introduction, Install, the files are there, exit 0
make_sfx plain -m1 --sfx "$stub" "$work/plain/setup.exe" "$payload/"
mkdir -p "$work/plain/dest"
run_case no-script <<EOF2
start $work/plain/dest $work/plain/setup.exe
window "Kolvex self-extracting archive"
contains 103 "Press Install button to start extraction."
text 101 $(winpath "$work/plain/dest")
enabled 101 1
enabled 102 1
text 1 Install
shot start-dialog-introduction
click 102
window "Browse for Folder"
shot browse-for-folder
click 2
window "Kolvex self-extracting archive"
click 1
exit 0
EOF2
for f in readme.txt docs/notes.txt data.bin; do
  check "no-script installs $f" cmp -s "$payload/$f" "$work/plain/dest/$f"
done

# ---- Cancel before Install: nothing extracted, exit 255
mkdir -p "$work/plain/cancelled"
run_case cancel-before-install <<EOF2
start $work/plain/cancelled $work/plain/setup.exe
window "Kolvex self-extracting archive"
click 2
exit 255
EOF2
check "Cancel extracts nothing" [ -z "$(ls -A "$work/plain/cancelled")" ]

# ---- a destination that cannot be created: the message box, exit 1, nothing else
run_case destination-not-accessible <<EOF2
start $work/plain/dest $work/plain/setup.exe
window "Kolvex self-extracting archive"
set 101 Q:\\nowhere\\app
click 1
window Error
msgtext Q:\\nowhere\\app
msgtext "folder is not accessible"
shot destination-not-accessible
click 1
exit 1
EOF2

# ---- a damaged file: error lines bold dark red, normal lines plain, the bar at 100, "Close"
# and the summary for damaged data, exit 3
mkdir -p "$work/damaged/in" "$work/damaged/dest"
printf 'good file' > "$work/damaged/in/good.txt"
printf 'BROKEN-BYTES-%s' $(seq 1 200) > "$work/damaged/in/bad.txt"
make_sfx damaged -m0 --sfx "$stub" "$work/damaged/setup.exe" "$work/damaged/in/good.txt" "$work/damaged/in/bad.txt"
python3 - "$work/damaged/setup.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"BROKEN-BYTES-100")
data[at] ^= 0x20
open(sys.argv[1], "wb").write(data)
PY
run_case damaged-file <<EOF2
start $work/damaged/dest $work/damaged/setup.exe
window "Kolvex self-extracting archive"
click 1
window Error
msgtext "Some installation files are corrupt."
shot damaged-summary-box
click 1
window "Kolvex self-extracting archive"
text 1 Close
enabled 1 1
shot start-dialog-errors
line 103 "Extracting good.txt" 0 auto
line 103 "CRC failed in bad.txt" 1 160,0,0
pos 104 100
click 1
exit 3
EOF2
check "the good file beside the damaged one" holds "$work/damaged/dest/good.txt" "good file"
check "no damaged file is left" [ ! -e "$work/damaged/dest/bad.txt" ]

# ---- the password: typed, and Cancel
mkdir -p "$work/secret/in" "$work/secret/dest" "$work/secret/cancelled"
printf 'top secret' > "$work/secret/in/secret.txt"
printf 'also secret' > "$work/secret/in/second.txt"
make_sfx secret -p 'Pa55 word' --sfx "$stub" "$work/secret/setup.exe" "$work/secret/in/secret.txt" "$work/secret/in/second.txt"
run_case password-typed <<EOF2
start $work/secret/dest $work/secret/setup.exe
window "Kolvex self-extracting archive"
click 1
window "Enter password"
contains 102 secret.txt
keys 101 "Pa55 word"
shot password-dialog
click 1
exit 0
EOF2
check "the password opens both files" holds "$work/secret/dest/secret.txt" "top secret"
check "the password is asked once" holds "$work/secret/dest/second.txt" "also secret"
run_case password-cancel <<EOF2
start $work/secret/cancelled $work/secret/setup.exe
window "Kolvex self-extracting archive"
click 1
window "Enter password"
click 2
window Error
msgtext "Errors encountered while performing the operation"
click 1
window "Kolvex self-extracting archive"
text 1 Close
line 103 "Wrong password for secret.txt" 1 160,0,0
click 1
exit 255
EOF2
check "Cancel in the password dialog extracts nothing" [ ! -e "$work/secret/cancelled/secret.txt" ]

# ---- the replace dialog: every button; Rename then Cancel asks again
mkdir -p "$work/replace/in"
for i in 1 2 3 4 5 6; do printf 'new %s' $i > "$work/replace/in/r$i.txt"; done
make_sfx replace -m1 --sfx "$stub" "$work/replace/setup.exe" "$work/replace/in"/r{1,2,3,4,5,6}.txt
old_files() {
  mkdir -p "$1"
  for i in 1 2 3 4 5 6; do printf 'old' > "$1/r$i.txt"; done
}
old_files "$work/replace/each"
# An existing file of 3,000,000,000 bytes (sparse) shows its full size.
truncate -s 3000000000 "$work/replace/each/r1.txt"
run_case replace-each-button <<EOF2
start $work/replace/each $work/replace/setup.exe
window "Kolvex self-extracting archive"
click 1
window "Confirm file replace"
contains 101 r1.txt
text 104 "3,000,000,000 bytes"
text 105 "5 bytes"
contains 106 "modified on"
contains 107 "modified on"
shot replace-dialog
click 108
window "Confirm file replace"
contains 101 r2.txt
text 104 "3 bytes"
click 109
window "Confirm file replace"
contains 101 r3.txt
click 110
window Rename
contains 101 r3.txt
set 102 r3-renamed.txt
shot rename-dialog
click 1
window "Confirm file replace"
contains 101 r4.txt
click 110
window Rename
click 2
window "Confirm file replace"
contains 101 r4.txt
click 112
exit 0
EOF2
check "Yes replaces" holds "$work/replace/each/r1.txt" "new 1"
check "No keeps" holds "$work/replace/each/r2.txt" "old"
check "Rename writes the new name" holds "$work/replace/each/r3-renamed.txt" "new 3"
check "Rename keeps the old file" holds "$work/replace/each/r3.txt" "old"
for i in 4 5 6; do check "No to All keeps r$i" holds "$work/replace/each/r$i.txt" "old"; done

old_files "$work/replace/all"
run_case replace-yes-to-all <<EOF2
start $work/replace/all $work/replace/setup.exe
window "Kolvex self-extracting archive"
click 1
window "Confirm file replace"
click 111
exit 0
EOF2
for i in 1 2 3 4 5 6; do check "Yes to All replaces r$i" holds "$work/replace/all/r$i.txt" "new $i"; done

old_files "$work/replace/cancel"
run_case replace-cancel <<EOF2
start $work/replace/cancel $work/replace/setup.exe
window "Kolvex self-extracting archive"
click 1
window "Confirm file replace"
click 113
window "Kolvex self-extracting archive"
text 1 Close
shot start-dialog-after-cancel
click 1
exit 255
EOF2
check "Cancel in the replace dialog keeps the file" holds "$work/replace/cancel/r1.txt" "old"

# ---- the next volume: a new path typed, one chosen with Browse, and Cancel
mkdir -p "$work/volumes/dest" "$work/volumes/moved" "$work/volumes/browsed" "$work/volumes/cancelled"
make_sfx volumes -m0 -v 200k --sfx "$stub" "$work/volumes/setup.exe" "$payload/data.bin"
mv "$work/volumes/setup.part2.zup" "$work/volumes/moved/"
run_case next-volume-typed <<EOF2
start $work/volumes/dest $work/volumes/setup.part1.exe
window "Kolvex self-extracting archive"
click 1
window "Next volume is required"
contains 101 setup.part2.zup
shot next-volume-dialog
set 101 $(winpath "$work/volumes/moved/setup.part2.zup")
click 1
exit 0
EOF2
check "the moved volume completes the file" cmp -s "$payload/data.bin" "$work/volumes/dest/data.bin"
run_case next-volume-browse <<EOF2
start $work/volumes/browsed $work/volumes/setup.part1.exe
window "Kolvex self-extracting archive"
click 1
window "Next volume is required"
click 102
window "Next volume"
shot next-volume-file-dialog
set 1148 $(winpath "$work/volumes/moved/setup.part2.zup")
click 1
window "Next volume is required"
text 101 $(winpath "$work/volumes/moved/setup.part2.zup")
click 1
exit 0
EOF2
check "the volume chosen with Browse completes the file" cmp -s "$payload/data.bin" "$work/volumes/browsed/data.bin"
run_case next-volume-cancel <<EOF2
start $work/volumes/cancelled $work/volumes/setup.part1.exe
window "Kolvex self-extracting archive"
click 1
window "Next volume is required"
click 2
window Error
click 1
window "Kolvex self-extracting archive"
text 1 Close
line 103 "The required volume is absent" 1 160,0,0
click 1
exit 3
EOF2
check "a cancelled volume leaves no partial file" [ ! -e "$work/volumes/cancelled/data.bin" ]

# ---- the setup script's cases: a script (CRLF lines) packed as the comment
# script_sfx NAME SCRIPT [zup-pack options...] -- FILES...
script_sfx() {
  local name=$1 script=$2
  shift 2
  mkdir -p "$work/$name"
  printf '%s' "$script" | sed 's/$/\r/' > "$work/$name/script.txt"
  make_sfx "$name" --comment "$work/$name/script.txt" --sfx "$stub" "$work/$name/setup.exe" "$@"
}
# The program that Setup and Presetup start records its command line and current folder.
mkdir -p "$work/tools"
cp "$recorder" "$work/tools/rec.exe"
rec=$(winpath "$work/tools/rec.exe")
wait_for_file() {
  local i
  for i in $(seq 1 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}

# Silent=1: no window ever appears, exit 0.
script_sfx silent1 "Silent=1" -m1 "$payload/readme.txt"
mkdir -p "$work/silent1/dest"
run_case silent-hidden <<EOF2
start $work/silent1/dest $work/silent1/setup.exe
hidden_exit 0
EOF2
check "Silent=1 installs" cmp -s "$payload/readme.txt" "$work/silent1/dest/readme.txt"

# Silent=1 with a damaged file: the summary, then the dialog with "Close" and the lines, exit 3.
cp "$work/damaged/setup.exe" "$work/silent1/damaged.exe"
script_sfx silent1bad "Silent=1" -m0 "$work/damaged/in/good.txt" "$work/damaged/in/bad.txt"
python3 - "$work/silent1bad/setup.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"BROKEN-BYTES-100")
data[at] ^= 0x20
open(sys.argv[1], "wb").write(data)
PY
mkdir -p "$work/silent1bad/dest"
run_case silent-damaged <<EOF2
start $work/silent1bad/dest $work/silent1bad/setup.exe
window Error
msgtext "Some installation files are corrupt."
click 1
window "Kolvex self-extracting archive"
text 1 Close
contains 103 "CRC failed in bad.txt"
shot start-dialog-silent-damaged
click 1
exit 3
EOF2

# -q: no window even after errors, the lines in the log file, exit 3.
mkdir -p "$work/silent1bad/quiet"
run_case quiet-damaged <<EOF2
start $work/silent1bad/quiet $work/damaged/setup.exe -q -log=$(winpath "$work/silent1bad/quiet.log")
hidden_exit 3
EOF2
check "-q writes the lines to the log" grep -q "CRC failed in bad.txt" "$work/silent1bad/quiet.log"

# Silent=2: the dialog shows with the destination disabled and Install starts by itself (the
# replace question holds it).
script_sfx silent2 "Silent=2" -m1 "$payload/readme.txt"
mkdir -p "$work/silent2/dest"
printf 'old' > "$work/silent2/dest/readme.txt"
run_case silent-auto-install <<EOF2
start $work/silent2/dest $work/silent2/setup.exe
window "Confirm file replace"
window "Kolvex self-extracting archive"
enabled 101 0
enabled 102 0
enabled 1 0
contains 103 "Extracting readme.txt"
shot start-dialog-installing
window "Confirm file replace"
click 108
exit 0
EOF2
check "Silent=2 installs" cmp -s "$payload/readme.txt" "$work/silent2/dest/readme.txt"

# The license: Accept, then Decline; the script's Title and Text in the start dialog.
script_sfx license "Title=Zup test setup
Text=Welcome to the <b>test</b> setup.
License=License terms
{
You may use this program.

You may not sell it.
}" -m1 "$payload/readme.txt"
mkdir -p "$work/license/accepted" "$work/license/declined"
run_case license-accept <<EOF2
start $work/license/accepted $work/license/setup.exe
window "License terms"
contains 101 "You may use this program."
contains 101 "You may not sell it."
shot license-dialog
click 1
window "Zup test setup"
contains 103 "Welcome to the test setup."
shot start-dialog-script-text
click 1
exit 0
EOF2
check "Accept installs" cmp -s "$payload/readme.txt" "$work/license/accepted/readme.txt"
run_case license-decline <<EOF2
start $work/license/declined $work/license/setup.exe
window "License terms"
click 2
exit 255
EOF2
check "Decline installs nothing" [ ! -e "$work/license/declined/readme.txt" ]

# TempMode: Yes installs into a fresh temporary folder, runs Setup there (waited for) and removes
# the folder; No ends the run.
script_sfx tempmode "TempMode=Install the test tools now?,Zup test setup
Setup=$rec record $(winpath "$work/tempmode/setup.txt")" -m1 "$payload/readme.txt"
run_case tempmode-yes <<EOF2
start $work/tempmode $work/tempmode/setup.exe
window "Zup test setup"
msgtext "Install the test tools now?"
shot tempmode-question
click 6
exit 0
EOF2
check "TempMode runs Setup in the temporary folder" grep -q 'current folder: .*\\ZupSFX[0-9A-Za-z]\{8\}' "$work/tempmode/setup.txt"
temp_folder=$(sed -n 's/^current folder: C:.//p' "$work/tempmode/setup.txt" 2>/dev/null | tr -d '\r')
temp_folder=${temp_folder//\\//}
check "TempMode removes its folder" [ -n "$temp_folder" -a ! -e "$WINEPREFIX/drive_c/$temp_folder" ]
rm -f "$work/tempmode/setup.txt"
run_case tempmode-no <<EOF2
start $work/tempmode $work/tempmode/setup.exe
window "Zup test setup"
click 7
exit 255
EOF2
check "No runs no Setup" [ ! -e "$work/tempmode/setup.txt" ]

# ProgramFilesDir and SavePath: the first run shows the program files folder and installs
# elsewhere; the second shows that folder first, with both in the list.
script_sfx savepath "Path=Zup Test\\App
SavePath" -m1 "$payload/readme.txt"
mkdir -p "$work/savepath/chosen"
# What an earlier run of these tests saved in this Wine prefix goes first.
timeout 60 bash "$runner" reg delete 'HKCU\Software\Kolvex SFX' /f >/dev/null 2>&1
run_case savepath-first <<EOF2
start $work/savepath $work/savepath/setup.exe
window "Kolvex self-extracting archive"
text 101 "C:\\Program Files\\Zup Test\\App"
count 101 1
set 101 $(winpath "$work/savepath/chosen")
click 1
exit 0
EOF2
check "the chosen folder gets the files" cmp -s "$payload/readme.txt" "$work/savepath/chosen/readme.txt"
run_case savepath-second <<EOF2
start $work/savepath $work/savepath/setup.exe
window "Kolvex self-extracting archive"
text 101 $(winpath "$work/savepath/chosen")
count 101 2
item 101 0 "C:\\Program Files\\Zup Test\\App"
item 101 1 $(winpath "$work/savepath/chosen")
shot start-dialog-saved-path
click 2
exit 255
EOF2

# Presetup and Setup start the recording program with the command-line tail, in the
# destination; a Shortcut is read back through IShellLink.
cp "$driver" "$work/tools/tool.exe"
script_sfx actions "Presetup=$rec record $(winpath "$work/actions/presetup.txt")
Setup=$rec record $(winpath "$work/actions/setup.txt")
Shortcut=P,tool.exe /q,Zup Test,Run the tool,Tool," -m1 "$payload/readme.txt" "$work/tools/tool.exe"
mkdir -p "$work/actions/dest"
run_case setup-presetup-shortcut <<EOF2
start $work/actions/dest $work/actions/setup.exe /x tail-arg
window "Kolvex self-extracting archive"
click 1
exit 0
EOF2
check "Presetup ran with the tail" grep -q 'command line: .*record .*presetup.txt /x tail-arg' "$work/actions/presetup.txt"
check "Presetup ran in the destination" grep -qi "current folder: $(winpath "$work/actions/dest" | sed 's/\\/\\\\/g')" "$work/actions/presetup.txt"
check "Setup ran" wait_for_file "$work/actions/setup.txt"
check "Setup ran with the tail" grep -q 'command line: .*record .*setup.txt /x tail-arg' "$work/actions/setup.txt"
link=$(find "$WINEPREFIX/drive_c/users" -path '*Programs/Zup Test/Tool.lnk' 2>/dev/null | head -n 1)
if [ -n "$link" ]; then
  run_case shortcut-read-back <<EOF2
lnk "$link" $work/actions/dest/tool.exe /q "Run the tool" $work/actions/dest
EOF2
  rm -f "$link"
elif [ "$case_ran" = 1 ]; then
  echo "FAILED: no Tool.lnk in the Programs folder"
  failures=$((failures + 1))
fi

# Shortcuts in the other places: D (desktop), S (Start menu, in a subfolder) and T (startup),
# each read back through IShellLink.
script_sfx places "Shortcut=D,tool.exe /d,,On the desktop,Desk tool,
Shortcut=S,tool.exe /s,Zup Test,In the Start menu,Start tool,
Shortcut=T,tool.exe /t,,At startup,Boot tool," -m1 "$work/tools/tool.exe"
mkdir -p "$work/places/dest"
run_case shortcuts-desktop-start-startup <<EOF2
start $work/places/dest $work/places/setup.exe
window "Kolvex self-extracting archive"
click 1
exit 0
EOF2
if [ "$case_ran" = 1 ]; then
  for spec in "Desk tool|/d|On the desktop|Desktop/Desk tool.lnk" \
              "Start tool|/s|In the Start menu|Start Menu/Zup Test/Start tool.lnk" \
              "Boot tool|/t|At startup|StartUp/Boot tool.lnk"; do
    IFS='|' read -r name arg description where <<<"$spec"
    link=$(find -L "$WINEPREFIX/drive_c/users" -path "*/$where" 2>/dev/null | head -n 1)
    if [ -z "$link" ]; then
      echo "FAILED: no $where"
      failures=$((failures + 1))
      failed_names+=" [$name]"
      continue
    fi
    run_case "shortcut-${arg#/}-read-back" <<EOF2
lnk "$link" $work/places/dest/tool.exe $arg "$description" $work/places/dest
EOF2
    rm -f "$link"
  done
fi

# The replace dialog's sizes: a new empty file over a file (0 bytes shown), a file over a folder
# (no size for the folder), an empty file over a folder (no size at all), and a folder entry over
# a file (asked with 0 bytes; Yes makes way for the folder).
mkdir -p "$work/sizes/in/sub" "$work/sizes/dest/f5" "$work/sizes/dest/f0"
: > "$work/sizes/in/r0.txt"
printf 'five!' > "$work/sizes/in/f5"
: > "$work/sizes/in/f0"
printf 'old' > "$work/sizes/dest/r0.txt"
printf 'a file' > "$work/sizes/dest/sub"
make_sfx sizes -m1 --sfx "$stub" "$work/sizes/setup.exe" "$work/sizes/in/"
run_case replace-sizes <<EOF2
start $work/sizes/dest $work/sizes/setup.exe
window "Kolvex self-extracting archive"
click 1
window "Confirm file replace"
contains 101 f0
text 104 ""
text 105 ""
shot replace-empty-over-folder
click 109
window "Confirm file replace"
contains 101 f5
text 104 ""
text 105 "5 bytes"
shot replace-file-over-folder
click 109
window "Confirm file replace"
contains 101 r0.txt
text 104 "3 bytes"
text 105 "0 bytes"
click 108
window "Confirm file replace"
contains 101 sub
text 104 "6 bytes"
text 105 "0 bytes"
shot replace-folder-over-file
click 108
exit 0
EOF2
check "an empty file replaces a file" [ -f "$work/sizes/dest/r0.txt" -a ! -s "$work/sizes/dest/r0.txt" ]
check "No keeps the folders" [ -d "$work/sizes/dest/f5" -a -d "$work/sizes/dest/f0" ]
check "Yes makes way for a folder entry" [ -d "$work/sizes/dest/sub" ]

# Cancel while files are being extracted (many small files keep it busy for seconds): with no
# error shown the dialog closes at once, the run ends with 255 and no file is left half-written.
mkdir -p "$work/busy/in" "$work/busy/quiet"
for i in $(seq -w 1 1500); do printf 'file %s of the busy set\r\n' "$i" > "$work/busy/in/f$i.txt"; done
make_sfx busy -m1 --sfx "$stub" "$work/busy/setup.exe" "$work/busy/in/"
# whole_or_absent DIR: every extracted file of the busy set holds its full text.
whole_or_absent() {
  local f n=0
  for f in "$1"/f*.txt; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    [ "$(cat "$f")" = "file $(basename "$f" .txt | tr -d f) of the busy set"$'\r' ] || return 1
  done
  echo "   $n of 1500 files extracted before the stop"
  [ "$n" -lt 1500 ]
}
run_case cancel-while-extracting <<EOF2
start $work/busy/quiet $work/busy/setup.exe
window "Kolvex self-extracting archive"
click 1
sleep 1500
click 2
exit 255
EOF2
check "Cancel stops the extraction, no file half-written" whole_or_absent "$work/busy/quiet"

# ---- a translated self-extractor: captions, control texts and messages from the table (the
# example table in the Windows code page)
german=$work/german.txt
iconv -f UTF-8 -t CP1252 "$source_dir/examples/lang/german.txt" > "$german"
mkdir -p "$work/german/in" "$work/german/dest"
printf 'good file' > "$work/german/in/good.txt"
printf 'BROKEN-BYTES-%s' $(seq 1 200) > "$work/german/in/bad.txt"
make_sfx german -m0 --sfx "$stub" --lang "$german" "$work/german/setup.exe" "$work/german/in/good.txt" "$work/german/in/bad.txt"
python3 - "$work/german/setup.exe" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"BROKEN-BYTES-100")
data[at] ^= 0x20
open(sys.argv[1], "wb").write(data)
PY
run_case translated <<EOF2
start $work/german/dest $work/german/setup.exe
window "Kolvex selbstentpackendes Archiv"
text 1 Installieren
text 2 Abbrechen
text 102 Durch&suchen...
contains 103 "Klicken Sie auf Installieren, um das Entpacken zu starten."
shot translated-start-dialog
click 1
window Fehler
msgtext "Einige Installationsdateien sind"
shot translated-summary-box
click 1
window "Kolvex selbstentpackendes Archiv"
line 103 "Entpacke good.txt" 0 auto
line 103 "CRC-Fehler in bad.txt" 1 160,0,0
shot translated-start-dialog-errors
click 1
exit 3
EOF2

# ---- a scale entry of 150*100 widens the start dialog by half and keeps its height
printf '%s\r\n3478d231="150*100"\r\n' '***messages***' > "$work/scaled.txt"
make_sfx scaled -m1 --sfx "$stub" --lang "$work/scaled.txt" "$work/scaled/setup.exe" "$payload/readme.txt"
mkdir -p "$work/scaled/dest"
run_case scaled <<EOF2
start $work/scaled/dest $work/scaled/setup.exe
window "Kolvex self-extracting archive"
shot start-dialog-150x100
click 2
exit 255
EOF2
plain_size=$(identify -format '%w %h' "$shots/start-dialog-introduction.png" 2>/dev/null)
scaled_size=$(identify -format '%w %h' "$shots/start-dialog-150x100.png" 2>/dev/null)
echo "   start dialog ${plain_size/ /x}, scaled ${scaled_size/ /x}"
read -r plain_w plain_h <<<"$plain_size"
read -r scaled_w scaled_h <<<"$scaled_size"
[ "${plain_w:-0}" -gt 0 ] || plain_w=1
check "150*100 widens the start dialog by half" [ "$((scaled_w * 100 / plain_w))" -ge 140 ] && [ "$((scaled_w * 100 / plain_w))" -le 150 ]
# (the layout rounds the border up by a pixel)
check "150*100 keeps the start dialog's height" [ "$((scaled_h - plain_h))" -ge 0 ] && [ "$((scaled_h - plain_h))" -le 1 ]

# ---- the RTL entry mirrors the dialogs: the side picture moves to the right
printf '%s\r\n50a17ae8="RTL"\r\n' '***messages***' > "$work/rtl.txt"
make_sfx rtl -m1 --sfx "$stub" --lang "$work/rtl.txt" "$work/rtl/setup.exe" "$payload/readme.txt"
mkdir -p "$work/rtl/dest"
run_case right-to-left <<EOF2
start $work/rtl/dest $work/rtl/setup.exe
window "Kolvex self-extracting archive"
shot start-dialog-rtl
click 2
exit 255
EOF2
# The picture's dark blue at the left edge in the plain dialog, at the right edge mirrored.
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.b)] %[fx:int(255*p{$2,$3}.r)]" info: 2>/dev/null; }
read -r plain_w _ <<<"$plain_size"
left_plain=$(pixel "$shots/start-dialog-introduction.png" 30 100)
left_rtl=$(pixel "$shots/start-dialog-rtl.png" 30 100)
right_rtl=$(pixel "$shots/start-dialog-rtl.png" $((plain_w - 31)) 100)
echo "   picture pixel: plain left $left_plain, mirrored left $left_rtl, mirrored right $right_rtl"
check "the mirrored dialog has the picture on the right" [ "$right_rtl" = "$left_plain" ] && [ "$left_rtl" != "$left_plain" ]

# ---- HTML Text and License: in the browser where Wine has an engine, else as plain text in
# the control; either way at once
mkdir -p "$work/html/dest"
printf 'Title=HTML demo\r\nLicense=License terms\r\n{\r\n<p>You <b>must</b> accept these terms &amp; conditions.</p>\r\n<p>Second   paragraph.</p>\r\n}\r\nText\r\n{\r\n<h1>Welcome</h1>\r\n<p>This installs <b>Demo</b>.</p>\r\n}\r\n' > "$work/html/script.txt"
make_sfx html -m1 --comment "$work/html/script.txt" --sfx "$stub" "$work/html/setup.exe" "$payload/readme.txt"
# Wine renders HTML only with its Gecko engine installed (in the prefix or system-wide).
if compgen -G "$WINEPREFIX/drive_c/windows/*/gecko/*/wine_gecko*" >/dev/null || compgen -G "/usr/share/wine/gecko/*" >/dev/null; then
  license_check="visible 101 0"
  text_check="visible 103 0"
else
  license_check='contains 101 "You must accept these terms conditions."'
  text_check='contains 103 "Welcome This installs Demo."'
fi
started=$(date +%s)
run_case html-text-and-license <<EOF2
start $work/html/dest $work/html/setup.exe
window "License terms"
$license_check
shot license-dialog-html
click 1
window "HTML demo"
$text_check
shot start-dialog-html
click 2
exit 255
EOF2
took=$(( $(date +%s) - started ))
echo "   the HTML case took $took s (a browser wait of its own would take 10 s per text)"

# ---- uninstall.exe asks: No keeps everything (255); Yes removes, says so and drops its entry
# (that it deletes itself after it has ended is checked by e2e.uninstall_wine_test)
mkdir -p "$work/uninst/dest"
printf 'Uninstall=GUI Demo,1.0\r\n' > "$work/uninst/script.txt"
make_sfx uninst -m1 --comment "$work/uninst/script.txt" --sfx "$stub" "$work/uninst/setup.exe" "$payload/readme.txt"
run_case uninstall-asks <<EOF2
start $work/uninst/dest $work/uninst/setup.exe -s
exit 0
start $work/uninst/dest $work/uninst/dest/uninstall.exe
window "Uninstall GUI Demo"
msgtext "Remove GUI Demo 1.0 from"
shot uninstall-question
click 7
exit 255
start $work/uninst/dest $work/uninst/dest/uninstall.exe
window "Uninstall GUI Demo"
click 6
window "Uninstall GUI Demo"
msgtext "GUI Demo 1.0 was removed."
shot uninstall-done
click 1
exit 0
EOF2
check "uninstall-asks removes the installed file" test ! -e "$work/uninst/dest/readme.txt"
# Under HKLM or HKCU, as the installation ran elevated or not (HKLM in the stub's own view).
uninstall_entry_gone() {
  ! timeout 60 bash "$runner" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZupSFX GUI Demo' >/dev/null 2>&1 &&
    ! timeout 60 bash "$runner" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZupSFX GUI Demo' "/reg:${bits#win}" >/dev/null 2>&1
}
check "uninstall-asks removes its Add or Remove Programs entry" uninstall_entry_gone

echo "== $passed passed, $failures failed"
[ -z "$failed_names" ] || echo "== failed:$failed_names"
[ "$failures" -eq 0 ]
