# shellcheck shell=bash
# Cancel while files are being extracted (many small files keep it busy for seconds): with no
# error shown the dialog closes at once, the run ends with 255 and no file is left half-written.
# Cancel is pressed once the 150th file shows (a fixed wait let a fast run finish first).
mkdir -p "$work/busy/in" "$work/busy/quiet"
for i in $(seq -w 1 1500); do printf 'file %s of the busy set\r\n' "$i" > "$work/busy/in/f$i.txt"; done
sfx busy -m1 "$work/busy/setup.exe" "$work/busy/in/"
# whole_or_absent DIR: every extracted file of the busy set holds its full text.
whole_or_absent() {
  local f n=0
  for f in "$1"/f*.txt; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    [ "$(cat "$f")" = "file $(basename "$f" .txt | tr -d f) of the busy set"$'\r' ] || return 1
  done
  echo "   $n of 1500 files extracted before the stop"
  [ "$n" -lt 1500 ]
}
dialog cancel-while-extracting <<EOF2
start $work/busy/quiet $work/busy/setup.exe
window "$caption"
click 1
appears 103 f0150.txt
click 2
exit 255
EOF2
expect "Cancel stops the extraction, no file half-written" whole_or_absent "$work/busy/quiet"

