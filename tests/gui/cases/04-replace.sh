# shellcheck shell=bash
# The replace dialog: every button; Rename then Cancel asks again
mkdir -p "$work/replace/in"
for i in 1 2 3 4 5 6; do printf 'new %s' $i > "$work/replace/in/r$i.txt"; done
sfx replace -m1 "$work/replace/setup.exe" "$work/replace/in"/r{1,2,3,4,5,6}.txt
old_files() {
  mkdir -p "$1"
  for i in 1 2 3 4 5 6; do printf 'old' > "$1/r$i.txt"; done
}
old_files "$work/replace/each"
# An existing file of 3,000,000,000 bytes (sparse) shows its full size.
truncate -s 3000000000 "$work/replace/each/r1.txt"
dialog replace-each-button <<EOF2
start $work/replace/each $work/replace/setup.exe
window "$caption"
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
expect "Yes replaces" holds "$work/replace/each/r1.txt" "new 1"
expect "No keeps" holds "$work/replace/each/r2.txt" "old"
expect "Rename writes the new name" holds "$work/replace/each/r3-renamed.txt" "new 3"
expect "Rename keeps the old file" holds "$work/replace/each/r3.txt" "old"
for i in 4 5 6; do expect "No to All keeps r$i" holds "$work/replace/each/r$i.txt" "old"; done

old_files "$work/replace/all"
dialog replace-yes-to-all <<EOF2
start $work/replace/all $work/replace/setup.exe
window "$caption"
click 1
window "Confirm file replace"
click 111
exit 0
EOF2
for i in 1 2 3 4 5 6; do expect "Yes to All replaces r$i" holds "$work/replace/all/r$i.txt" "new $i"; done

old_files "$work/replace/cancel"
dialog replace-cancel <<EOF2
start $work/replace/cancel $work/replace/setup.exe
window "$caption"
click 1
window "Confirm file replace"
click 113
window "$caption"
text 1 Close
shot start-dialog-after-cancel
click 1
exit 255
EOF2
expect "Cancel in the replace dialog keeps the file" holds "$work/replace/cancel/r1.txt" "old"

