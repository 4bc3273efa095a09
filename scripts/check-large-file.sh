#!/usr/bin/env bash
# Manual check of a file over 4 GiB: a self-extractor holding 4 GiB + 4097 zero bytes (a packed
# stream of a few megabytes) is run natively and under Wine through both Windows stubs (each where
# this machine runs its kind); the extracted file must have the right size and CRC-32. Needs the
# builds of scripts/build-all.sh and about 4.5 GiB free under TMPDIR at a time. Usage: bash scripts/check-large-file.sh [SIZE]
set -euo pipefail
cd "$(dirname "$0")/.."
size=${1:-$(( (4 << 30) + 4097 ))}
cmake --build out/native -j 2 --target large_zero_archive >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/zup_large.XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0

check() {  # label, self-extractor, runner...
  local label=$1 exe=$2
  shift 2
  mkdir -p "$work/dest"
  local start=$SECONDS code=0
  (cd "$work/dest" && "$@" "$exe" -s >"$work/output.txt" 2>&1) || code=$?
  local seconds=$((SECONDS - start))
  local file="$work/dest/zeros.bin"
  if [ "$code" -ne 0 ] || [ ! -f "$file" ]; then
    echo "FAIL $label: exit $code"; cat "$work/output.txt"; status=1
  else
    local got_size got_crc
    got_size=$(stat -c %s "$file")
    got_crc=$(python3 -c 'import sys, zlib
crc = 0
with open(sys.argv[1], "rb") as f:
    for chunk in iter(lambda: f.read(1 << 22), b""):
        crc = zlib.crc32(chunk, crc)
print("%08x" % crc)' "$file")
    if [ "$got_size" = "$size" ] && [ "$got_crc" = "$crc" ]; then
      echo "ok   $label: $got_size bytes, CRC $got_crc, $seconds s"
    else
      echo "FAIL $label: $got_size bytes, CRC $got_crc (want $size, $crc)"; status=1
    fi
  fi
  rm -rf "$work/dest"
}

read -r _ crc < <(out/native/tests/large_zero_archive out/linux/zupsfx "$work/setup" "$size")
chmod +x "$work/setup"
echo "archive: $(stat -c %s "$work/setup") bytes for $size zero bytes, CRC $crc"
check "native" "$work/setup"
rm -f "$work/setup"
# Both Windows stubs: the 32-bit one keeps sizes past 4 GiB in 64-bit arithmetic of its own.
for win_stub in out/win64/zupsfx64.exe out/win32/zupsfx.exe; do
  if [ ! -f "$win_stub" ]; then
    echo "skip $win_stub: not built"
  elif ! why=$(bash tests/wine/run_wine.sh --can-run "$win_stub"); then
    echo "skip $win_stub: $why"
  else
    out/native/tests/large_zero_archive "$win_stub" "$work/setup.exe" "$size" >/dev/null
    check "Wine, $(basename "$win_stub")" "$work/setup.exe" bash tests/wine/run_wine.sh
    rm -f "$work/setup.exe"
  fi
done
exit $status
