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
[ -x /usr/bin/time ] || need+=(time)
have ccache || need+=(ccache)
[ -f /usr/lib/x86_64-linux-musl/libc.a ] || need+=(musl-tools musl-dev)
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
# 32-bit Wine runs the 32-bit stub; it needs the i386 architecture. The tests start programs
# through tests/wine/run_wine.sh (wine64 for 64-bit ones, in a prefix of their own). On a kernel
# without IA-32 emulation no 32-bit program starts ("Exec format error", seen with the 32-bit
# loader /lib/ld-linux.so.2): 32-bit Wine is then not installed, since Debian's `wine` wrapper
# would send every program, 64-bit ones too, to a loader that cannot start.
runs_32bit() {
  [ -x /lib/ld-linux.so.2 ] || return 0  # nothing 32-bit here to try: assume it runs
  /lib/ld-linux.so.2 --version >/dev/null 2>&1
}
foreign=()
if ! runs_32bit; then
  echo "install-deps: this kernel runs no 32-bit programs; 32-bit Wine is left out (the 32-bit stub's tests skip)"
elif ! dpkg -s wine32:i386 >/dev/null 2>&1; then
  need+=(wine32:i386)
  dpkg --print-foreign-architectures | grep -qx i386 || foreign=(i386)
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  [ ${#foreign[@]} -eq 0 ] || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq "${need[@]}" >/dev/null
fi
