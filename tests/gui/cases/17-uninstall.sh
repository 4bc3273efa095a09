# shellcheck shell=bash
# uninstall.exe asks: No keeps everything (255); Yes removes, says so and drops its entry
# (that it deletes itself after it has ended is checked by e2e.uninstall_wine_test)
mkdir -p "$work/uninst/dest"
printf 'Uninstall=GUI Demo,1.0\r\n' > "$work/uninst/script.txt"
sfx uninst -m1 --comment "$work/uninst/script.txt" "$work/uninst/setup.exe" "$payload/readme.txt"
dialog uninstall-asks <<EOF2
start $work/uninst/dest $work/uninst/setup.exe -s
exit 0
start $work/uninst/dest $work/uninst/dest/uninstall.exe
window "Uninstall GUI Demo"
msgtext "Remove GUI Demo 1.0 from"
shot uninstall-question
click 7
exit 255
start $work/uninst/dest $work/uninst/dest/uninstall.exe
window "Uninstall GUI Demo"
click 6
window "Uninstall GUI Demo"
msgtext "GUI Demo 1.0 was removed."
shot uninstall-done
click 1
exit 0
EOF2
expect "uninstall-asks removes the installed file" test ! -e "$work/uninst/dest/readme.txt"
# Under HKLM or HKCU, as the installation ran elevated or not (HKLM in the stub's own view).
uninstall_entry_gone() {
  ! timeout 60 bash "$runner" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZupSFX GUI Demo' >/dev/null 2>&1 &&
    ! timeout 60 bash "$runner" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\ZupSFX GUI Demo' "/reg:${bits#win}" >/dev/null 2>&1
}
expect "uninstall-asks removes its Add or Remove Programs entry" uninstall_entry_gone
