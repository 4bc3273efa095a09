#!/usr/bin/env bash
# The whole check: installs what is missing, builds every target, runs every test: unit tests,
# end-to-end runs of the real stubs (natively and under Wine) and the conformance fixtures when
# ../shared is present, then the unit tests again in the sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build-all.sh --asan

status=0
echo "== unit and end-to-end tests (native)"
(cd out/native && ctest --output-on-failure -j 2) || status=1
echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
(cd out/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j 2 -R '^[A-Z]') || status=1
exit $status
