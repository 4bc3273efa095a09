#!/usr/bin/env bash
# Installs what the builds and tests need, when it is missing (Debian packages).
set -euo pipefail
need=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || need+=(cmake)
have g++ || need+=(g++)
have clang++ || need+=(clang)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
have i686-w64-mingw32-g++ || need+=(g++-mingw-w64-i686)
have x86_64-w64-mingw32-g++ || need+=(g++-mingw-w64-x86-64)
have wine || need+=(wine wine64)
have Xvfb || need+=(xvfb)
have xdotool || need+=(xdotool)
# A window manager for the display the Wine benchmark runs on (the tests run without one).
have evilwm || need+=(evilwm)
have import || need+=(imagemagick)
have python3 || need+=(python3)
have file || need+=(file)
have osslsigncode || need+=(osslsigncode)
have openssl || need+=(openssl)
have gzip || need+=(gzip)
have bzip2 || need+=(bzip2)
have xz || need+=(xz-utils)
have zstd || need+=(zstd)
# The public PPMd decoder the benchmarks time the PPM model against (only run, as a black box).
have 7zz || need+=(7zip)
# The installer builders the benchmarks compare against (only run, as black boxes, for figures).
have makensis || need+=(nsis)
have makeself || need+=(makeself)
[ -x /usr/bin/time ] || need+=(time)
have ccache || need+=(ccache)
[ -f /usr/lib/x86_64-linux-musl/libc.a ] || need+=(musl-tools musl-dev)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
# 32-bit Wine runs the 32-bit stub; it needs the i386 architecture. The tests start programs
# through tests/wine/run_wine.sh (wine64 for 64-bit ones, in a prefix of their own). Some kernels
# run no 32-bit code at all (a VM without compat mode): there the 32-bit loader fails with "Exec
# format error" and would take the 64-bit programs down with it, so a tiny 32-bit program (exit
# through int 0x80) is tried first.
can_run_32bit() {
  local probe
  probe=$(mktemp)
  python3 - "$probe" <<'PY'
import struct, sys
code = bytes([0xB8, 1, 0, 0, 0, 0x31, 0xDB, 0xCD, 0x80])  # mov eax,1; xor ebx,ebx; int 0x80
base, size = 0x08048000, 52 + 32 + 9
elf = b"\x7fELF\x01\x01\x01" + bytes(9)
elf += struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, base + 84, 52, 0, 0, 52, 32, 1, 0, 0, 0)
elf += struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
open(sys.argv[1], "wb").write(elf + code)
PY
  chmod +x "$probe"
  local ok=1
  "$probe" 2>/dev/null && ok=0
  rm -f "$probe"
  return $ok
}
foreign=()
if ! dpkg-query -W -f '${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
  if can_run_32bit; then
    need+=(wine32:i386)
    dpkg --print-foreign-architectures | grep -qx i386 || foreign=(i386)
  else
    echo "note: this kernel runs no 32-bit programs: 32-bit Wine is not installed, the 32-bit stub is not run"
  fi
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ ${#foreign[@]} -eq 0 ] || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
