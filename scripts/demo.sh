#!/usr/bin/env bash
# Builds the Linux stub and runs it: the main job on a demo.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B out/demo -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=OFF >/dev/null
cmake --build out/demo -j 2 --target zupsfx
demo=$(mktemp -d)
cp out/demo/zupsfx "$demo/setup"
cd "$demo"
echo "Running $demo/setup -s"
./setup -s || echo "exit code $?"
