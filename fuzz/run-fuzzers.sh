#!/usr/bin/env bash
# Runs every libFuzzer harness of a fuzz build for a bounded time and fails on any finding.
# Usage: fuzz/run-fuzzers.sh BUILD_DIR [SECONDS_IN_ALL]
# Each harness starts from its seeds (fuzz/corpus/<name> when there is one; never written to).
# What it finds is kept below BUILD_DIR/fuzz-findings/<name>/ with its log: copy a crash file into
# fuzz/corpus/<name>/ as regression-<what>, so that the test suite replays it from then on.
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR [SECONDS_IN_ALL]}
total=${2:-110}
here=$(cd "$(dirname "$0")" && pwd)
findings="$build/fuzz-findings"
rm -rf "$findings"
mkdir -p "$findings"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Share of the time per harness (the readers with the most branches get the most).
declare -A weight=([command_payload]=30 [frame_reader]=30 [xml_tree]=20 [binary_readers]=12 [viewer_payloads]=12 [stream_helpers]=8
                   [outside_text]=20 [pictures]=20 [lookup_replies]=12)

mapfile -t binaries < <(find "$build/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort)
if ((${#binaries[@]} == 0)); then
  echo "no fuzz harnesses under $build/fuzz" >&2
  exit 1
fi
sum=0
for bin in "${binaries[@]}"; do
  name=$(basename "$bin"); name=${name#fuzz_}
  sum=$((sum + ${weight[$name]:-10}))
done

status=0
for bin in "${binaries[@]}"; do
  name=$(basename "$bin"); name=${name#fuzz_}
  seconds=$((total * ${weight[$name]:-10} / sum))
  ((seconds > 0)) || seconds=1
  mkdir -p "$work/$name" "$findings/$name"
  args=(-max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1
        -artifact_prefix="$findings/$name/")
  case $name in
    xml_tree|command_payload) args+=(-dict="$here/dict/hub_xml.dict" -max_len=4096) ;;
    # Frames past the largest pooled payload (1 MiB) take the reader's growing buffer.
    frame_reader) args+=(-dict="$here/dict/hub_xml.dict" -max_len=2097152) ;;
    lookup_replies) args+=(-dict="$here/dict/hub_xml.dict" -max_len=16384) ;;
    # A picture that takes long or much memory to refuse is a finding, not a slow run: the later
    # options win over the general ones above.
    pictures) args+=(-timeout=2 -rss_limit_mb=1024 -malloc_limit_mb=256 -max_len=65536) ;;
  esac
  seeds=()
  [[ -d $here/corpus/$name ]] && seeds=("$here/corpus/$name")
  echo "== fuzz_$name for ${seconds}s"
  if ! "$bin" "${args[@]}" "$work/$name" "${seeds[@]}" >"$findings/$name/log.txt" 2>&1; then
    status=1
    echo "!! fuzz_$name found a problem; log: $findings/$name/log.txt" >&2
    grep -E "ERROR|ZPFUZZ_CHECK|runtime error|SUMMARY" "$findings/$name/log.txt" | head -n 20 >&2 || true
    for crash in "$findings/$name"/crash-* "$findings/$name"/leak-* "$findings/$name"/timeout-* "$findings/$name"/oom-*; do
      [[ -f $crash ]] && echo "   input: $crash ($(base64 -w0 "$crash" | head -c 400))" >&2
    done
  else
    grep -E "^stat::number_of_executed_units|^#[0-9]+.*DONE" "$findings/$name/log.txt" | tail -n 1 || true
  fi
done
exit $status
