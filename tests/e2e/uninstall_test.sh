#!/usr/bin/env bash
# Uninstall=Name,version through the real Linux stub: the installer leaves an "uninstall"
# script that removes what the installation created (files, folders, the shortcut, its own menu
# entry, the saved destination) and itself, so that the destination is as it was before; files
# that were there before survive, changed files are kept and listed, nothing is removed through a
# symbolic link, a declined question removes nothing, and without the command nothing changes.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
stub=$(linux_stub)
new_work
root=$work

mkdir -p "$root/src/docs/deep" "$root/src/bin"
printf 'read me\n' >"$root/src/readme.txt"
printf 'a\n' >"$root/src/docs/a.txt"
printf 'b\n' >"$root/src/docs/deep/b.txt"
printf '#!/bin/sh\necho app\n' >"$root/src/bin/app"
chmod 755 "$root/src/bin/app"
script='Title=Demo
Uninstall=Demo App,1.0
Path=Demo
SavePath
Shortcut=P,bin/app,Demo,Starts the demo,Demo App,
Overwrite=1
'
printf '%s' "$script" >"$root/script.txt"
make_sfx --comment "$root/script.txt" --sfx="$stub" "$root/setup" "$root/src/"
printf '%s' "$script" | grep -v Uninstall >"$root/plain.txt"
make_sfx --comment "$root/plain.txt" --sfx="$stub" "$root/plain-setup" "$root/src/"

# A sandbox: HOME and the XDG folders; the destination is $pf/Demo.
new_case() {
  case=$1 check_label=$1
  box=$root/$1
  mkdir -p "$box/home" "$box/config" "$box/data" "$box/pf" "$box/tmp"
  export HOME=$box/home XDG_CONFIG_HOME=$box/config XDG_DATA_HOME=$box/data TMPDIR=$box/tmp ZUPSFX_PROGRAM_FILES=$box/pf
  dest=$box/pf/Demo
}
install() {
  (cd "$box/tmp" && "${1:-$root/setup}" -s </dev/null >"$root/$case-install.log" 2>&1)
  status=$?
  check "[ $status -eq 0 ]" "the installer ended with $status: $(cat "$root/$case-install.log")"
}
# Everything in the sandbox but the logs: names, types, modes and contents.
snapshot() {
  (cd "$box" && find . -path ./tmp -prune -o -print | LC_ALL=C sort | while read -r f; do
    if [ -f "$f" ] && [ ! -L "$f" ]; then printf '%s %s %s\n' "$f" "$(stat -c %a "$f")" "$(cksum <"$f")"; else printf '%s %s\n' "$f" "$(stat -c %F "$f")"; fi
  done)
}
menu=applications/Demo

new_case fresh
before=$(snapshot)
install
check "[ -x '$dest/uninstall' ] && head -2 '$dest/uninstall' | grep -q 'zupsfx uninstaller'" "no uninstall script in the destination"
check "[ -f '$box/data/$menu/Demo App.desktop' ]" "no shortcut"
check "[ -f '$box/data/$menu/Uninstall Demo App.desktop' ] && grep -q '^Exec=.*uninstall' '$box/data/$menu/Uninstall Demo App.desktop'" \
  "no menu entry for the uninstaller: $(ls "$box/data/$menu" 2>&1)"
check "grep -q '=$dest\$' '$box/config/zupsfx/saved-paths'" "no saved destination"
out=$(sh "$dest/uninstall" -s 2>&1)
status=$?
check "[ $status -eq 0 ] && printf '%s' \"\$out\" | grep -q 'Demo App 1.0 was removed'" "uninstall -s: exit $status: $out"
after=$(snapshot)
check "[ \"\$before\" = \"\$after\" ]" "the sandbox differs after install and uninstall: $(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after"))"

# What was there before survives: an own file in the destination and in a folder the archive
# fills, a file the installation replaced (Overwrite=1), and the destination folder itself.
new_case existing
mkdir -p "$dest/docs"
printf 'mine\n' >"$dest/mine.txt"
printf 'mine too\n' >"$dest/docs/notes.txt"
printf 'old readme\n' >"$dest/readme.txt"
install
out=$(sh "$dest/uninstall" -s 2>&1)
status=$?
check "[ $status -eq 0 ]" "uninstall -s: exit $status: $out"
check "[ -f '$dest/mine.txt' ] && [ -f '$dest/docs/notes.txt' ] && [ -f '$dest/readme.txt' ]" \
  "files that were there before are gone: $(find "$dest" 2>&1)"
check "[ ! -e '$dest/docs/a.txt' ] && [ ! -e '$dest/docs/deep' ] && [ ! -e '$dest/bin' ] && [ ! -e '$dest/uninstall' ]" \
  "installed entries are left: $(find "$dest")"

# Changed since the installation: kept and listed, with the folders that hold them; asked first.
new_case changed
install
printf 'edited\n' >>"$dest/docs/a.txt"
printf 'new\n' >"$dest/bin/user-file"
out=$(printf 'n\n' | sh "$dest/uninstall" 2>&1)
status=$?
check "[ $status -eq 255 ] && [ -f '$dest/readme.txt' ] && [ -x '$dest/uninstall' ]" "a declined question removed something: exit $status: $out"
out=$(printf 'y\n' | sh "$dest/uninstall" 2>&1)
status=$?
check "[ $status -eq 1 ]" "uninstall with kept files: exit $status, not 1: $out"
check "printf '%s' \"\$out\" | grep -q 'docs/a.txt' && printf '%s' \"\$out\" | grep -q 'bin/'" "the kept entries are not listed: $out"
check "[ -f '$dest/docs/a.txt' ] && [ -f '$dest/bin/user-file' ] && [ ! -e '$dest/readme.txt' ] && [ ! -e '$dest/bin/app' ]" \
  "wrong entries kept: $(find "$dest")"

# Never through a link: an installed folder replaced by a link to a folder outside, holding
# files of the installed names and contents.
new_case link
install
mkdir -p "$box/outside"
cp -r "$dest/docs/." "$box/outside/"
rm -rf "$dest/docs"
ln -s "$box/outside" "$dest/docs"
out=$(sh "$dest/uninstall" -s 2>&1)
check "[ -f '$box/outside/a.txt' ] && [ -f '$box/outside/deep/b.txt' ]" "files behind a link were removed: $out"
check "[ -L '$dest/docs' ] && printf '%s' \"\$out\" | grep -q 'docs/a.txt'" "the link or its listing: $out"

# Nor when the folder is swapped for such a link while the uninstaller runs: a cksum on PATH
# makes the swap right after it read docs/a.txt, between the checks and the removal.
new_case race
install
mkdir -p "$box/outside" "$box/bin"
cp -r "$dest/docs/." "$box/outside/"
real_cksum=$(command -v cksum)
a_sum=$(printf 'a\n' | "$real_cksum")
cat >"$box/bin/cksum" <<EOF
#!/bin/sh
sum=\$("$real_cksum")
if [ "\$sum" = "$a_sum" ] && [ ! -L "$dest/docs" ]; then
  mv "$dest/docs" "$box/moved-docs" && ln -s "$box/outside" "$dest/docs"
fi
printf '%s\n' "\$sum"
EOF
chmod +x "$box/bin/cksum"
out=$(PATH="$box/bin:$PATH" sh "$dest/uninstall" -s 2>&1)
check "[ -L '$dest/docs' ]" "the swap did not happen: $out"
check "[ -f '$box/outside/a.txt' ] && [ -f '$box/outside/deep/b.txt' ]" "a file behind the swapped-in link was removed: $out"
check "[ ! -e '$box/moved-docs/a.txt' ] && printf '%s' \"\$out\" | grep -q 'docs/deep/b.txt'" \
  "the file read before the swap, or the listing: $(find "$box/moved-docs") $out"

# A destination the user names through a link (--target, relative) that exists already: the
# uninstaller leaves the folder, as it leaves any destination it did not make.
new_case linked_target
mkdir -p "$box/real/T"
ln -s real "$box/via"
(cd "$box" && "$root/setup" --target via/T -s </dev/null >"$root/$case-install.log" 2>&1)
check "grep -qx 'created=no' '$box/real/T/uninstall'" "an existing destination reached through a link taken as made: $(cat "$root/$case-install.log")"
out=$(sh "$box/real/T/uninstall" -s 2>&1)
check "[ -d '$box/real/T' ] && [ ! -e '$box/real/T/readme.txt' ]" "after uninstalling: $out $(find "$box/real")"

# A second installation over the first keeps one uninstaller that still removes everything.
new_case twice
before=$(snapshot)
install
install
out=$(sh "$dest/uninstall" -s 2>&1)
status=$?
after=$(snapshot)
check "[ $status -eq 0 ] && [ \"\$before\" = \"\$after\" ]" "after two installations: exit $status, $out $(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after"))"

# Opt-in: without the command no uninstaller and no menu entry; an "uninstall" of someone
# else's in the destination is left alone, with a warning.
new_case plain
install "$root/plain-setup"
check "[ ! -e '$dest/uninstall' ] && [ ! -e '$box/data/$menu/Uninstall Demo App.desktop' ]" "an uninstaller without Uninstall="
new_case foreign
mkdir -p "$dest"
printf '#!/bin/sh\necho mine\n' >"$dest/uninstall"
(cd "$box/tmp" && "$root/setup" -s </dev/null >"$root/$case-install.log" 2>&1)
status=$?
check "[ $status -eq 1 ] && grep -q 'not an uninstaller made here' '$root/$case-install.log' && grep -q 'echo mine' '$dest/uninstall'" \
  "a foreign uninstall file: exit $status, $(cat "$root/$case-install.log")"
finish
