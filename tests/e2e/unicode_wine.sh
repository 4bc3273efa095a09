#!/usr/bin/env bash
# Destinations, names and texts outside the ANSI code page on the Windows stubs under Wine
# (a Western code page here): Japanese and Cyrillic folders given by Path=, -d and /D=, a
# %LOCALAPPDATA% under a Cyrillic user profile, SavePath remembering such a folder, Setup and a
# shortcut in it, the start dialog's destination box, the -log file (UTF-8, a byte-order mark
# when new), the -q output to a pipe (UTF-8) and to a console (tmux), the --list window, and a
# script saved in the ANSI code page. Each case also checks that nothing went to a folder with '?' in its name.
#
# The stub is $ZUP_UNICODE_STUB (default: the 64-bit one); the UI driver comes from beside the
# 64-bit stub. Skips (77) when Wine, Xvfb, the stub or the driver is missing.
set -u
. "$(dirname "$0")/lib.sh"
win64=${ZUP_WIN64_STUB:-$zup_source/out/win64/zupsfx64.exe}
stub=${ZUP_UNICODE_STUB:-$win64}
driver=$(dirname "$win64")/zup_ui_driver.exe
recorder=$(dirname "$win64")/zup_ui_record.exe
pack=$zup_build/zup-pack
need_tools xvfb-run import
need_files "$stub" "$driver" "$recorder" "$pack"
need_wine "$stub"
kind=$(basename "$stub" .exe)
on_display ZUP_UNICODE_DISPLAY 800 "$@"
# Wine takes the environment and the user's name in the locale's character set.
export LC_ALL=C.UTF-8
# A user profile with a Cyrillic name: %USERPROFILE% and %LOCALAPPDATA% lie under it.
user=Пользователь
export USER=$user LOGNAME=$user
screenshots_in "$zup_source/out/screenshots/unicode-$kind"
new_work zup_unicode
wine_prefix "unicode-wineprefix-$kind"
keep_wine_server
wine_draws_frames
wine_timeout=120
# Every check that holds says so too.
check_says_ok=1
drive_c=$WINEPREFIX/drive_c
[ -d "$drive_c/users/$user" ] || { echo "FAILED: the prefix has no profile $user: $(ls "$drive_c/users")"; exit 1; }
# The prefix is kept between runs: the folders of an earlier run go first (an existing file
# would be a question, answered Cancel).
for folder in zupテスト "Установка テスト" "インストール 先" "users/$user/AppData/Local/Zup Приложение" ZupNotHere \
  zupсохр "Сохранено здесь" セットアップ ログ1 ログ2 コンソール "Tabelle utf8" "Tabelle ansi" ZupAnsi "Введено テスト"; do
  rm -rf "${drive_c:?}/$folder"
done
find -L "$drive_c/users" -name 'Ярлык テスト.lnk' -delete 2>/dev/null
# Folders whose names lost characters to the ANSI code page.
lost_folders() { find "$drive_c" -maxdepth 6 -name '*\?*' 2>/dev/null | head -n 3; }

# drive NAME: the UI driver runs the script on standard input, its screenshots in $shots.
drive() {
  local script=$work/$1.drv
  { echo "shotdir $shots"; cat; } >"$script"
  run_driver 150 "$script"
}

# The screenshots show Japanese where a font has it: Wine links its fixed-pitch font (the listing)
# to a CJK fallback font of the system (the checks read the texts, not the pictures).
cjk=$(fc-list :lang=ja file 2>/dev/null | head -n 1 | sed 's/: *$//')
if [ -n "$cjk" ]; then
  face=$(fc-query -f '%{family[0]}' "$cjk" 2>/dev/null)
  for linked in "Courier New"; do
    wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v "$linked" \
      /t REG_MULTI_SZ /d "$(basename "$cjk"),$face" /f >/dev/null 2>&1
  done
fi

# The payload: names in three scripts, and the recorder as a program to start.
mkdir -p "$work/in"
printf 'Read me.\r\n' >"$work/in/readme.txt"
printf 'Japanese.\r\n' >"$work/in/テスト.txt"
printf 'Cyrillic.\r\n' >"$work/in/Файл.txt"
cp "$recorder" "$work/in/rec.exe"
payload=("$work/in/readme.txt" "$work/in/テスト.txt" "$work/in/Файл.txt" "$work/in/rec.exe")
# sfx NAME SCRIPT-TEXT: an installer of the payload with that script (CR LF line ends).
sfx() {
  printf '%s' "$2" | sed 's/$/\r/' >"$work/$1.txt"
  "$pack" -q --comment "$work/$1.txt" --sfx "$stub" "$work/$1.exe" "${payload[@]}" ||
    { echo "FAIL: zup-pack $1"; fail=1; }
}
# installed UNIX-FOLDER: the whole payload is there, with its names.
installed() {
  [ -f "$1/readme.txt" ] && [ -f "$1/テスト.txt" ] && [ -f "$1/Файл.txt" ] && [ -f "$1/rec.exe" ]
}
cd "$work"

# Unattended runs: where the files go, by the script's Path, -d and /D=, and a variable that
# expands to the Cyrillic profile.
sfx jp-path 'Path=C:\zupテスト\Папка'
sfx ignored-path 'Path=C:\ZupNotHere'
sfx local-app 'Path=%LOCALAPPDATA%\Zup Приложение'
while IFS='|' read -r name installer args folder; do
  [ -n "$name" ] || continue
  eval "set -- $args"
  wine "$work/$installer.exe" -q "$@" >"$name.log" 2>&1; status=$?
  check "[ $status -eq 0 ] && installed \"$drive_c/$folder\"" "$name: exit $status, into C:/$folder ($(tr -d '\r' <"$name.log" | tail -n 2))"
done <<'EOF'
path-japanese-cyrillic|jp-path||zupテスト/Папка
d-with-quotes|ignored-path|-d "C:\\Установка テスト"|Установка テスト
D-last-with-spaces|ignored-path|/D=C:\\インストール 先\\Программа|インストール 先/Программа
localappdata-cyrillic-profile|local-app||users/Пользователь/AppData/Local/Zup Приложение
EOF
check "[ ! -d \"$drive_c/ZupNotHere\" ]" "-d and /D= win over Path"

# SavePath: a Cyrillic destination chosen once (-d) is the default of the next run.
sfx saved 'Path=C:\zupсохр
SavePath'
wine "$work/saved.exe" -q -d 'C:\Сохранено здесь' >saved1.log 2>&1; status=$?
check "[ $status -eq 0 ] && installed \"$drive_c/Сохранено здесь\"" "SavePath, first run with -d: exit $status"
rm -rf "$drive_c/Сохранено здесь"
wine "$work/saved.exe" -q >saved2.log 2>&1; status=$?
check "[ $status -eq 0 ] && installed \"$drive_c/Сохранено здесь\" && [ ! -d \"$drive_c/zupсохр\" ]" "SavePath, second run into the remembered folder: exit $status"

# Setup started from a Japanese destination, its current folder there.
sfx setup 'Path=C:\セットアップ
Setup=rec.exe record '"$(winpath "$work/setup-args.txt")"
wine "$work/setup.exe" -q tail >setup.log 2>&1; status=$?
wait_for_file "$work/setup-args.txt"
check "[ $status -eq 0 ] && grep -q 'command line: .*setup-args.txt -q tail' <(tr -d '\r' <setup-args.txt 2>/dev/null)" "Setup in C:\\セットアップ ran: exit $status, $(cat setup-args.txt 2>/dev/null | tr -d '\r' | head -n 2)"
check "grep -q 'current folder: C:\\\\セットアップ' <(tr -d '\r' <setup-args.txt 2>/dev/null)" "Setup's current folder is the destination"

# The uninstaller of a Japanese and Cyrillic folder, for a package with a Cyrillic name: it
# finds its record, removes every file and the folder it made, and then itself.
sfx remove 'Uninstall=Программа テスト,1.0
Path=C:\zupテスト\Удалить'
wine "$work/remove.exe" -q >remove1.log 2>&1; status=$?
removed=$drive_c/zupテスト/Удалить
check "[ $status -eq 0 ] && installed \"$removed\" && [ -f \"$removed/uninstall.exe\" ]" "with Uninstall=: exit $status, $(ls "$removed" 2>&1 | tr '\n' ' ')"
(cd "$removed" 2>/dev/null && wine "$removed/uninstall.exe" -s >"$work/remove2.log" 2>&1); status=$?
for _ in $(seq 60); do [ -e "$removed" ] || break; sleep 0.5; done
check "[ $status -eq 0 ] && [ ! -e \"$removed\" ]" "uninstall.exe -s in that folder: exit $status, left: $(ls -A "$removed" 2>&1 | tr '\n' ' ')"

# The log: UTF-8 with one byte-order mark at its start; a second run appends without another.
# Each run installs into a new folder (an existing file would be a question, answered Cancel).
log=$work/ログ.txt
wine "$work/jp-path.exe" -q "-log=$(winpath "$log")" -d 'C:\ログ1' >log1.out 2>&1
wine "$work/jp-path.exe" -q "-log=$(winpath "$log")" -d 'C:\ログ2' >log2.out 2>&1
check "[ \"\$(head -c 3 \"$log\" | od -An -tx1 | tr -d ' ')\" = efbbbf ]" "the new log starts with the byte-order mark: $(head -c 8 "$log" 2>/dev/null | od -An -tx1)"
check "[ \"\$(grep -c \$'\\xef\\xbb\\xbf' \"$log\")\" = 1 ]" "one mark only after the second run"
check "[ \"\$(grep -c 'Extracting テスト.txt' \"$log\")\" = 2 ] && [ \"\$(grep -c 'Extracting Файл.txt' \"$log\")\" = 2 ]" "the log names both files in UTF-8, once a run: $(tr -d '\r' <"$log" 2>/dev/null | head -n 4)"
# -q to a pipe: the message lines in UTF-8.
check "grep -q 'Extracting テスト.txt' log1.out && grep -q 'Extracting Файл.txt' log1.out" "-q output to a pipe is UTF-8: $(tr -d '\r' <log1.out | head -n 3)"

# -q on a console (Wine makes one of the terminal): the lines as UTF-16, shown whole.
if command -v tmux >/dev/null; then
  socket=zup-unicode-$$
  tmux -L "$socket" new-session -d -x 100 -y 20 \
    "bash '$runner' '$work/jp-path.exe' -q -d 'C:\\コンソール'; echo EXIT=\$?; sleep 60"
  for _ in $(seq 100); do
    tmux -L "$socket" capture-pane -p >console.txt 2>/dev/null
    grep -q 'EXIT=' console.txt && break
    sleep 0.3
  done
  tmux -L "$socket" kill-server 2>/dev/null
  check "grep -q 'Extracting テスト.txt' console.txt && grep -q 'Extracting Файл.txt' console.txt && grep -q 'EXIT=0' console.txt" "-q on a console shows the names: $(head -n 4 console.txt)"
else
  echo "SKIP: the console case (no tmux)"
fi

# A translation table in UTF-8 and the same in the ANSI code page: the translated line shows
# whole either way ("Extracting %s" is c2f7663d).
marker=$(head -n 1 "$zup_source/examples/lang/german.txt" | tr -d '\r')
for table in utf8 ansi; do
  printf '%s\r\nc2f7663d="Überprüfe %%s"\r\n' "$marker" >"$work/table-$table.txt"
  [ "$table" = utf8 ] || iconv -f UTF-8 -t CP1252 "$work/table-utf8.txt" >"$work/table-$table.txt"
  "$pack" -q --sfx "$stub" --lang "$work/table-$table.txt" "$work/table-$table.exe" "$work/in/readme.txt" ||
    { echo "FAIL: zup-pack table-$table"; fail=1; }
  wine "$work/table-$table.exe" -q -d "C:\\Tabelle $table" >"table-$table.out" 2>&1
  check "grep -q 'Überprüfe readme.txt' table-$table.out" "a table in $table: $(tr -d '\r' <"table-$table.out" | head -n 2)"
done

# A script saved in the ANSI code page (Windows-1252 bytes, no UTF-8) still reads as written.
printf 'Title=Caf\xe9 M\xfcller\r\nPath=C:\\ZupAnsi\r\n' >"$work/ansi.txt"
"$pack" -q --comment "$work/ansi.txt" --sfx "$stub" "$work/ansi.exe" "$work/in/readme.txt" 2>/dev/null ||
  { echo "FAIL: zup-pack ansi"; fail=1; }

check "[ -z \"\$(lost_folders)\" ]" "no folder lost characters: $(lost_folders)"

# The dialogs: the start dialog shows the Path, takes a typed Cyrillic folder and lists the
# names in its message area; a desktop shortcut points into the folder.
sfx dialog 'Title=Установка テスト
Path=C:\zupテスト\Диалог
Shortcut=D,rec.exe /q,,Запуск テスト,Ярлык テスト,'
drive dialog <<EOF2 || { echo "FAIL: the start dialog"; fail=1; }
start $work $work/dialog.exe
window "Установка テスト"
contains 101 "C:\\zupテスト\\Диалог"
shot start-dialog
set 101 "C:\\Введено テスト"
click 1
exit 0
EOF2
check "installed \"$drive_c/Введено テスト\" && [ ! -d \"$drive_c/zupテスト/Диалог\" ]" "the typed folder was used"
link=$(find -L "$drive_c/users" -path '*/Desktop/Ярлык テスト.lnk' 2>/dev/null | head -n 1)
if [ -n "$link" ]; then
  drive shortcut <<EOF2 || { echo "FAIL: the shortcut's fields"; fail=1; }
lnk "$link" "C:\\Введено テスト\\rec.exe" /q "Запуск テスト" "C:\\Введено テスト"
EOF2
  rm -f "$link"
else
  echo "FAIL: no desktop shortcut Ярлык テスト.lnk"; fail=1
fi
# The message area's lines keep the names: the question about the existing rec.exe (the last
# file) holds the run while the lines of the others are shown.
sfx area 'Title=Zup area
Path=C:\zupテスト\Диалог2
Silent=2'
mkdir -p "$drive_c/zupテスト/Диалог2"
printf 'old' >"$drive_c/zupテスト/Диалог2/rec.exe"
drive area <<EOF2 || { echo "FAIL: the message area"; fail=1; }
start $work $work/area.exe
window "Confirm file replace"
window "Zup area"
contains 103 "Extracting テスト.txt"
contains 103 "Extracting Файл.txt"
shot message-area
window "Confirm file replace"
click 108
exit 0
EOF2
drive ansi-title <<EOF2 || { echo "FAIL: the ANSI script's title"; fail=1; }
start $work $work/ansi.exe
window "Café Müller"
shot ansi-title
click 2
exit 255
EOF2

# --list started without a console: the window of its own, names whole, columns in line.
drive list <<EOF2 || { echo "FAIL: the --list window"; fail=1; }
start_alone $work $work/jp-path.exe --list
window jp-path.exe
contains 100 "テスト.txt"
contains 100 "Файл.txt"
contains 100 "Path=C:\\zupテスト\\Папка"
shot list-window
click 1
exit 0
EOF2
finish
