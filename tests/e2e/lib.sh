# shellcheck shell=bash
# Helpers shared by the shell end-to-end tests; sourced, never run:
#   set -u
#   . "$(dirname "$0")/lib.sh"
# ctest passes ZUP_BUILD, ZUP_SOURCE and the ZUP_*_STUB paths; run by hand, the source tree is
# the one this file lies in and the build is its out/native.

zup_source=${ZUP_SOURCE:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
zup_build=${ZUP_BUILD:-$zup_source/out/native}
runner=$zup_source/tests/wine/run_wine.sh

# The Linux stub: the shipped (musl) one when built, else the build's own.
linux_stub() {
  if [ -n "${ZUP_LINUX_STUB:-}" ] && [ -f "$ZUP_LINUX_STUB" ]; then echo "$ZUP_LINUX_STUB"; else echo "$zup_build/zupsfx"; fi
}

# new_work [DIR-PREFIX]: a fresh folder in $work (its physical path: the tests compare paths the
# stub resolved), removed at exit with everything at_exit was given first. Folders a case made
# read-only are made writable again so that they go too.
exit_commands=()
at_exit() { exit_commands+=("$1"); }
run_exit_commands() {
  local c
  for c in "${exit_commands[@]}"; do eval "$c"; done
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
new_work() {
  work=$(cd "$(mktemp -d ${1:+"/tmp/$1.XXXXXX"})" && pwd -P)
  trap run_exit_commands EXIT
}

# check CONDITION MESSAGE: CONDITION is evaluated; when it fails, "FAIL: [label: ]MESSAGE" is
# printed, on_fail is called when the test defines it, and the test will exit with 1. The label
# names the case a test is in ($check_label). With check_says_ok set, a check that holds prints
# "ok: [label: ]MESSAGE".
fail=0
check() {
  if ! eval "$1"; then
    echo "FAIL: ${check_label:+$check_label: }$2"
    if declare -F on_fail >/dev/null; then on_fail; fi
    fail=1
  elif [ -n "${check_says_ok:-}" ]; then
    echo "ok: ${check_label:+$check_label: }$2"
  fi
}
# The test's exit: 0 when every check held.
finish() { exit $fail; }

# make_sfx ZUP-PACK-ARGUMENTS...: zup-pack -q with them; a failure ends the test.
make_sfx() {
  "$zup_build/zup-pack" -q "$@" >/dev/null || { echo "FAIL: zup-pack -q $*"; exit 1; }
}

# sandbox DIR [TMPDIR]: HOME, the XDG folders, the program files folder and TMPDIR of the runs
# (saved paths, shortcuts, the temporary folder) inside DIR/home; TMPDIR defaults to DIR/home.
sandbox() {
  export HOME="$1/home" XDG_CONFIG_HOME="$1/home/.config" XDG_DATA_HOME="$1/home/.local/share" \
         ZUPSFX_PROGRAM_FILES="$1/home/programs" TMPDIR="${2:-$1/home}"
  mkdir -p "$HOME" "$TMPDIR"
}

# Skips the test unless the Linux and both Windows stubs are built.
need_three_stubs() {
  local s
  for s in "${ZUP_LINUX_STUB:-}" "${ZUP_WIN32_STUB:-}" "${ZUP_WIN64_STUB:-}"; do
    if [ -z "$s" ] || [ ! -f "$s" ]; then echo "SKIP: the three stubs are not built (scripts/build-all.sh)"; exit 77; fi
  done
}

# Waits up to 10 s for a file that a program started by a run writes after the run has ended.
wait_for_file() {
  local _
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.1; done
  return 1
}

# ---- Wine

# need_wine PROGRAM: skips the test (77, with the reason) unless this machine runs PROGRAM's kind.
need_wine() { bash "$runner" --can-run "$1" || exit 77; }
# need_tools TOOL...: skips the test unless every tool is on PATH.
need_tools() {
  local t
  for t in "$@"; do command -v "$t" >/dev/null || { echo "SKIP: $t is missing"; exit 77; }; done
}
# need_files FILE...: skips the test unless every file is built.
need_files() {
  local f
  for f in "$@"; do [ -n "$f" ] && [ -f "$f" ] || { echo "SKIP: ${f:-a program} is not built"; exit 77; }; done
}
# wine PROGRAM ARGS...: PROGRAM under Wine, ended after $wine_timeout seconds when that is set.
wine() {
  if [ -n "${wine_timeout:-}" ]; then timeout -k 5 "$wine_timeout" bash "$runner" "$@"; else bash "$runner" "$@"; fi
}
# pe_kind PROGRAM: win32 or win64, by the machine field of its PE header (at 0x3c + 4).
pe_kind() {
  if [ "$(od -An -tx2 -j$(( $(od -An -tu4 -j60 -N4 "$1") + 4 )) -N2 "$1" | tr -d ' ')" = 014c ]; then echo win32; else echo win64; fi
}
# The Windows form of a Unix path (drive Z:).
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# on_display GUARD SECONDS "$@": runs the test again on an X display of its own (xvfb-run, its
# files in the build's gui-tmp) unless the environment variable GUARD says it already is.
on_display() {
  local guard=$1 seconds=$2
  shift 2
  [ -n "${!guard:-}" ] && return 0
  mkdir -p "$zup_build/gui-tmp"
  TMPDIR=$zup_build/gui-tmp exec env "$guard=1" timeout -k 10 "$seconds" \
    xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
}

# wine_prefix NAME: a Wine prefix of the test's own ($zup_build/NAME, so that no other Wine
# user's wineserver is touched and the registry values the test writes stay there), made ready,
# with one wineserver kept for the whole test and ended at exit. No menu builder: on a fresh
# prefix it converts every new shortcut into desktop entries in the background.
wine_prefix() {
  export WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d WINEPREFIX=$zup_build/$1
  at_exit 'bash "$runner" --server -k >/dev/null 2>&1'
  bash "$runner" --prefix >/dev/null || { echo "FAILED: no Wine prefix"; exit 1; }
}
keep_wine_server() { bash "$runner" --server -p 60 >/dev/null 2>&1; }
# Without a window manager Wine draws the captions and frames itself once the prefix says so,
# so that the screenshots show them.
wine_draws_frames() {
  timeout 60 bash "$runner" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null 2>&1
}
# screenshots_in DIR: $shots, made and emptied (a picture of an earlier run is no evidence).
screenshots_in() {
  shots=$1
  mkdir -p "$shots"
  rm -f "$shots"/*.png
}

# run_driver SECONDS SCRIPT: the UI driver (tests/gui/ui_driver.cpp, $driver) runs SCRIPT; its
# lines are passed on, and each "SHOT NAME X Y W H" it asks for is cut from the screen at that
# rectangle (the whole screen when it has no size) into $shots/NAME.png. Returns the driver's
# status.
run_driver() {
  local line shot x y w h
  timeout -k 5 "$1" bash "$runner" "$driver" "$2" 2>&1 | while IFS= read -r line; do
    line=${line%$'\r'}
    case $line in
      SHOT\ *)
        read -r _ shot x y w h <<<"$line"
        if [ "$w" -gt 0 ] && [ "$h" -gt 0 ]; then
          import -window root -crop "${w}x${h}+${x}+${y}" +repage "$shots/$shot.tmp.png" 2>/dev/null
        else
          import -window root "$shots/$shot.tmp.png" 2>/dev/null
        fi
        mv -f "$shots/$shot.tmp.png" "$shots/$shot.png"
        echo "   screenshot $shot.png"
        ;;
      *) echo "   $line" ;;
    esac
  done
  return "${PIPESTATUS[0]}"
}
