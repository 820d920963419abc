#!/usr/bin/env bash
# Formats a generated package of many R files with the built `orvex` binary
# and prints files/s and MB/s, once on one thread and once on all threads:
#   check  `format --check --quiet --no-cache`: every file read, formatted in
#          memory and compared, nothing written;
#   write  `format` in place on a fresh copy of the package each time;
#   cache  `format --check --quiet` with the file cache: cold (an empty cache)
#          and warm (a second run over the same cache, which skips every
#          file it has seen unchanged), one thread and all;
#   unformatted  a repeated `format --check` of the unformatted package with
#          the cache (which then remembers each file's output and prints the
#          same diff) against `--no-cache`, as the ratio of their CPU time
#          (user + system, from /usr/bin/time; wall time without it); the
#          target is at most 0.15.
# The pool sizes itself from the process's CPU affinity, so one thread is
# `taskset -c 0`. The best of the repeats is shown.
#
# usage: bench/format_cli_bench.sh [build-dir] [files] [bytes-per-file] [repeats]
# (a Release build with the benchmarks: `make bench` builds build-bench/)
set -euo pipefail

build="${1:-build-bench}"
files="${2:-1000}"
bytes="${3:-8000}"
repeats="${4:-3}"
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
bench_tools "$build"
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
    local rc=0
    start=$(now)
    if [[ "$mode" == check ]]; then
      (cd "$work" && "$@" "$orvex" --quiet format --check --no-cache pkg > /dev/null 2> "$work/err") || rc=$?
    else
      (cd "$work" && "$@" "$orvex" format pkg > /dev/null 2> "$work/err") || rc=$?
    fi
    end=$(now)
    # 1 only says that files would change; anything else is a failed run,
    # whose time would mean nothing.
    if (( rc > 1 )); then
      echo "error: $mode run exited with $rc:" >&2
      head -n 5 "$work/err" >&2
      exit 2
    fi
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  local failed
  failed=$(grep -c 'failed to format' "$work/err" || true)
  awk -v t="$best" -v f="$input_files" -v b="$input_bytes" -v m="$mode" -v l="$label" -v x="$failed" \
    'BEGIN { printf "%-6s %-14s %8.3f s %10.1f files/s %8.2f MB/s%s\n", m, l, t, f / t, b / t / 1e6, (x > 0 ? sprintf("  (%d file(s) not formattable)", x) : "") }'
}

# Cold and warm runs of `--check` with the cache, on a copy of the package
# formatted beforehand (the cache remembers files that are already
# formatted, as in a pre-commit run): the cold run starts from an empty
# cache, the warm run reuses it.
measure_cache() {
  local label="$1"
  shift
  local best_cold="" best_warm=""
  rm -rf "$work/formatted"
  cp -r "$work/source" "$work/formatted"
  (cd "$work" && "$orvex" --quiet format --no-cache formatted > /dev/null 2> "$work/err") || true
  for ((i = 0; i < repeats; i++)); do
    rm -rf "$work/pkg" "$work/cache"
    cp -r "$work/formatted" "$work/pkg"
    local t0 t1 t2 rc=0
    t0=$(now)
    (cd "$work" && ORVEX_CACHE_DIR="$work/cache" "$@" "$orvex" --quiet format --check pkg \
      > /dev/null 2> "$work/err") || rc=$?
    t1=$(now)
    (cd "$work" && ORVEX_CACHE_DIR="$work/cache" "$@" "$orvex" --quiet format --check pkg \
      > /dev/null 2>> "$work/err") || rc=$(( rc > $? ? rc : $? ))
    t2=$(now)
    if (( rc > 1 )); then
      echo "error: cache run exited with $rc:" >&2
      head -n 5 "$work/err" >&2
      exit 2
    fi
    best_cold=$(awk -v s="$t0" -v e="$t1" -v b="$best_cold" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
    best_warm=$(awk -v s="$t1" -v e="$t2" -v b="$best_warm" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  awk -v c="$best_cold" -v w="$best_warm" -v f="$input_files" -v l="$label" \
    'BEGIN { printf "cache  %-14s %8.3f s cold %8.3f s warm  (warm %.1fx faster, %.0f files/s)\n", l, c, w, c / w, f / w }'
}

# CPU seconds (user + system) of one run of the command, or wall seconds
# when /usr/bin/time is missing; the command's output is thrown away.
cpu_seconds() {
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" > /dev/null 2>> "$work/err" || true
    # The last line: a failing command's status line comes first.
    awk 'END { print $1 + $2 }' "$work/time"
  else
    local start end
    start=$(now)
    "$@" > /dev/null 2>> "$work/err" || true
    end=$(now)
    awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
  fi
}

# A repeated check of the unchanged, unformatted package: with a warm cache
# against `--no-cache`, both printing every diff, summed over the repeats.
measure_unformatted_cache() {
  rm -rf "$work/pkg" "$work/cache"
  cp -r "$work/source" "$work/pkg"
  cd "$work"
  ORVEX_CACHE_DIR="$work/cache" "$orvex" format --check pkg > /dev/null 2> "$work/err" || true
  local cached=0 uncached=0 t
  for ((i = 0; i < repeats * 3; i++)); do
    t=$(ORVEX_CACHE_DIR="$work/cache" cpu_seconds "$orvex" format --check pkg)
    cached=$(awk -v a="$cached" -v b="$t" 'BEGIN { print a + b }')
    t=$(ORVEX_CACHE_DIR="$work/cache" cpu_seconds "$orvex" format --check --no-cache pkg)
    uncached=$(awk -v a="$uncached" -v b="$t" 'BEGIN { print a + b }')
  done
  cd - > /dev/null
  awk -v c="$cached" -v u="$uncached" -v n="$((repeats * 3))" \
    'BEGIN { printf "cache  unformatted    %8.3f s warm %8.3f s no-cache (ratio %.3f, target <= 0.15)\n", c / n, u / n, (u > 0 ? c / u : 0) }'
}

echo "format: $input_files files, $((input_bytes / 1000)) kB, best of $repeats"
measure check "1 thread" taskset -c 0
measure check "$all_threads threads" env
measure write "1 thread" taskset -c 0
measure write "$all_threads threads" env
measure_cache "1 thread" taskset -c 0
measure_cache "$all_threads threads" env
measure_unformatted_cache
