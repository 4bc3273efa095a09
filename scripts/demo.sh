#!/usr/bin/env bash
# The main job on a demo: builds the Linux stub and zup-pack, packs examples/demo into a
# self-extractor with a setup script in its comment, runs it silently into a temp folder and
# lists what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B out/linux -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=OFF >/dev/null
cmake --build out/linux -j 2 --target zupsfx
cmake -S . -B out/native -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=OFF >/dev/null
cmake --build out/native -j 2 --target zup-pack zup

demo=$(mktemp -d)
echo "== Packing examples/demo with the script examples/demo-script.txt"
out/native/zup-pack -m5 --ppm=auto --comment examples/demo-script.txt --sfx out/linux/zupsfx \
    "$demo/setup" examples/demo/
echo
echo "== What the self-extractor holds (zup l)"
out/native/zup l "$demo/setup"
echo
mkdir "$demo/installed"
echo "== Running $demo/setup -s in $demo/installed"
status=0
(cd "$demo/installed" && "$demo/setup" -s) || status=$?
echo "exit code $status"
echo
echo "== Files it made"
(cd "$demo/installed" && find . -mindepth 1 | sort | while read -r f; do
    if [ -d "$f" ]; then echo "  $f/"; else printf '  %-32s %8d bytes\n' "$f" "$(stat -c %s "$f")"; fi
done)
if diff -r examples/demo "$demo/installed" >/dev/null; then
    echo "The installed files equal examples/demo."
else
    echo "The installed files differ from examples/demo!"
    exit 1
fi
exit "$status"
