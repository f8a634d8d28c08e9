#!/usr/bin/env bash
# The tests that start servers (scripts/server-tests.sh, the set .ci/run repeats under load), run
# ROUNDS rounds (10 unless given) at twice the cores side by side while stress-ng keeps every core
# busy, as on a loaded CI host: start-up races and waits that end at a moment rather than at a
# state fail here. Prints each failure with its round and test name, keeps each round's output in
# build/stress/round-N.log and exits non-zero on any failure.
#   scripts/stress-tests.sh [ROUNDS]      # builds with the ci preset first
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-10}
if ! [[ $rounds =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: $0 [ROUNDS]" >&2
  exit 2
fi
. scripts/server-tests.sh
cores=$(nproc)

cmake --preset ci >/dev/null
cmake --build --preset ci -j "$cores" >/dev/null

logs=build/stress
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
  if scripts/run-tests.sh --preset ci -j $((2 * cores)) -L "$server_tests" >"$log" 2>&1; then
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

echo "=== $rounds rounds of the server tests at $((2 * cores)) jobs under stress-ng --cpu $cores: $((SECONDS - start)) s, ${#failures[@]} failures"
if ((${#failures[@]} > 0)); then
  printf '%s\n' "${failures[@]}"
  exit 1
fi
