#!/usr/bin/env bash
# Builds every target: the shipped Linux stub (out/linux, static against musl), tools and tests
# (out/native), both Windows stubs (out/win32, out/win64) and the sanitizer build of the tests
# (out/asan, when asked).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}
cmake -S . -B out/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build out/win32 -j "$jobs" --target zupsfx
cmake -S . -B out/win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build out/win64 -j "$jobs" --target zupsfx64 zup_ui_driver
cmake -S . -B out/linux -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DZUP_TESTS=OFF >/dev/null
cmake --build out/linux -j "$jobs" --target zupsfx
cmake -S . -B out/native -DCMAKE_BUILD_TYPE=Release -DZUP_LINUX_STUB="$PWD/out/linux/zupsfx" -DZUP_WIN64_STUB="$PWD/out/win64/zupsfx64.exe" \
  -DZUP_WIN32_STUB="$PWD/out/win32/zupsfx.exe" >/dev/null
cmake --build out/native -j "$jobs"
if [ "${1:-}" = "--asan" ]; then
  CC=clang CXX=clang++ cmake -S . -B out/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUP_SANITIZE=ON \
    -DZUP_LINUX_STUB="$PWD/out/linux/zupsfx" \
    -DZUP_WIN64_STUB="$PWD/out/win64/zupsfx64.exe" >/dev/null
  cmake --build out/asan -j "$jobs"
fi
