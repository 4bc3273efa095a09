# shellcheck shell=bash
# Many files: the message area is filled in batches, yet holds every line in order, an error
# line bold dark red between plain ones, the bar at 100
mkdir -p "$work/many/in" "$work/many/dest"
many_files=()
many_text=
for i in $(seq -w 0 399); do
  if [ "$i" = 150 ] || [ "$i" = 300 ]; then
    printf 'DAMAGED-%s-%s' "$i" "$(seq -s- 1 40)" > "$work/many/in/f$i.txt"
  else
    printf 'file %s\r\n' "$i" > "$work/many/in/f$i.txt"
  fi
  many_files+=("$work/many/in/f$i.txt")
  many_text+="Extracting f$i.txt\\n"
  if [ "$i" = 150 ] || [ "$i" = 300 ]; then many_text+="CRC failed in f$i.txt\\n"; fi
done
sfx many -m0 "$work/many/setup.exe" "${many_files[@]}"
python3 "$zup_source/tests/gui/damage.py" "$work/many/setup.exe" DAMAGED-150-
python3 "$zup_source/tests/gui/damage.py" "$work/many/setup.exe" DAMAGED-300-
dialog many-lines-in-order <<EOF2
start $work/many/dest $work/many/setup.exe
window "$caption"
click 1
window Error
msgtext "Some installation files are corrupt."
click 1
window "$caption"
text 1 Close
shot start-dialog-many-lines
contains 103 "${many_text}"
line 103 "CRC failed in f150.txt" 1 160,0,0
line 103 "Extracting f151.txt" 0 auto
line 103 "CRC failed in f300.txt" 1 160,0,0
line 103 "Extracting f399.txt" 0 auto
pos 104 100
click 1
exit 3
EOF2
expect "many files: the good ones are written" holds "$work/many/dest/f399.txt" "$(printf 'file 399\r\n')"
expect "many files: no damaged file is left" [ ! -e "$work/many/dest/f150.txt" ]
