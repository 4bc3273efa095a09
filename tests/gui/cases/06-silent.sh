# shellcheck shell=bash
# Silent=1, Silent=2 and -q: which windows show and which do not.

# Silent=1: no window ever appears, exit 0.
script_sfx silent1 "Silent=1" -m1 "$payload/readme.txt"
mkdir -p "$work/silent1/dest"
dialog silent-hidden <<EOF2
start $work/silent1/dest $work/silent1/setup.exe
hidden_exit 0
EOF2
expect "Silent=1 installs" cmp -s "$payload/readme.txt" "$work/silent1/dest/readme.txt"

# Silent=1 with a damaged file: the summary, then the dialog with "Close" and the lines, exit 3.
mkdir -p "$work/silent1bad"
printf 'Silent=1\r\n' > "$work/silent1bad/script.txt"
damaged_sfx silent1bad --comment "$work/silent1bad/script.txt"
mkdir -p "$work/silent1bad/dest"
dialog silent-damaged <<EOF2
start $work/silent1bad/dest $work/silent1bad/setup.exe
window Error
msgtext "Some installation files are corrupt."
click 1
window "$caption"
text 1 Close
contains 103 "CRC failed in bad.txt"
selection 103 none
shot start-dialog-silent-damaged
click 1
exit 3
EOF2

# -q: no window even after errors, the lines in the log file, exit 3.
damaged_sfx quiet
mkdir -p "$work/quiet/dest"
dialog quiet-damaged <<EOF2
start $work/quiet/dest $work/quiet/setup.exe -q -log=$(winpath "$work/quiet/run.log")
hidden_exit 3
EOF2
expect "-q writes the lines to the log" grep -q "CRC failed in bad.txt" "$work/quiet/run.log"

# Silent=2: the dialog shows with the destination disabled and Install starts by itself (the
# replace question holds it).
script_sfx silent2 "Silent=2" -m1 "$payload/readme.txt"
mkdir -p "$work/silent2/dest"
printf 'old' > "$work/silent2/dest/readme.txt"
dialog silent-auto-install <<EOF2
start $work/silent2/dest $work/silent2/setup.exe
window "Confirm file replace"
window "$caption"
enabled 101 0
enabled 102 0
enabled 1 0
contains 103 "Extracting readme.txt"
shot start-dialog-installing
window "Confirm file replace"
click 108
exit 0
EOF2
expect "Silent=2 installs" cmp -s "$payload/readme.txt" "$work/silent2/dest/readme.txt"

