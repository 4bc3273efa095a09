# shellcheck shell=bash
# The next volume: a new path typed, one chosen with Browse, and Cancel
mkdir -p "$work/volumes/dest" "$work/volumes/moved" "$work/volumes/browsed" "$work/volumes/cancelled"
sfx volumes -m0 -v 200k "$work/volumes/setup.exe" "$payload/data.bin"
mv "$work/volumes/setup.part2.zup" "$work/volumes/moved/"
dialog next-volume-typed <<EOF2
start $work/volumes/dest $work/volumes/setup.part1.exe
window "$caption"
click 1
window "Next volume is required"
contains 101 setup.part2.zup
shot next-volume-dialog
set 101 $(winpath "$work/volumes/moved/setup.part2.zup")
click 1
exit 0
EOF2
expect "the moved volume completes the file" cmp -s "$payload/data.bin" "$work/volumes/dest/data.bin"
dialog next-volume-browse <<EOF2
start $work/volumes/browsed $work/volumes/setup.part1.exe
window "$caption"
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
expect "the volume chosen with Browse completes the file" cmp -s "$payload/data.bin" "$work/volumes/browsed/data.bin"
dialog next-volume-cancel <<EOF2
start $work/volumes/cancelled $work/volumes/setup.part1.exe
window "$caption"
click 1
window "Next volume is required"
click 2
window Error
click 1
window "$caption"
text 1 Close
line 103 "The required volume is absent" 1 160,0,0
click 1
exit 3
EOF2
expect "a cancelled volume leaves no partial file" [ ! -e "$work/volumes/cancelled/data.bin" ]

