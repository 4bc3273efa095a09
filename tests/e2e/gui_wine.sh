#!/usr/bin/env bash
# The Windows stub's real dialogs under Wine on a private X display: the UI driver
# (tests/gui/ui_driver.cpp) starts zupsfx64.exe self-extractors, finds their dialogs by caption
# and controls by id, reads, types and clicks; every dialog state is photographed into
# out/screenshots/. Each case is a driver script; the case fails on the driver's first failing
# check. Skips (77) when Wine, Xvfb, ImageMagick, the stub or the driver is missing.
set -u
source_dir=${ZUP_SOURCE:-$(cd "$(dirname "$0")/../.." && pwd)}
build=${ZUP_BUILD:-$source_dir/out/native}
stub=${ZUP_WIN64_STUB:-$source_dir/out/win64/zupsfx64.exe}
driver=$(dirname "$stub")/zup_ui_driver.exe
pack=$build/zup-pack
for tool in wine xvfb-run import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
for file in "$stub" "$driver" "$pack"; do
  [ -f "$file" ] || { echo "SKIP: $file is not built"; exit 77; }
done

# Everything below runs on a display of its own.
if [ -z "${ZUP_GUI_DISPLAY:-}" ]; then
  ZUP_GUI_DISPLAY=1 exec timeout -k 10 600 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

export WINEDEBUG=-all
# A Wine prefix of our own, so that no other Wine user's wineserver is touched (and the
# registry values the tests write stay here).
export WINEPREFIX=$build/gui-wineprefix
shots=$source_dir/out/screenshots
mkdir -p "$shots"
rm -f "$shots"/*.png
work=$(mktemp -d /tmp/zup_gui.XXXXXX)
cleanup() {
  wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "== making the Wine prefix"
  timeout 300 wineboot -i >/dev/null 2>&1
fi
# Without a window manager Wine draws the captions and frames itself.
timeout 60 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
# Keep one wineserver for all cases.
wineserver -p 60 >/dev/null 2>&1

failures=0
passed=0

# run_case NAME: runs the driver script on standard input; screenshots requested by it are cut
# from the screen at the window's rectangle.
run_case() {
  local name=$1 script=$work/$1.drv status
  { echo "shotdir $shots"; cat; } > "$script"
  echo "== $name"
  timeout -k 5 150 wine "$driver" "$script" 2>&1 | while IFS= read -r line; do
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

# check WHAT CONDITION...: a check of files after a case.
check() {
  local what=$1
  shift
  if ! "$@"; then
    echo "FAILED: $what"
    failures=$((failures + 1))
  fi
}
holds() { [ -f "$1" ] && [ "$(stat -c %s "$1")" -lt 1000 ] && [ "$(cat "$1")" = "$2" ]; }

# ---- no script: the introduction, Install, the files are there, exit 0
make_sfx plain -m1 --sfx "$stub" "$work/plain/setup.exe" "$payload"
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

echo "== $passed passed, $failures failed"
[ "$failures" -eq 0 ]
