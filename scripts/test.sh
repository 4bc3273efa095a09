#!/usr/bin/env bash
# The whole check: installs what is missing, builds every target, runs every test: unit tests,
# end-to-end runs of the real stubs (natively and under Wine) and the conformance fixtures when
# ../shared is present, then the unit tests again in the sanitizer build, and last a check that
# the README's two commands, run in order in a clean copy, really test.
#
# ctest runs with --no-tests=error: a build folder configured without tests fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-all.sh --asan

# Under ZUP_SELF_CHECK (set by scripts/check-scripts.sh) only a sample of the tests runs.
filter=()
if [ -n "${ZUP_SELF_CHECK:-}" ]; then filter=(-R "${ZUP_SELF_CHECK_TESTS:-.}"); fi

status=0
started=$(mktemp)
echo "== unit and end-to-end tests (native)"
(cd out/native && ctest --no-tests=error --output-on-failure -j 2 "${filter[@]}") || status=1
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
asan_filter='^[A-Z]'
if [ -n "${ZUP_SELF_CHECK:-}" ]; then asan_filter='^Crc32\.'; fi
(cd out/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --no-tests=error --output-on-failure -j 2 -R "$asan_filter") || status=1
if [ -z "${ZUP_SELF_CHECK:-}" ]; then
  echo "== the README's two commands in order, in a clean copy"
  bash scripts/check-scripts.sh || status=1
fi
# A failure deep in a long log is easy to miss: repeat what failed at the end.
if [ "$status" -ne 0 ]; then
  echo "== what failed"
  for build in out/native out/asan; do
    failed=$build/Testing/Temporary/LastTestsFailed.log
    [ -s "$failed" ] && [ "$failed" -nt "$started" ] || continue
    echo "$build: $(cut -d: -f2 "$failed" | tr '\n' ' ')"
    grep -h -E '^FAILED|FAIL \(|\[  FAILED  \]|: Failure$|runtime error:|ERROR: [A-Za-z]*Sanitizer' "$build/Testing/Temporary/LastTest.log" | sort -u | head -40 || true
  done
fi
rm -f "$started"
exit $status
