#!/usr/bin/env bash
# Versions and installer metadata: zup and zup-pack print the project's version; --version-info
# writes a version resource into the copy of a Windows stub (the stub file stays as it was) that
# zup l shows, that Windows' own GetFileVersionInfo reads under Wine, and the installer still
# installs; Linux stubs and bad texts are refused before anything is written.
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?} source=${ZUP_SOURCE:?}
win64=${ZUP_WIN64_STUB:-} win32=${ZUP_WIN32_STUB:-} linux=${ZUP_LINUX_STUB:-}
if [ -z "$win64" ] || [ ! -f "$win64" ]; then echo "SKIP: no Windows stub (scripts/build-all.sh)"; exit 77; fi
new_work

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
check "[ -n '$version' ]" "no project version in the build's cache"
check "[ \"\$('$build/zup' --version)\" = 'zup $version' ]" "zup --version: $("$build/zup" --version 2>&1)"
check "[ \"\$('$build/zup-pack' --version)\" = 'zup-pack $version' ]" "zup-pack --version: $("$build/zup-pack" --version 2>&1)"

info='Product=Zup Demo,Version=1.2.3.4,Company=Example, Inc.,Copyright=(c) 2026 Example'
for stub in "$win64" "$win32"; do
  [ -n "$stub" ] && [ -f "$stub" ] || continue
  kind=$(basename "$stub")
  before=$(sha256sum <"$stub")
  "$build/zup-pack" -q --sfx="$stub" --version-info "$info" "$work/$kind-setup.exe" "$source/examples/demo/" 2>"$work/err.log"
  status=$?
  check "[ $status -eq 0 ]" "$kind: zup-pack --version-info ended with $status: $(cat "$work/err.log")"
  check "[ \"\$(sha256sum <'$stub')\" = '$before' ]" "$kind: the stub file was changed"
  "$build/zup" l "$work/$kind-setup.exe" >"$work/list.log" 2>&1
  for line in 'ProductName: *Zup Demo' 'CompanyName: *Example, Inc\.' 'ProductVersion: *1\.2\.3\.4' \
              'FileVersion: *1\.2\.3\.4' 'FileDescription: *Zup Demo' 'LegalCopyright: *(c) 2026 Example'; do
    check "grep -q '$line' '$work/list.log'" "$kind: zup l shows no '$line': $(tail -8 "$work/list.log")"
  done
  "$build/zup" t "$work/$kind-setup.exe" >"$work/test.log" 2>&1 || { echo "FAIL: $kind: zup t: $(cat "$work/test.log")"; fail=1; }
  if command -v x86_64-w64-mingw32-objdump >/dev/null; then
    x86_64-w64-mingw32-objdump -p "$work/$kind-setup.exe" >"$work/objdump.log" 2>&1
    check "grep -q 'Type: 16' '$work/objdump.log' || grep -qi 'version' '$work/objdump.log'" "$kind: objdump finds no version resource"
  fi
  # A plain stub shows no version block.
  "$build/zup-pack" -q --sfx="$stub" "$work/plain.exe" "$source/examples/demo/readme.txt"
  check "! '$build/zup' l '$work/plain.exe' | grep -q 'Version information'" "$kind: a stub without --version-info shows version information"
done

"$build/zup-pack" -q --sfx=linux --version-info 'Product=X' "$work/linux-setup" "$source/examples/demo/" 2>"$work/err.log"
status=$?
check "[ $status -eq 2 ] && [ ! -e '$work/linux-setup' ] && grep -q 'no Windows program' '$work/err.log'" \
  "--version-info on the Linux stub: exit $status, $(cat "$work/err.log")"
"$build/zup-pack" -q --sfx="$win64" --version-info 'Colour=blue' "$work/bad.exe" "$source/examples/demo/" 2>"$work/err.log"
status=$?
check "[ $status -eq 2 ] && [ ! -e '$work/bad.exe' ] && grep -q 'unknown key Colour' '$work/err.log'" \
  "an unknown key: exit $status, $(cat "$work/err.log")"

# Under Wine: Windows' version API reads the resource, and the installer installs.
driver=$(dirname "$win64")/zup_ui_driver.exe
if [ -f "$driver" ] && bash "$runner" --can-run "$win64" >/dev/null 2>&1; then
  cat >"$work/version.drv" <<DRV
version $work/zupsfx64.exe-setup.exe ProductName "Zup Demo"
version $work/zupsfx64.exe-setup.exe CompanyName "Example, Inc."
version $work/zupsfx64.exe-setup.exe ProductVersion 1.2.3.4
version $work/zupsfx64.exe-setup.exe FileDescription "Zup Demo"
DRV
  timeout 300 bash "$runner" "$driver" "$work/version.drv" >"$work/driver.log" 2>&1
  status=$?
  check "[ $status -eq 0 ]" "GetFileVersionInfo under Wine: exit $status: $(cat "$work/driver.log")"
  mkdir "$work/dest"
  (cd "$work/dest" && timeout 300 bash "$runner" "$work/zupsfx64.exe-setup.exe" -s >"$work/run.log" 2>&1)
  status=$?
  check "[ $status -eq 0 ] && cmp -s '$work/dest/readme.txt' '$source/examples/demo/readme.txt'" \
    "the installer with a version resource under Wine: exit $status, $(cat "$work/run.log")"
  # setup.exe --info shows what the properties dialog shows (the stub reads its own resource),
  # beside the sizes and the script; a stub without one shows no such block. Nothing is installed.
  printf 'Title=Info demo\r\nPath=.\\InfoDemo\r\n' >"$work/script.txt"
  "$build/zup-pack" -q --sfx="$win64" --comment "$work/script.txt" --version-info "Product=Zup Demo,Version=1.2.3.4,Company=Müller & Söhne" \
    "$work/info.exe" "$source/examples/demo/readme.txt"
  mkdir "$work/info-run"
  for exe in info plain; do
    (cd "$work/info-run" && timeout 300 bash "$runner" "$work/$exe.exe" --info >"$work/$exe-info.log" 2>&1)
    status=$?
    check "[ $status -eq 0 ] && grep -q 'Contents: 1 file, ' '$work/$exe-info.log' && [ -z \"\$(ls '$work/info-run')\" ]" \
      "$exe.exe --info under Wine: exit $status, $(cat "$work/$exe-info.log"), made: $(ls "$work/info-run")"
  done
  # The values in zup l's column; the company in the ANSI code page (Wine's: 1252).
  for line in "Version information (the file's properties):" '  ProductName:      Zup Demo' \
              '  ProductVersion:   1.2.3.4' $'  CompanyName:      M\xfcller & S\xf6hne' '  Title: Info demo'; do
    LC_ALL=C grep -q -- "^$line" "$work/info-info.log" || { echo "FAIL: info.exe --info shows no '$line': $(cat "$work/info-info.log")"; fail=1; }
  done
  check "! grep -q 'Version information' '$work/plain-info.log'" "a stub without --version-info shows version information: $(cat "$work/plain-info.log")"
else
  echo "note: the Wine checks are skipped (no driver or no 64-bit Wine)"
fi
finish
