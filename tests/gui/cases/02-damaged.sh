# shellcheck shell=bash
# A damaged file: error lines bold dark red, normal lines plain, the bar at 100, "Close"
# and the summary for damaged data, exit 3
damaged_sfx damaged
mkdir -p "$work/damaged/dest"
dialog damaged-file <<EOF2
start $work/damaged/dest $work/damaged/setup.exe
window "$caption"
click 1
window Error
msgtext "Some installation files are corrupt."
shot damaged-summary-box
click 1
window "$caption"
text 1 Close
enabled 1 1
noselection 103
shot start-dialog-errors
line 103 "Extracting good.txt" 0 auto
line 103 "CRC failed in bad.txt" 1 160,0,0
pos 104 100
click 1
exit 3
EOF2
expect "the good file beside the damaged one" holds "$work/damaged/dest/good.txt" "good file"
expect "no damaged file is left" [ ! -e "$work/damaged/dest/bad.txt" ]

