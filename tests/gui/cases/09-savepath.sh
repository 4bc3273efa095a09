# shellcheck shell=bash
# ProgramFilesDir and SavePath: the first run shows the program files folder and installs
# elsewhere; the second shows that folder first, with both in the list.
script_sfx savepath "Path=Zup Test\\App
SavePath" -m1 "$payload/readme.txt"
mkdir -p "$work/savepath/chosen"
# Windows gives a 32-bit program on a 64-bit system the folder for 32-bit programs.
programs='C:\Program Files'
[ "$bits" = win32 ] && programs='C:\Program Files (x86)'
# What an earlier run of these tests saved in this Wine prefix goes first.
timeout 60 bash "$runner" reg delete 'HKCU\Software\Kolvex SFX' /f >/dev/null 2>&1
dialog savepath-first <<EOF2
start $work/savepath $work/savepath/setup.exe
window "$caption"
text 101 "$programs\\Zup Test\\App"
count 101 1
set 101 $(winpath "$work/savepath/chosen")
click 1
exit 0
EOF2
expect "the chosen folder gets the files" cmp -s "$payload/readme.txt" "$work/savepath/chosen/readme.txt"
dialog savepath-second <<EOF2
start $work/savepath $work/savepath/setup.exe
window "$caption"
text 101 $(winpath "$work/savepath/chosen")
count 101 2
item 101 0 "$programs\\Zup Test\\App"
item 101 1 $(winpath "$work/savepath/chosen")
shot start-dialog-saved-path
click 2
exit 255
EOF2

