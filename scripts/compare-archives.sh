#!/usr/bin/env bash
# Packs the same inputs with two zup-pack builds at every level and with the options that change
# the stream (solid, PPM, filters, encryption) and compares the archives byte for byte. Used to
# show that a change that should not touch the output does not.
#   scripts/compare-archives.sh OLD_ZUP_PACK NEW_ZUP_PACK [INPUT...]
# Volumes and self-extractors (with the stubs of out/linux, out/win32, out/win64 when built) are
# compared at two levels.
# Without INPUTs it packs a few folders of this source tree, a program (x86 code for the filters)
# and a block of random bytes.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 OLD_ZUP_PACK NEW_ZUP_PACK [INPUT...]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The salts of enciphered archives come from getrandom: a stand-in that counts makes them the
# same in both runs (the packers are dynamically linked native builds).
cat >"$work/fixed_random.cpp" <<'CODE'
#include <sys/types.h>
#include <cstddef>
static unsigned char next_byte = 0;
extern "C" ssize_t getrandom(void* buffer, size_t count, unsigned) {
    for (size_t i = 0; i < count; ++i) static_cast<unsigned char*>(buffer)[i] = next_byte++;
    return static_cast<ssize_t>(count);
}
CODE
c++ -shared -fPIC -O1 -o "$work/fixed_random.so" "$work/fixed_random.cpp"
# One copy of the inputs, so that both packers see the same names and times.
mkdir -p "$work/in"
if [ $# -gt 0 ]; then
  cp -a "$@" "$work/in/"
else
  cp -a "$root/codec" "$root/docs" "$work/in/"
  cp "$old" "$work/in/program"
  head -c 100000 /dev/urandom >"$work/in/random.bin"
  : >"$work/in/empty"
fi
option_sets=(
  ""
  "--solid"
  "--ppm=auto"
  "--solid --ppm=auto"
  "--no-filters"
  "-mt 1 -p secret"
  "-mt 1 -hp secret --solid"
)
failed=0
runs=0
# One run: both packers with the same options, every file they wrote compared (a set of
# volumes is several).
compare() {
  local label=$1
  shift
  rm -rf "$work/old" "$work/new"
  mkdir "$work/old" "$work/new"
  (cd "$work/in" && LD_PRELOAD="$work/fixed_random.so" "$old" "$@" --no-verify -q "$work/old/a.zup" . >/dev/null)
  (cd "$work/in" && LD_PRELOAD="$work/fixed_random.so" "$new" "$@" --no-verify -q "$work/new/a.zup" . >/dev/null)
  runs=$((runs + 1))
  if ! diff -r "$work/old" "$work/new" >/dev/null; then
    echo "DIFFERENT: $label"
    failed=1
  fi
}
for level in 0 1 2 3 4 5; do
  for options in "${option_sets[@]}"; do
    # shellcheck disable=SC2086
    compare "-m$level $options" -m$level $options
  done
done
# Volumes, and the changes zup-pack makes to its copy of a stub, at two levels: the stubs of
# this tree's builds when they are there (the stub is an input here, the same for both).
volume_sets=(
  "-v 64k"
  "-v 64k --old-names"
  "-mt 1 -v 64k -hp secret"
)
for level in 0 3; do
  for options in "${volume_sets[@]}"; do
    # shellcheck disable=SC2086
    compare "-m$level $options" -m$level $options
  done
  if [ -f "$root/out/win64/zupsfx64.exe" ]; then
    compare "-m$level --sfx win64 --elevate --version-info" -m$level "--sfx=$root/out/win64/zupsfx64.exe" \
      --elevate --version-info "Product=Compare,Version=1.2.3,Company=Me, Inc."
  fi
  if [ -f "$root/out/win32/zupsfx.exe" ]; then
    compare "-m$level --sfx win32 -v 64k" -m$level "--sfx=$root/out/win32/zupsfx.exe" -v 64k
  fi
  if [ -f "$root/out/linux/zupsfx" ]; then
    compare "-m$level --sfx linux --require-root" -m$level "--sfx=$root/out/linux/zupsfx" --require-root
  fi
done
if [ $failed -ne 0 ]; then
  echo "archives differ" >&2
  exit 1
fi
echo "$runs archives byte-identical"
