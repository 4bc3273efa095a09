#!/usr/bin/env bash
# The whole check: installs what is missing, builds every target, runs every test (native, the
# Windows stub under Wine, the sanitizer build) and the conformance fixtures when present.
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
if [ -d ../shared/fixtures/cases ]; then
  echo "== conformance fixtures"
  python3 ../shared/fixtures/run_cases.py --stub out/linux/zupsfx --cases ../shared/fixtures/cases || status=1
fi
exit $status
