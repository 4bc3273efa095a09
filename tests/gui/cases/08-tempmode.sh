# shellcheck shell=bash
# TempMode: Yes installs into a fresh temporary folder, runs Setup there (waited for) and removes
# the folder; No ends the run.
script_sfx tempmode "TempMode=Install the test tools now?,Zup test setup
Setup=$rec record $(winpath "$work/tempmode/setup.txt")" -m1 "$payload/readme.txt"
dialog tempmode-yes <<EOF2
start $work/tempmode $work/tempmode/setup.exe
window "Zup test setup"
msgtext "Install the test tools now?"
shot tempmode-question
click 6
exit 0
EOF2
expect "TempMode runs Setup in the temporary folder" grep -q 'current folder: .*\\ZupSFX[0-9A-Za-z]\{8\}' "$work/tempmode/setup.txt"
temp_folder=$(sed -n 's/^current folder: C:.//p' "$work/tempmode/setup.txt" 2>/dev/null | tr -d '\r')
temp_folder=${temp_folder//\\//}
expect "TempMode removes its folder" [ -n "$temp_folder" -a ! -e "$WINEPREFIX/drive_c/$temp_folder" ]
rm -f "$work/tempmode/setup.txt"
dialog tempmode-no <<EOF2
start $work/tempmode $work/tempmode/setup.exe
window "Zup test setup"
click 7
exit 255
EOF2
expect "No runs no Setup" [ ! -e "$work/tempmode/setup.txt" ]

