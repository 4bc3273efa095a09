# shellcheck shell=bash
# A damaged file: error lines bold dark red, normal lines plain, the bar at 100, "Close"
# and the summary for damaged data, exit 3. Nothing in the message area is selected unless the
# user selects it: Tab goes round Close, Cancel and the area without selecting; the mouse and
# Ctrl+A select, Ctrl+C copies.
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
selection 103 none
shot start-dialog-errors
line 103 "Extracting good.txt" 0 auto
line 103 "CRC failed in bad.txt" 1 160,0,0
pos 104 100
focus 103
press tab
focus 1
press tab
focus 2
press tab
focus 103
selection 103 none
drag 103
selection 103 some
press ctrl+c
clipboard xtracting
press ctrl+a
selection 103 all
press ctrl+c
clipboard "Extracting good.txt\nExtracting bad.txt\nCRC failed in bad.txt"
click 1
exit 3
EOF2
expect "the good file beside the damaged one" holds "$work/damaged/dest/good.txt" "good file"
expect "no damaged file is left" [ ! -e "$work/damaged/dest/bad.txt" ]

