#!/usr/bin/env bash
# Checks the README's two commands themselves: in a clean copy of the sources, the demo and then
# the test command, in that order, as a new user runs them. The test command must configure the
# tests even though the demo configured the same build folder without them, and its ctest runs
# must really run the unit, end-to-end and conformance tests.
#
# The inner test command runs with ZUP_SELF_CHECK set: it builds every target as usual but runs
# only a sample of the tests (ZUP_SELF_CHECK_TESTS, a ctest regex) and does not start this check
# again. ccache, when present, makes the second build of the same sources cheap.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The committed and uncommitted files git knows about, not the build folders.
mkdir "$work/main"
git ls-files -z --cached --others --exclude-standard | tar -cf - --null -T - | tar -xf - -C "$work/main"
if [ -d "$src/../shared" ]; then ln -s "$(cd "$src/../shared" && pwd)" "$work/shared"; fi

cd "$work/main"
fail=0
echo "== check-scripts: bash scripts/demo.sh (in $work/main)"
if ! bash scripts/demo.sh >"$work/demo.log" 2>&1; then
  echo "FAIL: the demo command failed"; tail -n 30 "$work/demo.log"; fail=1
fi
echo "== check-scripts: bash scripts/test.sh after the demo"
if ! ZUP_SELF_CHECK=1 ZUP_SELF_CHECK_TESTS='^(Crc32\.|e2e\.Stub\.(WithoutArchiveReportsUnknownFormat|ExtractsStoredEntriesWithNamesTimesAndAttributes)$|e2e\.fixtures$|e2e\.stub_checks$)' \
     bash scripts/test.sh >"$work/test.log" 2>&1; then
  echo "FAIL: the test command failed"; tail -n 40 "$work/test.log"; fail=1
fi

# What ctest said it ran: unit tests, end-to-end runs of the real stub and the conformance cases
# must each appear as passed; "No tests were found" anywhere is a failure.
need_passed() {
  if grep -E "Test +#[0-9]+: $1" "$work/test.log" | grep -q ' Passed'; then
    echo "ok: $2 ran"
  else
    echo "FAIL: no $2 ran in the test command"; fail=1
  fi
}
need_passed 'Crc32' 'unit test'
need_passed 'e2e\.Stub' 'end-to-end test of the real stub'
need_passed 'e2e\.stub_checks' 'check of the built stubs'
if [ -d "$src/../shared/fixtures/cases" ]; then need_passed 'e2e\.fixtures ' 'conformance run'; fi
if grep -q 'No tests were found' "$work/test.log"; then
  echo "FAIL: a ctest run found no tests"; fail=1
fi
grep -q 'under AddressSanitizer' "$work/test.log" || { echo "FAIL: the sanitizer stage did not run"; fail=1; }
[ "$fail" = 0 ] && echo "check-scripts: the demo and the test command in order ran the tests"
exit $fail
