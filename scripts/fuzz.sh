#!/usr/bin/env bash
# A fuzzing campaign: bash scripts/fuzz.sh HARNESS [SECONDS]   (default 1800)
# Builds the libFuzzer harnesses (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in
# out/fuzz, runs HARNESS from its kept corpus for SECONDS, then minimises the kept corpus with
# what the run found (fuzz/corpus/HARNESS is replaced by the merged set). Crash, leak, timeout
# and undefined-behaviour inputs are left in out/fuzz/work/HARNESS/ and the script exits 1.
# The log of the run is out/fuzz/work/HARNESS.log.
set -euo pipefail
cd "$(dirname "$0")/.."
harness=${1:?usage: scripts/fuzz.sh HARNESS [SECONDS]}
seconds=${2:-1800}
binary=out/fuzz/fuzz/${harness}_fuzz
[ -d "fuzz/corpus/$harness" ] || { echo "no corpus fuzz/corpus/$harness" >&2; exit 2; }

if [ -z "${ZUP_FUZZ_NO_BUILD:-}" ]; then
  CC=clang CXX=clang++ cmake -S . -B out/fuzz -DZUP_FUZZ=ON -DZUP_TESTS=OFF -DZUP_SANITIZE=OFF \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build out/fuzz -j2 --target "${harness}_fuzz" >/dev/null
fi

work=out/fuzz/work
found=$work/$harness
merged=$work/$harness.merged
rm -rf "$found" "$merged"
mkdir -p "$found" "$merged"
log=$work/$harness.log
echo "== $harness: $seconds s from $(ls "fuzz/corpus/$harness" | wc -l) kept inputs, log $log"
status=0
# A decoder input may take a while under both sanitizers; a second-long input is still a hang.
(cd "$found" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  "../../../../$binary" . "../../../../fuzz/corpus/$harness" -max_total_time="$seconds" \
  -timeout=120 -rss_limit_mb=4096 -print_final_stats=1) > "$log" 2>&1 || status=$?
grep -E '^(stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log" || true
if [ "$status" -ne 0 ] || ls "$found" | grep -q -E '^(crash|leak|timeout|oom)-'; then
  echo "== $harness: the run stopped on a finding (status $status); see $log"
  exit 1
fi
"$binary" -merge=1 "$merged" "fuzz/corpus/$harness" "$found" >> "$log" 2>&1
before=$(ls "fuzz/corpus/$harness" | wc -l)
rm -rf "fuzz/corpus/$harness"
mv "$merged" "fuzz/corpus/$harness"
echo "== $harness: clean; kept corpus $before -> $(ls "fuzz/corpus/$harness" | wc -l) inputs"
