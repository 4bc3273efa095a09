# shellcheck shell=bash
# The RTL entry mirrors the dialogs: the side picture moves to the right (against the plain start
# dialog photographed by no-script).
printf '%s\r\n50a17ae8="RTL"\r\n' '***messages***' > "$work/rtl.txt"
sfx rtl -m1 --lang "$work/rtl.txt" "$work/rtl/setup.exe" "$payload/readme.txt"
mkdir -p "$work/rtl/dest"
dialog right-to-left <<EOF2
start $work/rtl/dest $work/rtl/setup.exe
window "$caption"
shot start-dialog-rtl
click 2
exit 255
EOF2
# The picture's dark blue at the left edge in the plain dialog, at the right edge mirrored.
pixel() { convert "$1" -format "%[fx:int(255*p{$2,$3}.b)] %[fx:int(255*p{$2,$3}.r)]" info: 2>/dev/null; }
read -r plain_w _ <<<"$(identify -format '%w %h' "$shots/start-dialog-introduction.png" 2>/dev/null)"
left_plain=$(pixel "$shots/start-dialog-introduction.png" 30 100)
left_rtl=$(pixel "$shots/start-dialog-rtl.png" 30 100)
right_rtl=$(pixel "$shots/start-dialog-rtl.png" $((plain_w - 31)) 100)
[ "$case_ran" = 0 ] || echo "   picture pixel: plain left $left_plain, mirrored left $left_rtl, mirrored right $right_rtl"
expect "the mirrored dialog has the picture on the right" [ -n "$left_plain" -a "$right_rtl" = "$left_plain" -a "$left_rtl" != "$left_plain" ]

