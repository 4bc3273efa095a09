#!/usr/bin/env bash
# Builds every target: the shipped Linux stub (out/linux, static against musl), tools and tests
# (out/native), both Windows stubs (out/win32, out/win64) and the sanitizer build of the tests
# (out/asan, when asked).
#
# Every option a build relies on is given here, never taken from a folder's cache: the demo
# configures out/native without tests, and a cached ZUP_TESTS=OFF must not survive into this build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
launcher=()
if command -v ccache >/dev/null 2>&1; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
fi
configure() {
  cmake "$@" "${launcher[@]}" >/dev/null
}
configure -S . -B out/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZUP_TESTS=OFF -DZUP_SANITIZE=OFF -DZUP_FUZZ=OFF
cmake --build out/win32 -j "$jobs" --target zupsfx
configure -S . -B out/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZUP_TESTS=OFF -DZUP_SANITIZE=OFF -DZUP_FUZZ=OFF
cmake --build out/win64 -j "$jobs" --target zupsfx64 zup_ui_driver zup_ui_record zup-pack zup
configure -S . -B out/linux -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZUP_TESTS=OFF -DZUP_SANITIZE=OFF -DZUP_FUZZ=OFF
cmake --build out/linux -j "$jobs" --target zupsfx
configure -S . -B out/native -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=ON -DZUP_SANITIZE=OFF -DZUP_FUZZ=OFF \
  -DZUP_LINUX_STUB="$PWD/out/linux/zupsfx" -DZUP_WIN64_STUB="$PWD/out/win64/zupsfx64.exe" \
  -DZUP_WIN32_STUB="$PWD/out/win32/zupsfx.exe"
cmake --build out/native -j "$jobs"
if [ "${1:-}" = "--asan" ]; then
  CC=clang CXX=clang++ configure -S . -B out/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUP_TESTS=ON \
    -DZUP_SANITIZE=ON -DZUP_FUZZ=OFF -DZUP_LINUX_STUB="$PWD/out/linux/zupsfx" \
    -DZUP_WIN64_STUB="$PWD/out/win64/zupsfx64.exe" -DZUP_WIN32_STUB=
  cmake --build out/asan -j "$jobs"
fi
