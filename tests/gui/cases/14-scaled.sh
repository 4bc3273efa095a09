# shellcheck shell=bash
# A scale entry of 150*100 widens the start dialog by half and keeps its height (against the
# plain start dialog photographed by no-script).
printf '%s\r\n3478d231="150*100"\r\n' '***messages***' > "$work/scaled.txt"
sfx scaled -m1 --lang "$work/scaled.txt" "$work/scaled/setup.exe" "$payload/readme.txt"
mkdir -p "$work/scaled/dest"
dialog scaled <<EOF2
start $work/scaled/dest $work/scaled/setup.exe
window "$caption"
shot start-dialog-150x100
click 2
exit 255
EOF2
plain_size=$(identify -format '%w %h' "$shots/start-dialog-introduction.png" 2>/dev/null)
scaled_size=$(identify -format '%w %h' "$shots/start-dialog-150x100.png" 2>/dev/null)
[ "$case_ran" = 0 ] || echo "   start dialog ${plain_size/ /x}, scaled ${scaled_size/ /x}"
read -r plain_w plain_h <<<"$plain_size"
read -r scaled_w scaled_h <<<"$scaled_size"
[ "${plain_w:-0}" -gt 0 ] || plain_w=1
widened=$((${scaled_w:-0} * 100 / plain_w)) taller=$((${scaled_h:-0} - ${plain_h:-0}))
expect "150*100 widens the start dialog by half" [ "$widened" -ge 140 -a "$widened" -le 150 ]
# (the layout rounds the border up by a pixel)
expect "150*100 keeps the start dialog's height" [ "$taller" -ge 0 -a "$taller" -le 1 ]

