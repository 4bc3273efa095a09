#!/usr/bin/env bash
# Install speed of two builds of one stub, for a change of compiler flags or code size: the -m3
# archive of the benchmark corpus behind each stub, installed RUNS times each in turns (which one
# goes first alternates), the files compared with the corpus after every run. Prints each stub's
# best and median and the ratio of the medians (new / old: below 1.00x is faster).
#
#   bash bench/stub_install.sh OLD_STUB NEW_STUB [RUNS]      (RUNS default 7)
#
# Linux stubs are timed in CPU seconds (user + system). Windows stubs run under Wine
# (tests/wine/run_wine.sh) and are timed in wall seconds: their CPU time is spread over Wine's
# own processes. ZUP_BENCH_CORPUS names the corpus (default ../corpus, made by
# ../shared/bench/corpus.sh when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=$(realpath "${1:?usage: stub_install.sh OLD_STUB NEW_STUB [RUNS]}")
new=$(realpath "${2:?usage: stub_install.sh OLD_STUB NEW_STUB [RUNS]}")
runs=${3:-7}
corpus=${ZUP_BENCH_CORPUS:-$root/../corpus}
files=(text.txt source.py exec.bin image.rgb audio.pcm random.bin)
[ -f "$corpus/.done" ] || bash "$root/../shared/bench/corpus.sh" "$corpus" >&2
pack=$root/out/native/zup-pack
[ -x "$pack" ] || { echo "stub_install.sh: build out/native first (scripts/build-all.sh)" >&2; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zup_stub_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

inputs=()
for f in "${files[@]}"; do inputs+=("$corpus/$f"); done
"$pack" -q -m3 -mt 2 "$work/m3.zup" "${inputs[@]}"
windows=
case $new in *.exe) windows=1 ;; esac
for kind in old new; do
  stub=$old
  [ $kind = new ] && stub=$new
  exe=$work/setup-$kind
  [ -n "$windows" ] && exe=$exe.exe
  cat "$stub" "$work/m3.zup" >"$exe"
  chmod +x "$exe"
done
[ -n "$windows" ] && bash tests/wine/run_wine.sh --prefix >/dev/null

# one KIND: installs once into a new folder, appends the seconds to $work/KIND.times.
one() {
  local kind=$1 exe=$work/setup-$1 dest=$work/dest
  rm -rf "$dest"
  mkdir -p "$dest"
  if [ -n "$windows" ]; then
    (cd "$dest" && /usr/bin/time -f '%e' -o "$work/time" bash "$root/tests/wine/run_wine.sh" "$exe.exe" -q >/dev/null)
    cat "$work/time" >>"$work/$kind.times"
  else
    /usr/bin/time -f '%U %S' -o "$work/time" "$exe" --target "$dest" -s >/dev/null
    awk '{ printf "%.2f\n", $1 + $2 }' "$work/time" >>"$work/$kind.times"
  fi
  for f in "${files[@]}"; do
    cmp -s "$corpus/$f" "$dest/$f" || { echo "stub_install.sh: the $kind stub installed $f wrongly" >&2; exit 1; }
  done
}
for ((i = 0; i < runs; i++)); do
  if ((i % 2 == 0)); then one old; one new; else one new; one old; fi
done
stats() { sort -n "$work/$1.times" | awk '{ v[NR] = $1 } END { printf "%s %s\n", v[1], v[int((NR + 1) / 2)] }'; }
read -r old_best old_median < <(stats old)
read -r new_best new_median < <(stats new)
unit="CPU s"
[ -n "$windows" ] && unit="wall s under Wine"
echo "old $(basename "$old") $(stat -c %s "$old") bytes: best $old_best, median $old_median ($unit)"
echo "new $(basename "$new") $(stat -c %s "$new") bytes: best $new_best, median $new_median ($unit)"
awk -v a="$new_median" -v b="$old_median" 'BEGIN { printf "new / old (medians of %d runs): %.2fx\n", '"$runs"', a / b }'
