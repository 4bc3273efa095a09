#!/usr/bin/env bash
# The main job on a demo: builds the Linux stub and zup-pack, packs examples/demo into a
# self-extractor whose comment is the setup script examples/demo-script.txt (Title, Text, License,
# Path, SavePath, a Shortcut and a Setup program), runs it in the terminal with the answers fed
# in, and shows what it made. Everything happens inside a temporary folder: HOME, the XDG folders,
# TMPDIR and the program files folder point there, so the user's real desktop and menus are never
# touched.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B out/linux -DCMAKE_TOOLCHAIN_FILE=cmake/musl-x86_64.cmake -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=OFF >/dev/null
cmake --build out/linux -j 2 --target zupsfx
cmake -S . -B out/native -DCMAKE_BUILD_TYPE=Release -DZUP_TESTS=OFF >/dev/null
cmake --build out/native -j 2 --target zup-pack zup

demo=$(cd "$(mktemp -d)" && pwd -P)
sandbox=$demo/sandbox
mkdir -p "$sandbox"/{home,config,data,desktop,programs,tmp} "$demo/run"
sandbox_env=(HOME="$sandbox/home" XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data"
             XDG_DESKTOP_DIR="$sandbox/desktop" ZUPSFX_PROGRAM_FILES="$sandbox/programs" TMPDIR="$sandbox/tmp")

echo "== Packing examples/demo with the script examples/demo-script.txt"
out/native/zup-pack -m5 --ppm=auto --comment examples/demo-script.txt --sfx out/linux/zupsfx \
    "$demo/setup" examples/demo/
echo
echo "== What the self-extractor holds (zup l)"
out/native/zup l "$demo/setup"
echo
echo "== Running $demo/setup, answering y (license) and Enter (destination)"
echo "   (HOME, XDG folders, TMPDIR and ZUPSFX_PROGRAM_FILES under $sandbox)"
echo
status=0
# The output is kept too (so its last line, the closing line, can end this demo): off a terminal
# the installer names every file instead of drawing its progress line.
(cd "$demo/run" && printf 'y\n\n' | env "${sandbox_env[@]}" "$demo/setup" demo-argument 2>&1 | tee "$demo/run.txt") ||
    status=$?
echo "exit code $status"
[ "$status" = 0 ] || exit "$status"
installed="$sandbox/programs/Zup demo"
echo
echo "== Files it made in $installed"
(cd "$installed" && find . -mindepth 1 | sort | while read -r f; do
    if [ -d "$f" ]; then echo "  $f/"; else printf '  %-32s %8d bytes  %s\n' "$f" "$(stat -c %s "$f")" "$(stat -c %A "$f")"; fi
done)
if diff -r examples/demo "$installed" >/dev/null && [ -x "$installed/welcome.sh" ]; then
    echo "The installed files equal examples/demo (welcome.sh still executable)."
else
    echo "The installed files differ from examples/demo!"
    exit 1
fi
echo
echo "== The shortcut: $sandbox/data/applications/Zup demo.desktop"
sed 's/^/  /' "$sandbox/data/applications/Zup demo.desktop"
echo
echo "== SavePath remembered the destination: $sandbox/config/zupsfx/saved-paths"
sed 's/^/  /' "$sandbox/config/zupsfx/saved-paths"
echo
# Setup programs are not waited for: the run ends while welcome.sh may still be starting.
note="$sandbox/home/zup-demo-setup.txt"
for _ in $(seq 100); do [ -s "$note" ] && break; sleep 0.1; done
echo "== What the Setup program wrote ($note)"
sed 's/^/  /' "$note"
echo
echo "== How the installer ended (its closing line)"
tail -n 1 "$demo/run.txt"
