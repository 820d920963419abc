#!/usr/bin/env bash
# Lints a generated package of many R files with the built `orvex` binary and
# prints files/s and MB/s, on one thread and on all threads (the default rule
# set, every finding rendered as JSON to /dev/null). Then, when R has the
# lintr package, times `lintr::lint_dir` with its default linters over the
# first files of the same package (a subset: it is slow) and prints how many
# times faster `orvex lint` is per file.
# The pool sizes itself from the process's CPU affinity, so one thread is
# `taskset -c 0`. The best of the repeats is shown.
#
# usage: bench/lint_cli_bench.sh [build-dir] [files] [bytes-per-file] [repeats] [subset]
# (a Release build with the benchmarks: `make bench` builds build-bench/)
set -euo pipefail

build="${1:-build-bench}"
files="${2:-1000}"
bytes="${3:-4000}"
repeats="${4:-3}"
subset="${5:-50}"
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
bench_tools "$build"
if ! command -v taskset > /dev/null; then
  echo "error: taskset (util-linux) is needed to pin the one-thread runs" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/.git" "$work/pkg/R" "$work/small/R"
description='Package: benchpkg
Title: Generated Package for Lint Benchmarks
Version: 0.1.0
Description: Many generated R files.
License: MIT + file LICENSE
Imports: rlang (>= 1.0.0), cli'
echo "$description" > "$work/pkg/DESCRIPTION"
echo "$description" > "$work/small/DESCRIPTION"
"$generator" "$work/pkg/R" "$files" "$bytes"
ls "$work/pkg/R" | sort | head -n "$subset" | while read -r name; do
  cp "$work/pkg/R/$name" "$work/small/R/"
done
input_bytes=$(cat "$work/pkg/R"/*.R "$work/pkg/DESCRIPTION" | wc -c)
input_files=$((files + 1))
subset_files=$(ls "$work/small/R" | wc -l)
all_threads=$(nproc)

now() { date +%s.%N; }

# Best time of `repeats` runs of `orvex lint` over DIR.
best_orvex() {
  local dir="$1"
  shift
  local best=""
  for ((i = 0; i < repeats; i++)); do
    local start end rc=0
    start=$(now)
    (cd "$work" && "$@" "$orvex" lint --output json "$dir" > /dev/null 2> "$work/err") || rc=$?
    end=$(now)
    # 1 only says that there are findings.
    if (( rc > 1 )); then
      echo "error: lint run exited with $rc:" >&2
      head -n 5 "$work/err" >&2
      exit 2
    fi
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  echo "$best"
}

report() {
  awk -v t="$2" -v f="$input_files" -v b="$input_bytes" -v l="$1" \
    'BEGIN { printf "lint   %-14s %8.3f s %10.1f files/s %8.2f MB/s\n", l, t, f / t, b / t / 1e6 }'
}

echo "lint: $input_files files, $((input_bytes / 1000)) kB, best of $repeats"
one=$(best_orvex pkg taskset -c 0)
report "1 thread" "$one"
all=$(best_orvex pkg env)
report "$all_threads threads" "$all"

if Rscript -e 'quit(status = !requireNamespace("lintr", quietly = TRUE))' > /dev/null 2>&1; then
  small_orvex=$(best_orvex small taskset -c 0)
  start=$(now)
  (cd "$work/small" && Rscript -e 'invisible(lintr::lint_dir("R"))' > /dev/null 2>&1) || true
  end=$(now)
  awk -v s="$start" -v e="$end" -v o="$small_orvex" -v n="$subset_files" -v one="$one" -v f="$input_files" \
    'BEGIN { t = e - s; printf "lintr  lint_dir       %8.3f s %10.1f files/s over %d files; orvex 1 thread %.3f s there\n", t, n / t, n, o;
             printf "ratio  per file: orvex (1 thread, %d files) is %.0fx faster than lintr\n", f, (t / n) / (one / f) }'
else
  echo "lintr: not installed, comparison skipped"
fi
