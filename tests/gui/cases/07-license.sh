# shellcheck shell=bash
# The license: Accept, then Decline; the script's Title and Text in the start dialog.
script_sfx license "Title=Zup test setup
Text=Welcome to the <b>test</b> setup.
License=License terms
{
You may use this program.

You may not sell it.
}" -m1 "$payload/readme.txt"
mkdir -p "$work/license/accepted" "$work/license/declined"
dialog license-accept <<EOF2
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
expect "Accept installs" cmp -s "$payload/readme.txt" "$work/license/accepted/readme.txt"
dialog license-decline <<EOF2
start $work/license/declined $work/license/setup.exe
window "License terms"
click 2
exit 255
EOF2
expect "Decline installs nothing" [ ! -e "$work/license/declined/readme.txt" ]

