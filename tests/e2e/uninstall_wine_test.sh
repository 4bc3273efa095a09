#!/usr/bin/env bash
# Uninstall=Name,version through the 64-bit Windows stub under Wine: the installation leaves
# uninstall.exe and an Add or Remove Programs entry (read back with reg query: DisplayName,
# DisplayVersion, InstallLocation, UninstallString, QuietUninstallString, EstimatedSize);
# uninstall.exe -s removes what was installed, keeps a file that was there before and one that
# changed, removes its entry and, after it has ended, itself and the folder it made.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?} source=${ZUP_SOURCE:?}
stub=${ZUP_WINDOWS_STUB:-${ZUP_WIN64_STUB:-}}
if [ -z "$stub" ] || [ ! -f "$stub" ]; then echo "SKIP: no Windows stub"; exit 77; fi
need_wine "$stub"
new_work
root=$work
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZupSFX Wine Uninstall Demo'

mkdir -p "$root/src/docs/deep" "$root/work"
printf 'read me\r\n' >"$root/src/readme.txt"
printf 'a\r\n' >"$root/src/docs/a.txt"
printf 'b\r\n' >"$root/src/docs/deep/b.txt"
printf 'changes\r\n' >"$root/src/docs/changes.txt"
printf 'Uninstall=Wine Uninstall Demo,2.5\r\nPath=.\\Demo\r\nOverwrite=1\r\n' >"$root/script.txt"
make_sfx --comment "$root/script.txt" --sfx="$stub" "$root/setup.exe" "$root/src/"
dest=$root/work/Demo
snapshot() { (cd "$root/work" && find . | LC_ALL=C sort); }

# Twice: once into a new folder, once where a file of the user's waits in a folder the archive fills.
for round in fresh existing; do
  rm -rf "$root/work"/*
  if [ $round = existing ]; then mkdir -p "$dest/docs" && printf 'mine\r\n' >"$dest/docs/mine.txt"; fi
  before=$(snapshot)
  (cd "$root/work" && timeout 300 bash "$runner" "$root/setup.exe" -s >"$root/install.log" 2>&1)
  status=$?
  check "[ $status -eq 0 ] && [ -f '$dest/uninstall.exe' ] && [ -f '$dest/docs/deep/b.txt' ]" \
    "$round: the installation: exit $status, $(cat "$root/install.log") $(ls "$dest" 2>&1)"
  timeout 120 bash "$runner" reg query "$key" >"$root/reg.log" 2>&1
  for value in 'DisplayName.*Wine Uninstall Demo' 'DisplayVersion.*2\.5' 'InstallLocation.*Demo' \
               'UninstallString.*uninstall\.exe"' 'QuietUninstallString.*uninstall\.exe" -s' 'EstimatedSize.*REG_DWORD'; do
    check "grep -q '$value' '$root/reg.log'" "$round: the Add or Remove Programs entry lacks $value: $(cat "$root/reg.log")"
  done
  [ $round = existing ] && printf 'edited\r\n' >>"$dest/docs/changes.txt"
  (cd "$dest" && timeout 300 bash "$runner" "$dest/uninstall.exe" -s >"$root/uninstall.log" 2>&1)
  status=$?
  # uninstall.exe goes a moment after it has ended.
  for _ in $(seq 60); do [ -e "$dest/uninstall.exe" ] || break; sleep 0.5; done
  after=$(snapshot)
  if [ $round = fresh ]; then
    check "[ $status -eq 0 ] && [ \"\$before\" = \"\$after\" ]" \
      "fresh: uninstall.exe -s: exit $status, left: $(diff <(printf '%s\n' "$before") <(printf '%s\n' "$after"))"
  else
    check "[ $status -eq 1 ] && [ -f '$dest/docs/mine.txt' ] && [ -f '$dest/docs/changes.txt' ] && [ ! -e '$dest/readme.txt' ] && [ ! -e '$dest/docs/deep' ] && [ ! -e '$dest/uninstall.exe' ]" \
      "existing: exit $status, $(cd "$root/work" && find . | sort | tr '\n' ' ')"
  fi
  timeout 120 bash "$runner" reg query "$key" >/dev/null 2>&1
  check "[ \$? -ne 0 ]" "$round: the Add or Remove Programs entry is still there"
done
finish
