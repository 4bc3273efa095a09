#!/usr/bin/env bash
# Runs a Windows program for the tests under Wine: with the loader its PE header asks for, in a
# Wine prefix of the tests' own that is made afresh when missing or made for another set of
# loaders (a prefix made before 32-bit Wine was installed fails with "could not load
# kernel32.dll", exit 53).
#
#   run_wine.sh PROGRAM [ARGS...]  run it (a name without a path, such as reg or winepath, is a
#                                  Wine builtin and runs 64-bit); the exit code is the program's
#   run_wine.sh --can-run PROGRAM  exit 0 when this machine runs the program's kind under Wine,
#                                  else print why and exit 77 (the tests' skip code)
#   run_wine.sh --prefix           make the prefix ready and print its path
#   run_wine.sh --server ARGS...   the prefix's wineserver (-k ends it, -p keeps it)
#
# The prefix is $WINEPREFIX when set, else out/wineprefix of the source tree. Debian's `wine`
# wrapper prefers the 32-bit loader once wine32 is installed, also for 64-bit programs, and on a
# kernel without IA-32 emulation that loader cannot start at all: 64-bit programs therefore go
# to wine64 directly.
set -u
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
export WINEPREFIX=${WINEPREFIX:-$(dirname "$(dirname "$here")")/out/wineprefix}
export WINEDEBUG=${WINEDEBUG:--all}
# No menu builder: it turns every new shortcut into desktop entries in the background.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-winemenubuilder.exe=d}

loader64() {
  local p
  for p in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)" "$(command -v wine 2>/dev/null)"; do
    [ -n "$p" ] && [ -x "$p" ] && { echo "$p"; return 0; }
  done
  return 1
}
# Debian's 32-bit loader, else a `wine` that is itself a 32-bit program (not Debian's wrapper
# script, which falls back to wine64 when wine32 is missing).
loader32() {
  local p
  [ -x /usr/lib/wine/wine ] && { echo /usr/lib/wine/wine; return 0; }
  p=$(command -v wine 2>/dev/null) || return 1
  file -L "$p" 2>/dev/null | grep -q 'ELF 32-bit' && { echo "$p"; return 0; }
  return 1
}
# The 32-bit loader starts (it prints its version); on a kernel that runs no 32-bit code the
# exec fails with "Exec format error".
runs32() {
  local l
  l=$(loader32) || return 1
  "$l" --version >/dev/null 2>&1
}

# The PE machine field: 14c for i386, 8664 for x86_64 (the header's offset is at 0x3c).
pe_machine() {
  local at
  at=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 1
  [ -n "$at" ] || return 1
  od -An -tx2 -j$((at + 4)) -N2 "$1" 2>/dev/null | tr -d ' ' | sed 's/^0*//'
}

# Why this machine cannot run the program's kind (nothing when it can).
cannot_run() {
  loader64 >/dev/null || { echo "Wine is not installed"; return; }
  if [ -f "$1" ] && [ "$(pe_machine "$1")" = 14c ]; then
    if ! loader32 >/dev/null; then
      echo "32-bit Wine (wine32:i386) is not installed"
    elif ! runs32; then
      # "Exec format error": a kernel without IA-32 emulation, which runs no 32-bit code at all.
      echo "the 32-bit Wine loader cannot start here: $("$(loader32)" --version 2>&1 | head -n 1)"
    fi
  fi
}

# Makes the prefix unless it is there, whole, and was made for the loaders this machine runs now.
ensure_prefix() {
  local stamp="$WINEPREFIX/.zup-prefix" want
  want="wine $("$(loader64)" --version 2>/dev/null); 32-bit: $(runs32 && echo yes || echo no); home: own"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && return 0
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    # Tests run side by side: one makes the prefix, the others wait for it.
    flock 9
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && exit 0
    echo "run_wine: making the Wine prefix $WINEPREFIX ($want)" >&2
    wineserver_cmd -k >/dev/null 2>&1
    rm -rf "$WINEPREFIX"
    # The user's shell folders (Desktop, Documents ...) become links to HOME when the prefix is
    # made: a home inside the prefix keeps the tests' shortcuts out of the real one.
    mkdir -p "$WINEPREFIX/home"
    if runs32; then
      HOME=$WINEPREFIX/home timeout 300 "$(loader32)" wineboot -i >/dev/null 2>&1
    else
      HOME=$WINEPREFIX/home WINEARCH=win64 timeout 300 "$(loader64)" wineboot -i >/dev/null 2>&1
    fi
    wineserver_cmd -w >/dev/null 2>&1
    [ -f "$WINEPREFIX/system.reg" ] || { echo "run_wine: wineboot made no prefix" >&2; exit 1; }
    printf '%s\n' "$want" > "$stamp"
  ) 9>"$WINEPREFIX.lock"
}

wineserver_cmd() {
  local s
  for s in /usr/lib/wine/wineserver64 /usr/lib/wine/wineserver32 "$(command -v wineserver 2>/dev/null)"; do
    [ -n "$s" ] && [ -x "$s" ] && { "$s" "$@"; return; }
  done
  return 1
}

case ${1:-} in
  --can-run)
    why=$(cannot_run "${2:?run_wine.sh --can-run PROGRAM}")
    [ -z "$why" ] && exit 0
    echo "SKIP: ${2##*/}: $why"
    exit 77
    ;;
  --prefix)
    ensure_prefix || exit 1
    echo "$WINEPREFIX"
    ;;
  --server)
    shift
    wineserver_cmd "$@"
    ;;
  "")
    echo "usage: run_wine.sh PROGRAM [ARGS...]" >&2
    exit 2
    ;;
  *)
    why=$(cannot_run "$1")
    [ -z "$why" ] || { echo "run_wine: ${1##*/}: $why" >&2; exit 77; }
    ensure_prefix || exit 1
    if [ -f "$1" ] && [ "$(pe_machine "$1")" = 14c ]; then
      exec "$(loader32)" "$@"
    fi
    exec "$(loader64)" "$@"
    ;;
esac
