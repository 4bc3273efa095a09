#!/usr/bin/env bash
# uninstall.exe's windows under Wine on a private X display, driven by the UI driver
# (tests/gui/ui_driver.cpp) as a person would: the question, the progress window (each entry of
# the record counted, its closing line), the result shown over it; that the program and the
# folder the installation made are gone after it has ended, also when the driver started it; and
# that -s shows no window at all. Screenshots go to out/screenshots/uninstall/ (uninstall32/ for
# the 32-bit stub). ZUP_UNINSTALL_STUB picks the stub (default the 64-bit one; the driver is
# always the 64-bit program). Skips (77) when Wine, Xvfb, ImageMagick, the stub or the driver is
# missing, or when this machine cannot run the stub's kind.
set -u
. "$(dirname "$0")/lib.sh"
win64=${ZUP_WIN64_STUB:-$zup_source/out/win64/zupsfx64.exe}
stub=${ZUP_UNINSTALL_STUB:-$win64}
driver=$(dirname "$win64")/zup_ui_driver.exe
pack=$zup_build/zup-pack
need_tools xvfb-run import
need_files "$stub" "$driver" "$pack"
need_wine "$stub"
# The registry view the stub writes HKLM in (a 32-bit program's is Wow6432Node).
if [ "$(pe_kind "$stub")" = win32 ]; then
  view=/reg:32
else
  view=/reg:64
fi
on_display ZUP_UNINSTALL_DISPLAY 600 "$@"

screenshots_in "$zup_source/out/screenshots/uninstall$([ "$stub" = "$win64" ] || echo 32)"
new_work zup_uninstall_gui
# A prefix of its own: the entries these cases write and remove stay out of the other suites'.
wine_prefix uninstall-gui-wineprefix${ZUP_UNINSTALL_STUB:+32}
wine_draws_frames
keep_wine_server

failures=0
fail() { echo "FAILED: $1"; failures=$((failures + 1)); }

# run_case NAME: the driver script on standard input.
run_case() {
  { echo "shotdir $shots"; cat; } >"$work/$1.drv"
  echo "== $1"
  run_driver 150 "$work/$1.drv" || fail "$1 (driver status $?)"
}

# gone_after_exit NAME PATH...: each path disappears within a minute of the program's end (a
# command shell deletes them once the uninstaller has ended).
gone_after_exit() {
  local name=$1 path
  shift
  for _ in $(seq 120); do
    for path in "$@"; do [ -e "$path" ] && break; done
    [ -e "$path" ] || return 0
    sleep 0.5
  done
  fail "$name: still there after the uninstaller ended: $*"
}

payload=$work/payload
mkdir -p "$payload/docs/deep"
printf 'Read me first.\r\n' >"$payload/readme.txt"
printf 'a\r\n' >"$payload/docs/a.txt"
printf 'b\r\n' >"$payload/docs/deep/b.txt"
printf 'Uninstall=Progress Demo,1.0\r\nPath=.\\Demo\r\n' >"$work/script.txt"
"$pack" -q -m1 --comment "$work/script.txt" --sfx "$stub" "$work/setup.exe" "$payload/" || { echo "FAILED: packing"; exit 1; }
# install NAME: the installer run silently in $work/NAME; the destination is $work/NAME/Demo.
install() {
  rm -rf "${work:?}/$1"
  mkdir -p "$work/$1"
  (cd "$work/$1" && timeout 300 bash "$runner" "$work/setup.exe" -s >"$work/$1.install.log" 2>&1) ||
    fail "$1: the installation: $(cat "$work/$1.install.log")"
}

# The record lists 5 entries (3 files, 2 folders). Everything goes: the bar reaches its end, the
# closing line counts them, the result is shown over the window, and after the end the
# uninstaller and the folder the installation made are gone.
install all
dest=$work/all/Demo
run_case uninstall-progress <<EOF2
start $dest $dest/uninstall.exe
window "Uninstall Progress Demo"
msgtext "Remove Progress Demo 1.0 from"
shot uninstall-question
click 6
window "Uninstall Progress Demo"
msgtext "Progress Demo 1.0 was removed."
window "Removing Progress Demo 1.0"
pos 101 5
contains 100 "Done: 5 entries removed"
shot uninstall-progress-done
window "Uninstall Progress Demo"
click 1
exit 0
EOF2
gone_after_exit uninstall-progress "$dest/uninstall.exe" "$dest"
for hive in HKLM HKCU; do
  ! timeout 60 bash "$runner" reg query "$hive\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZupSFX Progress Demo" "$view" >/dev/null 2>&1 ||
    fail "uninstall-progress: the Add or Remove Programs entry stays under $hive"
done

# A file of the user's keeps the folder docs: the result lists it, the closing line counts it.
install kept
dest=$work/kept/Demo
printf 'mine\r\n' >"$dest/docs/mine.txt"
run_case uninstall-keeps <<EOF2
start $dest $dest/uninstall.exe
window "Uninstall Progress Demo"
click 6
window "Uninstall Progress Demo"
msgtext "Progress Demo 1.0 was removed, except what changed since the installation or holds other files:"
msgtext docs\\
shot uninstall-result-kept
window "Removing Progress Demo 1.0"
pos 101 5
contains 100 "Done: 4 entries removed, 1 kept"
window "Uninstall Progress Demo"
click 1
exit 1
EOF2
[ -f "$dest/docs/mine.txt" ] || fail "uninstall-keeps: the user's file is gone"
gone_after_exit uninstall-keeps "$dest/uninstall.exe"
[ ! -e "$dest/readme.txt" ] && [ ! -e "$dest/docs/deep" ] || fail "uninstall-keeps: installed entries stay: $(find "$dest")"

# Many entries: the window is on the screen while they go (the screenshot shows it as the
# driver found it, usually part of the way), and at the end the bar counts them all.
mkdir -p "$work/many-payload/files"
for i in $(seq 1500); do printf 'file %s\r\n' "$i" >"$work/many-payload/files/f$i.txt"; done
printf 'Uninstall=Many Demo,2.0\r\nPath=.\\Many\r\n' >"$work/many-script.txt"
"$pack" -q -m1 --comment "$work/many-script.txt" --sfx "$stub" "$work/many.exe" "$work/many-payload/" || fail "packing many"
mkdir -p "$work/many"
(cd "$work/many" && timeout 300 bash "$runner" "$work/many.exe" -s >"$work/many.install.log" 2>&1) ||
  fail "many: the installation: $(cat "$work/many.install.log")"
dest=$work/many/Many
run_case uninstall-many <<EOF2
start $dest $dest/uninstall.exe
window "Uninstall Many Demo"
click 6
window "Removing Many Demo 2.0"
shot uninstall-progress-running
window "Uninstall Many Demo"
msgtext "Many Demo 2.0 was removed."
window "Removing Many Demo 2.0"
pos 101 1501
contains 100 "Done: 1501 entries removed"
window "Uninstall Many Demo"
click 1
exit 0
EOF2
gone_after_exit uninstall-many "$dest/uninstall.exe" "$dest"

# -s: no window at all, and it still goes after the end.
install silent
dest=$work/silent/Demo
run_case uninstall-silent <<EOF2
start $dest $dest/uninstall.exe -s
hidden_exit 0
EOF2
gone_after_exit uninstall-silent "$dest/uninstall.exe" "$dest"

echo "== $failures failed"
[ "$failures" -eq 0 ]
