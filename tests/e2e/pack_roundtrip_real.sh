#!/usr/bin/env bash
# Real files through zup-pack and back: a sample of the system's C headers and Python modules is
# packed at -m1 .. -m5, solid and not, with --ppm=off, --ppm=auto and --ppm=budget, and every
# archive is tested with zup t (each file decoded and its CRC checked), beside the packer's own
# check. First the smallest real case that once gave a solid stream the packer's check did not
# exist to catch: four valgrind headers at -m4/-m5 --solid (packed with --no-verify, so zup t
# judges alone).
# ZUP_ROUNDTRIP_FILES and ZUP_ROUNDTRIP_MB bound the sample (default 2500 files, 12 MB);
# ZUP_ROUNDTRIP_FULL=1 takes the whole tree corpus of ../shared/bench/tree.sh instead.
set -u
build=${ZUP_BUILD:?}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
runs=0
roundtrip() {  # NAME INPUT OPTIONS...
  local name=$1 input=$2; shift 2
  runs=$((runs + 1))
  if ! "$build/zup-pack" -q "$@" "$work/$name.zup" "$input" >"$work/pack.log" 2>&1; then
    echo "FAIL: zup-pack $*: $(grep -v 'differ only in case' "$work/pack.log" | head -3)"
    fail=1
    return
  fi
  if ! "$build/zup" t "$work/$name.zup" >"$work/test.log" 2>&1; then
    echo "FAIL: zup t of zup-pack $*: $(grep -i -E 'crc|corrupt|error' "$work/test.log" | head -3)"
    fail=1
  fi
  rm -f "$work/$name.zup"
}

valgrind=/usr/include/valgrind
if [ -f "$valgrind/pub_tool_tooliface.h" ]; then
  mkdir -p "$work/vg/valgrind"
  cp "$valgrind"/pub_tool_{sparsewa,stacktrace,threadstate,tooliface}.h "$work/vg/valgrind/"
  for level in 4 5; do roundtrip "vg$level" "$work/vg/" -m$level --solid --ppm=off --no-verify; done
else
  echo "note: no valgrind headers here, the four-header case is left out"
fi

mkdir "$work/in"
if [ -n "${ZUP_ROUNDTRIP_FULL:-}" ]; then
  bash "${ZUP_SOURCE:?}/../shared/bench/tree.sh" "$work/in/tree" >/dev/null
else
  python3 - "$work/in" "${ZUP_ROUNDTRIP_FILES:-2500}" "${ZUP_ROUNDTRIP_MB:-12}" <<'PY'
import glob, os, shutil, sys
out, max_files, max_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) << 20
# Every k-th file of each source, in sorted order, so that the sample is the same from run to
# run on one machine and spread over whole folders (neighbours share text, as installers' do).
sources = [("include", sorted(p for p in glob.glob("/usr/include/**/*.h", recursive=True))),
           ("python", sorted(glob.glob("/usr/lib/python3*/**/*.py", recursive=True)))]
for name, paths in sources:
    paths = [p for p in paths if os.path.isfile(p) and not os.path.islink(p) and os.path.getsize(p) < (24 << 10)]
    step = max(1, len(paths) * 2 // max_files)
    total = 0
    for p in paths[::step][: max_files // 2]:
        size = os.path.getsize(p)
        if total + size > max_bytes // 2:
            break
        dst = os.path.join(out, name, os.path.relpath(p, "/"))
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copyfile(p, dst)
        total += size
PY
fi
files=$(find "$work/in" -type f | wc -l)
bytes=$(du -sb "$work/in" | cut -f1)
echo "sample: $files files, $bytes bytes"
for level in 1 2 3 4 5; do
  for solid in "" --solid; do
    for ppm in --ppm=off --ppm=auto --ppm=budget; do
      roundtrip "m$level" "$work/in/" -m$level $solid $ppm
    done
  done
done
echo "round trips: $runs, $([ $fail -eq 0 ] && echo all passed || echo some failed)"
exit $fail
