#!/usr/bin/env bash
# Runs every fuzz program of a fuzz build for a bounded time, all at once.
# New inputs go to <build>/fuzz-corpus/<name>; the committed seeds in
# fuzz/corpus/<name> are read, never changed. A finding is kept as
# <build>/fuzz-findings/<name>-crash-* (or -timeout-, -oom-) and fails the run.
#   fuzz/run.sh <build dir> <seconds per program>
set -euo pipefail
build=${1:?build dir}
seconds=${2:-60}
here="$(cd "$(dirname "$0")" && pwd)"

mkdir -p "$build/fuzz-findings"
pids=()
names=()
for program in "$build"/fuzz/*_fuzz; do
  name=$(basename "$program")
  mkdir -p "$build/fuzz-corpus/$name" "$here/corpus/$name"
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/fuzz-findings/$name-" \
    "$build/fuzz-corpus/$name" "$here/corpus/$name" >"$build/fuzz-findings/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
if [ ${#pids[@]} -eq 0 ]; then
  echo "no fuzz programs in $build/fuzz" >&2
  exit 1
fi

status=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-findings/${names[$i]}.log" |
      grep -o '[0-9]*$' || true)
    echo "ok   ${names[$i]}: ${runs:-?} inputs in ${seconds} s, no finding"
  else
    echo "FAIL ${names[$i]}: see $build/fuzz-findings/${names[$i]}.log" >&2
    tail -n 40 "$build/fuzz-findings/${names[$i]}.log" >&2
    status=1
  fi
done
exit $status
