#!/usr/bin/env bash
# The tests that start servers (scripts/server-tests.sh, the set .ci/run repeats under load), run
# ROUNDS rounds (10 unless given) at twice the cores side by side while stress-ng keeps every core
# busy, as on a loaded CI host: start-up races and waits that end at a moment rather than at a
# state fail here. Prints each failure with its round and test name, keeps each round's output in
# build/stress/<preset>/round-N.log and exits non-zero on any failure.
#   scripts/stress-tests.sh [--preset ci|asan] [ROUNDS]   # builds with the preset (ci unless given) first
# The asan preset runs the sanitizer build, where a use of what is gone or a race that only a slow
# build shows fails the round.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: $0 [--preset ci|asan] [ROUNDS]" >&2
  exit 2
}
preset=ci
if [[ ${1:-} == --preset ]]; then
  [[ $# -ge 2 ]] || usage
  preset=$2
  shift 2
fi
[[ $preset == ci || $preset == asan ]] || usage
[[ $# -le 1 ]] || usage
rounds=${1:-10}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || usage
. scripts/server-tests.sh
cores=$(nproc)

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$cores" >/dev/null

logs=build/stress/$preset
rm -rf "$logs"
mkdir -p "$logs"

stress-ng --cpu "$cores" --quiet &
load=$!
stop_load() {
  kill "$load" 2>/dev/null || true
  wait "$load" 2>/dev/null || true
}
trap stop_load EXIT
trap 'exit 130' INT TERM

failures=()
start=$SECONDS
for ((round = 1; round <= rounds; ++round)); do
  log="$logs/round-$round.log"
  if scripts/run-tests.sh --preset "$preset" -j $((2 * cores)) -L "$server_tests" >"$log" 2>&1; then
    echo "round $round: passed"
    continue
  fi
  # ctest's closing lists: the tests that failed, and those that did not run (skipped ones,
  # which strict mode fails, and lists again; disabled ones are not run by design), each as
  # "<number> - <name> (<how>)".
  found=$(sed -nE 's/^[[:space:]]+[0-9]+ - (.+ \([A-Za-z ]+\))$/\1/p' "$log" | grep -v ' (Disabled)$' | awk '!seen[$0]++' || true)
  if [[ -z $found ]]; then
    found="(no test named: see the log)"
  fi
  while IFS= read -r name; do
    [[ -n $name ]] && failures+=("round $round: $name")
  done <<<"$found"
  echo "round $round: failed ($log)"
done

echo "=== $rounds rounds of the server tests ($preset build) at $((2 * cores)) jobs under stress-ng --cpu $cores: $((SECONDS - start)) s, ${#failures[@]} failures"
if ((${#failures[@]} > 0)); then
  printf '%s\n' "${failures[@]}"
  exit 1
fi
