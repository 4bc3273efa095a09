#!/usr/bin/env bash
# Uninstall=Name,version through the 64-bit Windows stub under Wine: the installation leaves
# uninstall.exe and an Add or Remove Programs entry (read back with reg query: DisplayName,
# DisplayVersion, InstallLocation, UninstallString, QuietUninstallString, EstimatedSize), under
# HKLM when programs here run as administrators (Wine 8 runs every program elevated), else under
# HKCU, and never in both;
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
entry='Software\Microsoft\Windows\CurrentVersion\Uninstall\ZupSFX Wine Uninstall Demo'
# The registry as the stub sees it: a 32-bit program's HKLM\Software is the 32-bit view
# (Wow6432Node), where Add or Remove Programs finds its entries too.
if [ "$(pe_kind "$stub")" = win32 ]; then
  view=/reg:32
else
  view=/reg:64
fi
reg() { timeout 120 bash "$runner" reg "$@" "$view"; }
# Whether programs here run elevated: then HKLM can be written (reg runs as the stub does).
if reg add 'HKLM\Software\ZupSFX elevation probe' /f >/dev/null 2>&1; then
  reg delete 'HKLM\Software\ZupSFX elevation probe' /f >/dev/null 2>&1
  key="HKLM\\$entry" other="HKCU\\$entry"
else
  key="HKCU\\$entry" other="HKLM\\$entry"
fi
echo "the entry is expected under ${key%%\\*}"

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
  reg query "$key" >"$root/reg.log" 2>&1
  for value in 'DisplayName.*Wine Uninstall Demo' 'DisplayVersion.*2\.5' 'InstallLocation.*Demo' \
               'UninstallString.*uninstall\.exe"' 'QuietUninstallString.*uninstall\.exe" -s' 'EstimatedSize.*REG_DWORD'; do
    check "grep -q '$value' '$root/reg.log'" "$round: the Add or Remove Programs entry lacks $value: $(cat "$root/reg.log")"
  done
  reg query "$other" >/dev/null 2>&1
  check "[ \$? -ne 0 ]" "$round: an entry under ${other%%\\*} too"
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
  reg query "$key" >/dev/null 2>&1
  check "[ \$? -ne 0 ]" "$round: the Add or Remove Programs entry is still there"
done

# The entry is removed from the hive the record names, not from wherever one is found; and an
# installation over an older one whose record names the other hive moves its entry. The record
# of the first installation is turned into one written without administrator rights (HKCU), so
# this runs where installations go to HKLM.
if [ "${key%%\\*}" = HKLM ]; then
  to_user_record() {  # the record of uninstall.exe names HKCU (the same length: nothing moves)
    python3 - "$dest/uninstall.exe" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
assert data.count(b'\r\nregistry=HKLM\r\n') == 1, 'no registry line in the record'
open(sys.argv[1], 'wb').write(data.replace(b'\r\nregistry=HKLM\r\n', b'\r\nregistry=HKCU\r\n'))
PY
  }
  user_key="HKCU\\$entry"
  rm -rf "$root/work"/*
  (cd "$root/work" && timeout 300 bash "$runner" "$root/setup.exe" -s >"$root/install.log" 2>&1)
  to_user_record || fail=1
  reg add "$user_key" /v DisplayName /d 'Wine Uninstall Demo' /f >/dev/null 2>&1
  (cd "$dest" && timeout 300 bash "$runner" "$dest/uninstall.exe" -s >"$root/uninstall.log" 2>&1)
  reg query "$user_key" >/dev/null 2>&1
  check "[ \$? -ne 0 ]" "the entry under HKCU, which the record names, is still there"
  reg query "$key" >/dev/null 2>&1
  check "[ \$? -eq 0 ]" "the entry under HKLM, which the record does not name, was removed"
  reg delete "$key" /f >/dev/null 2>&1
  for _ in $(seq 60); do [ -e "$dest/uninstall.exe" ] || break; sleep 0.5; done

  rm -rf "$root/work"/*
  (cd "$root/work" && timeout 300 bash "$runner" "$root/setup.exe" -s >"$root/install.log" 2>&1)
  to_user_record || fail=1
  reg add "$user_key" /v DisplayName /d 'Wine Uninstall Demo' /f >/dev/null 2>&1
  (cd "$root/work" && timeout 300 bash "$runner" "$root/setup.exe" -s >"$root/install.log" 2>&1)
  reg query "$user_key" >/dev/null 2>&1
  check "[ \$? -ne 0 ]" "the second installation left the older installation's entry under HKCU"
  check "grep -qa 'registry=HKLM' '$dest/uninstall.exe'" "the second installation's record does not name HKLM"
  (cd "$dest" && timeout 300 bash "$runner" "$dest/uninstall.exe" -s >"$root/uninstall.log" 2>&1)
  reg query "$key" >/dev/null 2>&1
  check "[ \$? -ne 0 ]" "after the second installation's uninstall the entry under HKLM is still there"
fi
finish
