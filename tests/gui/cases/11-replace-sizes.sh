# shellcheck shell=bash
# The replace dialog's sizes: a new empty file over a file (0 bytes shown), a file over a folder
# (no size for the folder), an empty file over a folder (no size at all), and a folder entry over
# a file (asked with 0 bytes; Yes makes way for the folder).
mkdir -p "$work/sizes/in/sub" "$work/sizes/dest/f5" "$work/sizes/dest/f0"
: > "$work/sizes/in/r0.txt"
printf 'five!' > "$work/sizes/in/f5"
: > "$work/sizes/in/f0"
printf 'old' > "$work/sizes/dest/r0.txt"
printf 'a file' > "$work/sizes/dest/sub"
sfx sizes -m1 "$work/sizes/setup.exe" "$work/sizes/in/"
dialog replace-sizes <<EOF2
start $work/sizes/dest $work/sizes/setup.exe
window "$caption"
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
expect "an empty file replaces a file" [ -f "$work/sizes/dest/r0.txt" -a ! -s "$work/sizes/dest/r0.txt" ]
expect "No keeps the folders" [ -d "$work/sizes/dest/f5" -a -d "$work/sizes/dest/f0" ]
expect "Yes makes way for a folder entry" [ -d "$work/sizes/dest/sub" ]

