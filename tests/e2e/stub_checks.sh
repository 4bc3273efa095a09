#!/usr/bin/env bash
# The stubs as built: the Windows product is a PE32 GUI program, each stub keeps within its size
# budget (every installer made with it carries it, and the marker scan covers only 512 KiB), and
# the Windows stubs need no DLL beyond Windows' own.
set -u
fail=0
# The budgets, in bytes: a few KiB above the sizes of the last cut (README, "Stub size"). A stub
# that grows past its budget fails; raise it only with the README's table and a reason.
budget() {
  case $(basename "$1") in
    zupsfx.exe) echo $((258 * 1024)) ;;
    zupsfx64.exe) echo $((293 * 1024)) ;;
    *) echo $((278 * 1024)) ;;
  esac
}
check_size() {
  local size limit
  size=$(stat -c %s "$1")
  limit=$(budget "$1")
  echo "$1: $size bytes (budget $limit)"
  if [ "$size" -gt "$limit" ]; then echo "FAIL: $1 is over its budget of $limit bytes by $((size - limit))"; fail=1; fi
}
linux_stub=${ZUP_LINUX_STUB:-}
if [ -n "$linux_stub" ] && [ -f "$linux_stub" ]; then
  check_size "$linux_stub"
  file "$linux_stub" | grep -q 'statically linked' || { echo "FAIL: the Linux stub is not static"; fail=1; }
else
  echo "SKIP: the shipped Linux stub is not built"
fi
for stub in "${ZUP_WIN32_STUB:-}" "${ZUP_WIN64_STUB:-}"; do
  if [ -z "$stub" ] || [ ! -f "$stub" ]; then echo "SKIP: no Windows stub built"; continue; fi
  check_size "$stub"
  dlls=$(x86_64-w64-mingw32-objdump -p "$stub" 2>/dev/null | awk '/DLL Name/ {print tolower($3)}' | sort -u)
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll|user32.dll|gdi32.dll|advapi32.dll|shell32.dll|ole32.dll|oleaut32.dll|comctl32.dll|comdlg32.dll|msvcrt.dll|shlwapi.dll) ;;
      *) echo "FAIL: $stub needs $dll"; fail=1 ;;
    esac
  done
done
if [ -n "${ZUP_WIN32_STUB:-}" ] && [ -f "$ZUP_WIN32_STUB" ]; then
  desc=$(file "$ZUP_WIN32_STUB")
  echo "$desc"
  echo "$desc" | grep -q 'PE32 executable (GUI) Intel 80386' || { echo "FAIL: zupsfx.exe is not a PE32 GUI executable"; fail=1; }
fi
exit $fail
