# shellcheck shell=bash
# Presetup and Setup start the recording program with the command-line tail, in the
# destination; a Shortcut is read back through IShellLink.
cp "$driver" "$work/tools/tool.exe"
script_sfx actions "Presetup=$rec record $(winpath "$work/actions/presetup.txt")
Setup=$rec record $(winpath "$work/actions/setup.txt")
Shortcut=P,tool.exe /q,Zup Test,Run the tool,Tool," -m1 "$payload/readme.txt" "$work/tools/tool.exe"
mkdir -p "$work/actions/dest"
dialog setup-presetup-shortcut <<EOF2
start $work/actions/dest $work/actions/setup.exe /x tail-arg
window "$caption"
click 1
exit 0
EOF2
expect "Presetup ran with the tail" grep -q 'command line: .*record .*presetup.txt /x tail-arg' "$work/actions/presetup.txt"
expect "Presetup ran in the destination" grep -qi "current folder: $(winpath "$work/actions/dest" | sed 's/\\/\\\\/g')" "$work/actions/presetup.txt"
expect "Setup ran" wait_for_file "$work/actions/setup.txt"
expect "Setup ran with the tail" grep -q 'command line: .*record .*setup.txt /x tail-arg' "$work/actions/setup.txt"
link=$(find "$WINEPREFIX/drive_c/users" -path '*Programs/Zup Test/Tool.lnk' 2>/dev/null | head -n 1)
expect "a Tool.lnk in the Programs folder" [ -n "$link" ]
if [ -n "$link" ]; then
  dialog shortcut-read-back <<EOF2
lnk "$link" $work/actions/dest/tool.exe /q "Run the tool" $work/actions/dest
EOF2
  rm -f "$link"
fi

# Shortcuts in the other places: D (desktop), S (Start menu, in a subfolder) and T (startup),
# each read back through IShellLink.
script_sfx places "Shortcut=D,tool.exe /d,,On the desktop,Desk tool,
Shortcut=S,tool.exe /s,Zup Test,In the Start menu,Start tool,
Shortcut=T,tool.exe /t,,At startup,Boot tool," -m1 "$work/tools/tool.exe"
mkdir -p "$work/places/dest"
dialog shortcuts-desktop-start-startup <<EOF2
start $work/places/dest $work/places/setup.exe
window "$caption"
click 1
exit 0
EOF2
if [ "$case_ran" = 1 ]; then
  for spec in "Desk tool|/d|On the desktop|Desktop/Desk tool.lnk" \
              "Start tool|/s|In the Start menu|Start Menu/Zup Test/Start tool.lnk" \
              "Boot tool|/t|At startup|StartUp/Boot tool.lnk"; do
    IFS='|' read -r name arg description where <<<"$spec"
    link=$(find -L "$WINEPREFIX/drive_c/users" -path "*/$where" 2>/dev/null | head -n 1)
    expect "$name: a $where" [ -n "$link" ]
    [ -n "$link" ] || continue
    dialog "shortcut-${arg#/}-read-back" <<EOF2
lnk "$link" $work/places/dest/tool.exe $arg "$description" $work/places/dest
EOF2
    rm -f "$link"
  done
fi

