#!/usr/bin/env bash
# zup-pack streams: a sparse file of zeros far larger than the memory it may use (ulimit -v) is
# packed with every thread count asked for, the archives are the same, and the Linux
# self-extractor gives the file back whole. ZUP_STREAM_SIZE sets the file's size (default 3 GiB;
# the extracted copy needs that much free space under TMPDIR).
set -u
. "$(dirname "$0")/lib.sh"
build=${ZUP_BUILD:?}
stub=${ZUP_LINUX_STUB:-}
if [ -z "$stub" ] || [ ! -f "$stub" ]; then echo "SKIP: no Linux stub (scripts/build-all.sh)"; exit 77; fi
size=${ZUP_STREAM_SIZE:-$((3 << 30))}
# Virtual memory, not resident: thread stacks and allocator arenas count too.
limit_kib=$((640 << 10))
free_kib=$(df -Pk "${TMPDIR:-/tmp}" | awk 'NR == 2 { print $4 }')
if [ "$free_kib" -lt $(( size / 1024 + (256 << 10) )) ]; then echo "SKIP: less than $((size >> 20)) MiB free for the extracted file"; exit 77; fi
new_work

mkdir "$work/in" "$work/dest"
truncate -s "$size" "$work/in/zeros.bin"
printf 'a small file beside it\n' >"$work/in/note.txt"
for threads in 1 2; do
  (ulimit -v "$limit_kib" && exec "$build/zup-pack" -q -m1 -mt "$threads" --sfx="$stub" "$work/setup$threads" "$work/in/") \
    2>"$work/pack$threads.log"
  status=$?
  check "[ $status -eq 0 ]" "zup-pack -mt $threads under ulimit -v $limit_kib: exit $status: $(cat "$work/pack$threads.log")"
done
check "cmp -s '$work/setup1' '$work/setup2'" "-mt 1 and -mt 2 give different archives"
(cd "$work/dest" && "$work/setup1" -s </dev/null >"$work/run.log" 2>&1)
status=$?
check "[ $status -eq 0 ]" "the self-extractor ended with $status: $(cat "$work/run.log")"
got=$(stat -c %s "$work/dest/zeros.bin" 2>/dev/null || echo missing)
check "[ '$got' = '$size' ]" "extracted size $got, not $size"
check "cmp -s -n '$size' '$work/dest/zeros.bin' /dev/zero" "the extracted file is not all zeros"
check "cmp -s '$work/dest/note.txt' '$work/in/note.txt'" "note.txt differs"
finish
