#!/usr/bin/env bash
# Runs ctest with the given arguments in strict mode: a test that lacks its X server, Secret
# Service, sound server, resolver, namespace or tool fails with the reason instead of skipping, and
# a run that still reports a skipped test fails (as root; otherwise only the tests that need root
# may skip, and they are listed). Without this script (ctest or a test binary run by
# hand) such tests skip.
# Usage: scripts/run-tests.sh CTEST_ARGS...   e.g. scripts/run-tests.sh --preset ci -j 8
set -euo pipefail

export ZP_REQUIRE_ENVIRONMENT=1
log=$(mktemp)
trap 'rm -f "$log"' EXIT

status=0
ctest "$@" 2>&1 | tee "$log" || status=$?
if grep -q '(Skipped)' "$log"; then
  if [[ $(id -u) -eq 0 ]]; then
    echo "Strict mode: these tests were skipped:" >&2
    grep '(Skipped)' "$log" >&2
    status=1
  else
    # Only the tests that need root skip in strict mode; as root (CI) nothing may.
    echo "Skipped, needing root:" >&2
    grep '(Skipped)' "$log" >&2
  fi
fi
exit "$status"
