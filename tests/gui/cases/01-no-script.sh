# shellcheck shell=bash
# A self-extractor without a script: its start dialog, Cancel, a destination that cannot be made.

# No script: the introduction, Install, the files are there, exit 0
sfx plain -m1 "$work/plain/setup.exe" "$payload/"
mkdir -p "$work/plain/dest"
dialog no-script <<EOF2
start $work/plain/dest $work/plain/setup.exe
window "$caption"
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
window "$caption"
click 1
exit 0
EOF2
for f in readme.txt docs/notes.txt data.bin; do
  expect "no-script installs $f" cmp -s "$payload/$f" "$work/plain/dest/$f"
done

# Cancel before Install: nothing extracted, exit 255
mkdir -p "$work/plain/cancelled"
dialog cancel-before-install <<EOF2
start $work/plain/cancelled $work/plain/setup.exe
window "$caption"
click 2
exit 255
EOF2
expect "Cancel extracts nothing" [ -z "$(ls -A "$work/plain/cancelled")" ]

# a destination that cannot be created: the message box, exit 1, nothing else
dialog destination-not-accessible <<EOF2
start $work/plain/dest $work/plain/setup.exe
window "$caption"
set 101 Q:\\nowhere\\app
click 1
window Error
msgtext Q:\\nowhere\\app
msgtext "folder is not accessible"
shot destination-not-accessible
click 1
exit 1
EOF2

