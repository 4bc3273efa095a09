#!/usr/bin/env bash
# Builds the Linux stub and runs it: the main job on a demo.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B out/linux -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=OFF >/dev/null
cmake --build out/linux -j 2 --target zupsfx
demo=$(mktemp -d)
cp out/linux/zupsfx "$demo/setup"
cd "$demo"
echo "Running $demo/setup -s"
./setup -s || echo "exit code $?"
