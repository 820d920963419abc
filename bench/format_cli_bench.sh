#!/usr/bin/env bash
# Formats a generated package of many R files with the built `orvex` binary
# and prints files/s and MB/s, once on one thread and once on all threads:
#   check  `format --check --quiet --no-cache`: every file read, formatted in
#          memory and compared, nothing written;
#   write  `format` in place on a fresh copy of the package each time.
# The pool sizes itself from the process's CPU affinity, so one thread is
# `taskset -c 0`. The best of the repeats is shown.
#
# usage: bench/format_cli_bench.sh [build-dir] [files] [bytes-per-file] [repeats]
# (a Release build with the benchmarks: `make bench` builds build-bench/)
set -euo pipefail

build="${1:-build-bench}"
files="${2:-400}"
bytes="${3:-20000}"
repeats="${4:-3}"
orvex="$build/orvex"
generator="$build/bench/orvex_corpus_gen"
for tool in "$orvex" "$generator"; do
  if [[ ! -x "$tool" ]]; then
    echo "error: $tool not found; build with -DORVEX_BUILD_BENCH=ON first" >&2
    exit 2
  fi
done
if ! command -v taskset > /dev/null; then
  echo "error: taskset (util-linux) is needed to pin the one-thread runs" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/.git" "$work/source/R"
cat > "$work/source/DESCRIPTION" << 'DCF'
Package: benchpkg
Title: Generated Package for Formatter Benchmarks
Version: 0.1.0
Description: Many generated R files.
License: MIT + file LICENSE
Imports: rlang (>= 1.0.0), cli
DCF
"$generator" "$work/source/R" "$files" "$bytes"
input_bytes=$(cat "$work/source/R"/*.R "$work/source/DESCRIPTION" | wc -c)
input_files=$((files + 1))
all_threads=$(nproc)

now() { date +%s.%N; }

# Runs one mode `repeats` times and prints the best throughput.
measure() {
  local mode="$1" label="$2"
  shift 2
  local best=""
  for ((i = 0; i < repeats; i++)); do
    rm -rf "$work/pkg"
    cp -r "$work/source" "$work/pkg"
    local start end
    start=$(now)
    if [[ "$mode" == check ]]; then
      (cd "$work" && "$@" "$orvex" --quiet format --check --no-cache pkg > /dev/null 2> "$work/err") || true
    else
      (cd "$work" && "$@" "$orvex" format pkg > /dev/null 2> "$work/err") || true
    fi
    end=$(now)
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  local failed
  failed=$(grep -c 'failed to format' "$work/err" || true)
  awk -v t="$best" -v f="$input_files" -v b="$input_bytes" -v m="$mode" -v l="$label" -v x="$failed" \
    'BEGIN { printf "%-6s %-14s %8.3f s %10.1f files/s %8.2f MB/s%s\n", m, l, t, f / t, b / t / 1e6, (x > 0 ? sprintf("  (%d file(s) not formattable)", x) : "") }'
}

echo "format: $input_files files, $((input_bytes / 1000)) kB, best of $repeats"
measure check "1 thread" taskset -c 0
measure check "$all_threads threads" env
measure write "1 thread" taskset -c 0
measure write "$all_threads threads" env
