#!/usr/bin/env bash
# The Windows stub's deployment switches under Wine (64-bit stub): /D=PATH and -d PATH put the
# files there, over Path and SavePath, and never reach the Setup program; --help and /? show the
# switches in a message box; --list and --check print to a redirected output, or show a message
# box when there is none. Skips (77) when Wine, Xvfb, the stub or the UI driver is missing.
set -u
. "$(dirname "$0")/lib.sh"
pack=$zup_build/zup-pack
stub=${ZUP_WIN64_STUB:-$zup_source/out/win64/zupsfx64.exe}
driver=$(dirname "$stub")/zup_ui_driver.exe
recorder=$(dirname "$stub")/zup_ui_record.exe
need_tools xvfb-run import
need_files "$stub" "$driver" "$recorder" "$zup_build/zup-pack"
need_wine "$stub"
on_display ZUP_DEPLOY_DISPLAY 600 "$@"
screenshots_in "$zup_source/out/screenshots/deploy"
new_work zup_deploy
wine_prefix deploy-wineprefix
wine_draws_frames
keep_wine_server
wine_timeout=120

# drive NAME: runs the UI driver script on standard input; screenshots go to $shots.
drive() {
  { echo "shotdir $shots"; cat; } >"$work/$1.drv"
  run_driver 120 "$work/$1.drv"
}

mkdir -p "$work/in" "$work/tools"
printf 'Read me.\r\n' >"$work/in/readme.txt"
cp "$recorder" "$work/tools/rec.exe"
# The script's own destination, remembered by SavePath; Setup records its command line.
printf 'Path=%%ProgramFiles%%\\ZupDeployScripted\r\nSavePath\r\nSetup=%s record %s\r\n' \
  "$(winpath "$work/tools/rec.exe")" "$(winpath "$work/setup-args.txt")" >"$work/script.txt"
make_sfx --comment "$work/script.txt" --sfx "$stub" "$work/setup.exe" "$work/in/readme.txt"
cd "$work"

# /D= last on the line, with spaces and no quotes; the tail before it reaches Setup without it.
wine "$work/setup.exe" -q /x /D=$(winpath "$work/dest one/sub") >d1.log 2>&1; status=$?
check "[ $status -eq 0 ] && [ -f 'dest one/sub/readme.txt' ]" "/D=: exit $status, $(cat d1.log)"
wait_for_file setup-args.txt
check "grep -q 'command line: .*setup-args.txt -q /x\$' <(tr -d '\r' <setup-args.txt)" "the tail Setup got: $(cat setup-args.txt)"
check "! grep -q '/D=' setup-args.txt" "/D= reached Setup"
# -d with quotes, again over the folder SavePath now remembers.
rm -f setup-args.txt
wine "$work/setup.exe" -q -d "$(winpath "$work/dest two")" tail-word >d2.log 2>&1; status=$?
check "[ $status -eq 0 ] && [ -f 'dest two/readme.txt' ]" "-d: exit $status, $(cat d2.log)"
wait_for_file setup-args.txt
check "grep -q 'command line: .*setup-args.txt -q tail-word\$' <(tr -d '\r' <setup-args.txt)" "the tail Setup got with -d: $(cat setup-args.txt)"
check "[ -z \"\$(find \"\$WINEPREFIX/drive_c\" -maxdepth 3 -name ZupDeployScripted)\" ]" "the script's Path was used"

# --list and --check to a redirected output: nothing installed, the exit code of the check.
mkdir -p look && cd look
wine "$work/setup.exe" --list >../list.log 2>&1; status=$?
check "[ $status -eq 0 ] && grep -q 'readme.txt' ../list.log && grep -q 'Setup=' ../list.log" "--list: exit $status, $(cat ../list.log)"
wine "$work/setup.exe" --check >../check.log 2>&1; status=$?
check "[ $status -eq 0 ] && grep -q 'All OK: 1 files' ../check.log" "--check: exit $status, $(cat ../check.log)"
cp "$work/setup.exe" "$work/damaged.exe"
# The stored file's own bytes: its CRC fails.
at=$(grep -boa 'Read me' "$work/damaged.exe" | tail -n 1 | cut -d: -f1)
printf 'X' | dd of="$work/damaged.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
wine "$work/damaged.exe" --check >../damaged.log 2>&1; status=$?
check "[ $status -eq 3 ] && grep -q 'CRC failed' ../damaged.log" "--check on damaged data: exit $status, $(cat ../damaged.log)"
cd "$work"
check "[ -z \"\$(ls look)\" ]" "--list or --check installed something"

# Started without an output (from Explorer): --help, /? and --list show message boxes.
drive help <<EOF2 || { echo "FAIL: --help box"; fail=1; }
start $work $work/setup.exe --help
window setup.exe
msgtext "/D=FOLDER"
msgtext "-d FOLDER"
shot help-box
click 1
exit 0
EOF2
drive question <<EOF2 || { echo "FAIL: /? box"; fail=1; }
start $work $work/setup.exe /?
window setup.exe
msgtext "--list"
msgtext "--info"
click 1
exit 0
EOF2
# Started as Explorer starts it (no console, no standard handles) the listing comes in a
# window of its own (a fixed-pitch text, control 100), whole: the header and the total line.
drive list-box <<EOF2 || { echo "FAIL: --list window"; fail=1; }
start_alone $work/look $work/setup.exe --list
window setup.exe
contains 100 "Name"
contains 100 "readme.txt"
contains 100 "Setup="
contains 100 "1 files"
shot list-box
click 1
exit 0
EOF2
check "[ -z \"\$(ls look)\" ]" "the --list box installed: $(ls look)"
# --info likewise (the same window: its values stand in a column), with the version information
# the properties dialog shows.
"$pack" -q --comment "$work/script.txt" --sfx "$stub" --version-info "Product=Deploy Demo,Version=3.1,Company=Example" \
  "$work/info.exe" "$work/in/readme.txt" || { echo "FAIL: zup-pack --version-info"; fail=1; }
drive info-box <<EOF2 || { echo "FAIL: --info box"; fail=1; }
start_alone $work/look $work/info.exe --info
window info.exe
contains 100 "ProductName:      Deploy Demo"
contains 100 "CompanyName:      Example"
contains 100 "Contents: 1 file, "
contains 100 "Setup script:"
shot info-box
click 1
exit 0
EOF2
check "[ -z \"\$(ls look)\" ]" "the --info box installed: $(ls look)"

# A destination under Program Files that cannot be made (a file stands where a folder should):
# the stub offers to restart itself as administrator, with the same command line and /D= for
# the folder; the restarted copy's exit code is the run's. The copy got /D=, so it offers nothing
# again: Cancel there ends both.
programs=$(bash "$runner" cmd /c 'echo %ProgramFiles%' 2>/dev/null | tr -d '\r')
unix_programs=$(bash "$runner" winepath -u "$programs" 2>/dev/null | tr -d '\r')
printf 'not a folder' >"$unix_programs/ZupLocked"
printf 'Title=Elevate test\r\nPath=%%ProgramFiles%%\\ZupLocked\\App\r\n' >"$work/elevate.txt"
"$pack" -q --comment "$work/elevate.txt" --sfx "$stub" "$work/elevate.exe" "$work/in/readme.txt" || echo "FAIL: zup-pack elevate"
drive elevate <<EOF2 || { echo "FAIL: the elevated restart"; fail=1; }
start $work $work/elevate.exe /x
window "Elevate test"
click 1
window "Elevate test"
msgtext "Restart the installer as administrator?"
shot elevate-question
click 6
child "Elevate test" " /x /D=$programs\\ZupLocked\\App"
contains 101 "ZupLocked"
shot elevate-restarted
click 2
exit 255
EOF2
rm -f "$unix_programs/ZupLocked"
finish
