#!/usr/bin/env bash
# Peak memory of one large file through the whole `orvex` process: a
# generated R file (100 MB by default) is parsed, checked and formatted in
# place, and each run prints its peak resident size and that size over the
# input's size (the figure to keep small: `format` must stay within about
# 20 times its input).
#
# usage: bench/format_memory_bench.sh [build-dir] [bytes]
# (a Release build with the benchmarks: `make bench` builds build-bench/)
set -euo pipefail

build="${1:-build-bench}"
bytes="${2:-100000000}"
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
bench_tools "$build"
require_peak_memory

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$generator" "$work" 1 "$bytes" > /dev/null
input="$work/corpus_0.R"
input_bytes=$(wc -c < "$input")

# Runs `orvex ARGS...` and prints its peak resident size against the input.
measure() {
  local label="$1"
  shift
  local kib
  # `format --check` exits 1 when the file would change: only the figure
  # matters here, which `time` prints last.
  kib=$({ /usr/bin/time -f '%M' "$orvex" "$@" > /dev/null || true; } 2>&1 | tail -n 1)
  awk -v label="$label" -v kib="$kib" -v bytes="$input_bytes" 'BEGIN {
    printf "memory %-16s %8.1f MB peak  %5.1f x input (%.1f MB)\n",
      label, kib * 1024 / 1e6, kib * 1024 / bytes, bytes / 1e6 }'
}

measure "parse" parse --quiet "$input"
measure "format --check" format --check --quiet --no-cache "$input"
cp "$input" "$work/rewrite.R"
measure "format" format --quiet --no-cache "$work/rewrite.R"
