#!/usr/bin/env bash
# Times R's own parser against ours on the same generated corpus files:
#   bash bench/r_parse_compare.sh [build-dir] [files] [bytes-per-file]
# R's time is measured inside R with system.time around a loop of
# parse(keep.source = FALSE) over the texts already read, so R's start-up and
# file reading are not counted. Ours is given twice: in-process, from the
# BM_Parse benchmark (which parses exactly these files when run with the
# default 40 files of 100000 bytes), and as the wall time of one
# `orvex parse --quiet` process per file, start-up included.
set -euo pipefail
build="${1:-build-bench}"
files="${2:-40}"
bytes="${3:-100000}"
for tool in "$build/bench/orvex_corpus_gen" "$build/bench/orvex_bench" "$build/orvex"; do
  if [ ! -x "$tool" ]; then
    echo "error: $tool is missing; run 'make bench' first" >&2
    exit 2
  fi
done
if ! command -v Rscript > /dev/null; then
  echo "error: Rscript is not on the PATH" >&2
  exit 2
fi
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
"$build/bench/orvex_corpus_gen" "$dir" "$files" "$bytes"

# R stops at the first syntax error of a file, and it rejects constructs that
# Orvex accepts (`a == b == c`, names with a leading `_`); only the files R
# parses whole are timed on its side.
read -r r_seconds r_bytes r_files < <(Rscript --vanilla -e '
paths <- list.files(commandArgs(trailingOnly = TRUE)[1], pattern = "[.]R$", full.names = TRUE)
texts <- lapply(paths, function(f) readLines(f, warn = FALSE, encoding = "UTF-8"))
ok <- vapply(texts, function(x) tryCatch({ parse(text = x, keep.source = FALSE); TRUE },
                                          error = function(e) FALSE), logical(1))
texts <- texts[ok]
t <- system.time(for (x in texts) parse(text = x, keep.source = FALSE))[["elapsed"]]
cat(t, sum(file.size(paths[ok])), sum(ok), "\n")' "$dir")

start=$(date +%s.%N)
for f in "$dir"/*.R; do
  "$build/orvex" parse --quiet "$f" 2> /dev/null || true
done
end=$(date +%s.%N)
total_bytes=$(cat "$dir"/*.R | wc -c)
process_seconds=$(echo "$end - $start" | bc -l)
in_process=$("$build/bench/orvex_bench" --benchmark_filter='^BM_Parse$' --benchmark_min_time=1 \
  --benchmark_format=csv 2> /dev/null | awk -F, '/BM_Parse/ { print $6 / 1e6 }')

awk -v total="$total_bytes" -v n="$files" -v r="$r_seconds" -v rb="$r_bytes" -v rn="$r_files" \
    -v p="$process_seconds" -v inproc="$in_process" 'BEGIN {
  printf "corpus: %d files, %.1f MB\n", n, total / 1e6
  if (rn > 0 && r > 0) {
    printf "R parse(keep.source = FALSE): %d files R accepts, %.1f MB in %.3f s: %.1f MB/s\n",
           rn, rb / 1e6, r, rb / 1e6 / r
  } else {
    printf "R parse(keep.source = FALSE): R rejects every file; no time to compare\n"
  }
  printf "orvex, in process (BM_Parse):  %.1f MB/s\n", inproc
  printf "orvex parse --quiet, per file: %.3f s: %.1f MB/s with process start-up\n",
         p, total / 1e6 / p
}'
