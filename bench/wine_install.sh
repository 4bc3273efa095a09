#!/usr/bin/env bash
# wine_install.sh PAYLOAD RUNS ZUP_EXE [NSIS_EXE]: installs PAYLOAD's files under Wine with the
# Windows self-extractor ZUP_EXE three ways (-q; -s, the window made but hidden; the start dialog
# shown, Install pressed by the UI driver) and with the NSIS installer NSIS_EXE (/S), each into a
# fresh folder, the installed files compared with PAYLOAD. Prints one line per figure, the best
# wall time of RUNS:
#   zup_q SECONDS / zup_s SECONDS / zup_shown SECONDS / zup_shown_fixed SECONDS / nsis SECONDS
# zup_shown runs from the click on Install to the end of the process; zup_shown_fixed is the same
# for an installer of two small files (what the shown dialog costs whatever the payload).
# Needs a display (run it under xvfb-run), WINEPREFIX, and ZUP_UI_DRIVER (zup_ui_driver.exe);
# a window manager (evilwm) runs on the display when there is one, as on any desktop: without
# one, Wine waits 2 s for every closing top-level window to leave a state no window manager
# ever gave it (x11drv's wait_for_withdrawn_state times out), a cost no user pays. The line
# "wm NAME" (or "wm none") tells which.
# ZUP_WINE_MODES picks the ways (default "q s shown"); ZUP_SMALL_EXE and ZUP_SMALL_PAYLOAD give
# the two-file installer and its files; ZUP_WINE_WM names the window manager (none: without).
set -euo pipefail
payload=$1 runs=$2 zup_exe=$3 nsis_exe=${4:-}
here=$(cd "$(dirname "$0")/.." && pwd)
runner=$here/tests/wine/run_wine.sh
driver=${ZUP_UI_DRIVER:?the UI driver (zup_ui_driver.exe)}
work=$(mktemp -d "${TMPDIR:-/tmp}/zup_wine_bench.XXXXXX")
wm_pid=
trap 'bash "$runner" --server -k >/dev/null 2>&1; [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; rm -rf "$work"' EXIT
if [ "${ZUP_WINE_WM:-evilwm}" != none ] && command -v "${ZUP_WINE_WM:-evilwm}" >/dev/null 2>&1; then
  "${ZUP_WINE_WM:-evilwm}" >/dev/null 2>&1 &
  wm_pid=$!
  sleep 0.5
  kill -0 "$wm_pid" 2>/dev/null || wm_pid=
fi
if [ -n "$wm_pid" ]; then echo "wm ${ZUP_WINE_WM:-evilwm}"; else echo "wm none"; fi
export WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
bash "$runner" --prefix >/dev/null
bash "$runner" --server -p 600 >/dev/null 2>&1 || true

dest=$work/dest
windows_dest="Z:${dest//\//\\}"
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
same_files() {
  diff -r -q "$1" "$dest" >/dev/null || { echo "wine_install.sh: $2 installed other files" >&2; exit 1; }
}

# one HOW EXE: a run into a fresh $dest; prints its seconds.
one() {
  local how=$1 exe=$2 start end
  rm -rf "$dest" && mkdir -p "$dest"
  case $how in
    q | s)
      start=$(now)
      bash "$runner" "$exe" "-$how" -d "$windows_dest" >/dev/null 2>&1
      end=$(now)
      ;;
    shown)
      printf 'start %s %s\nwindow "Kolvex self-extracting archive"\nclick 1\nexit 0 900\n' "$dest" "$exe" >"$work/drive.drv"
      # The driver's lines as they come, each with the time it came.
      bash "$runner" "$driver" "$work/drive.drv" 2>&1 | while IFS= read -r line; do echo "$(now) $line"; done >"$work/drive.log"
      start=$(grep -m1 ' ok: clicked 1' "$work/drive.log" | cut -d' ' -f1)
      end=$(grep -m1 ' ok: exit code 0' "$work/drive.log" | cut -d' ' -f1)
      [ -n "$start" ] && [ -n "$end" ] || { echo "wine_install.sh: the driven run failed:" >&2; cat "$work/drive.log" >&2; exit 1; }
      ;;
    nsis)
      start=$(now)
      bash "$runner" "$exe" /S "/D=$windows_dest" >/dev/null 2>&1
      end=$(now)
      ;;
  esac
  elapsed "$start" "$end"
}

# best NAME HOW EXE FILES: the least of RUNS runs, the files checked after each.
best() {
  local name=$1 how=$2 exe=$3 files=$4 i t least=
  for ((i = 0; i < runs; i++)); do
    t=$(one "$how" "$exe")
    same_files "$files" "$name"
    if [ -z "$least" ] || awk -v a="$t" -v b="$least" 'BEGIN { exit !(a < b) }'; then least=$t; fi
  done
  echo "$name $least"
}

for how in ${ZUP_WINE_MODES:-q s shown}; do best "zup_$how" "$how" "$zup_exe" "$payload"; done
if [[ " ${ZUP_WINE_MODES:-shown} " == *" shown "* ]] && [ -n "${ZUP_SMALL_EXE:-}" ]; then
  best zup_shown_fixed shown "$ZUP_SMALL_EXE" "$ZUP_SMALL_PAYLOAD"
fi
[ -n "$nsis_exe" ] && best nsis nsis "$nsis_exe" "$payload"
exit 0
