#!/usr/bin/env bash
# The whole `orvex parse --quiet FILE` process on the real-world corpus (see
# bench/realworld_corpus.hpp), as two inputs that `orvex_corpus_gen
# --realworld` writes: every file joined into one, and the roxygen-heavy
# files joined. Each input is parsed once to warm the page cache, then
# `repeats` times on one core (`taskset -c 0` when there is taskset), and
# the run with the median wall time is shown: input bytes, wall, user and
# system seconds, MB/s by wall time, the peak resident size, also as bytes
# per input byte ("x input"), and the page faults of the run (all of them,
# and those taken one page at a time, "traps", where perf is there). Then, where R
# is installed, R's own `parse(text = , keep.source = FALSE)` call on the
# same joined text (timed inside R: start-up and reading not counted, the
# median of three calls), and how many times faster the whole orvex process
# is than that call alone; and R's whole process parsing the file with
# `parse(file = )` against the whole orvex process, by CPU time (user +
# system, the median of three). Then the floor of such a process here: one that
# reads the joined text and writes as many bytes of fresh memory as orvex's
# peak once, and does nothing else (bench/page_floor.cpp, median of
# `repeats`), with small pages and with huge pages asked for, against orvex
# and against R's call. Last, `orvex format --check` and `orvex lint` of
# the joined text in the same columns: they parse it too, and walk its tree.
#
# usage: bench/parse_cli_bench.sh [build-dir] [repeats]
# (a Release build with the benchmarks: `make bench` builds build-bench/)
# Nothing is downloaded here: without the corpus (scripts/realworld/fetch.sh
# fetches it) this says that it was skipped and exits with 0.
set -euo pipefail

build="${1:-build-bench}"
repeats="${2:-5}"
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
bench_tools "$build"
require_peak_memory
if ! [[ "$repeats" =~ ^[1-9][0-9]*$ ]]; then
  echo "error: repeats must be a positive whole number, not '$repeats'" >&2
  exit 2
fi
pin=()
cores="any core (no taskset)"
if command -v taskset > /dev/null; then
  pin=(taskset -c 0)
  cores="1 core (taskset -c 0)"
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# `perf stat` counts the faults taken one page at a time; the system's own
# count (GNU time) also counts the pages faulted in many at a time.
traps=()
if command -v perf > /dev/null && perf stat -x, -e page-faults -o /dev/null true 2> /dev/null; then
  traps=(perf stat -x, -e page-faults -o "$work/traps" --)
fi
# Exit code 3: there is no corpus, and the generator has said why.
generated=0
"$generator" --realworld "$work" > "$work/inputs" || generated=$?
if ((generated == 3)); then
  exit 0
elif ((generated != 0)); then
  exit "$generated"
fi

# One run of `orvex COMMAND... FILE` (by default `parse --quiet`): appends
# "wall user system kib exit faults traps" to `$work/runs`. bash's `time` gives the seconds to the
# millisecond, GNU time the peak resident size in KiB, the exit code and the
# page faults (minor and major). `orvex parse` exits
# with 1 when the text has parse errors (`lint` when it finds something);
# that run still counts.
orvex_args=(parse --quiet)
run_once() {
  local input="$1" times
  local TIMEFORMAT='%3R %3U %3S'
  times=$({ time "${pin[@]}" "${traps[@]}" /usr/bin/time -o "$work/time" -f '%M %x %R %F' \
    "$orvex" "${orvex_args[@]}" "$input" > /dev/null 2> "$work/err" || true; } 2>&1)
  # GNU time writes "Command exited with non-zero status N" before the
  # figures when the command fails; the figures are the last line.
  local trapped=-
  if ((${#traps[@]} > 0)); then
    trapped=$(awk -F, '/page-faults/ { print $1 }' "$work/traps")
  fi
  echo "$times $(tail -n 1 "$work/time" | awk '{ print $1, $2, $3 + $4 }') $trapped" >> "$work/runs"
}

measure() {
  local name="$1" n_files="$2" bytes="$3"
  # The first run only brings the file into the page cache.
  run_once "$work/$name"
  : > "$work/runs"
  for ((i = 0; i < repeats; i++)); do
    run_once "$work/$name"
  done
  sort -n -k 1,1 "$work/runs" | sed -n "$(((repeats + 1) / 2))p" > "$work/median"
  awk -v name="$name" -v files="$n_files" -v bytes="$bytes" '{
      wall = $1; kib = $4; exit_code = $5
      printf "%-20s %6d %10d %8.3f %8.3f %8.3f %8.1f %9.1f %8.2f %8d %8s%s\n",
        name, files, bytes, wall, $2, $3, (wall > 0 ? bytes / wall / 1e6 : 0),
        kib * 1024 / 1e6, kib * 1024 / bytes, $6, $7,
        (exit_code != 0 ? "  exit " exit_code : "") }' "$work/median"
  # Only a parse's messages tell a failure apart: format and lint report
  # what they find on the same stream.
  if [[ "${orvex_args[0]}" == parse && -s "$work/err" ]] && ! grep -q '^error\[' "$work/err"; then
    # Not parse errors: the run failed before or while parsing.
    sed -n '1p' "$work/err" | sed 's/^/  /'
  fi
}

echo "parse, whole process: orvex parse --quiet FILE, $cores, median of $repeats"
printf "%-20s %6s %10s %8s %8s %8s %8s %9s %8s %8s %8s\n" \
  input files bytes "wall s" "user s" "sys s" "MB/s" "peak MB" "x input" faults traps
joined_wall=""
while read -r name n_files bytes; do
  if ((n_files == 0)); then
    printf "%-20s %6d  (no files)\n" "$name" 0
    continue
  fi
  measure "$name" "$n_files" "$bytes"
  if [[ "$name" == realworld.R ]]; then
    joined_wall=$(awk '{ print $1 }' "$work/median")
    joined_cpu=$(awk '{ print $2 + $3 }' "$work/median")
    joined_peak_bytes=$(awk '{ print $4 * 1024 }' "$work/median")
  fi
done < "$work/inputs"

if [[ -z "$joined_wall" ]]; then
  exit 0
fi

# R's parser on the same joined text. R stops at the first syntax error; a
# text it refuses has no time to compare.
r_seconds=""
compare_with_r() {
  if ! command -v Rscript > /dev/null; then
    echo "R parse(keep.source = FALSE): skipped, Rscript is not on the PATH"
    return
  fi
  r_seconds=$(Rscript --vanilla -e '
  text <- readLines(commandArgs(trailingOnly = TRUE)[1], warn = FALSE, encoding = "UTF-8")
  ok <- tryCatch({ parse(text = text, keep.source = FALSE); TRUE }, error = function(e) FALSE)
  if (!ok) { cat("refused\n"); quit(save = "no") }
  times <- vapply(1:3, function(i) system.time(parse(text = text, keep.source = FALSE))[["elapsed"]],
                  numeric(1))
  cat(stats::median(times), "\n")' "$work/realworld.R")
  if [[ "$r_seconds" == refused ]]; then
    echo "R parse(keep.source = FALSE): R refuses the joined text; no time to compare"
  else
    awk -v r="$r_seconds" -v o="$joined_wall" 'BEGIN {
      printf "R parse(keep.source = FALSE) of realworld.R: %.3f s (the call alone, median of 3)\n", r
      if (o > 0) {
        printf "orvex parse --quiet, whole process: %.3f s: %.1fx faster than R'"'"'s call\n", o, r / o
      }
    }'
  fi
}
compare_with_r

# The same as whole processes, by CPU time (user + system): R started to
# parse the file as its users do, `parse(file = )`, against the whole orvex
# process above. R's start-up, its reading of the file and its first call's
# growth of the heap count here, as orvex's start-up and reading do.
compare_whole_r() {
  if ! command -v Rscript > /dev/null || [[ "$r_seconds" == refused || -z "$r_seconds" ]]; then
    return
  fi
  : > "$work/rcpu"
  for ((i = 0; i < 3; i++)); do
    "${pin[@]}" /usr/bin/time -o "$work/rtime" -f '%U %S' Rscript --vanilla -e \
      'invisible(parse(file = commandArgs(trailingOnly = TRUE)[1], keep.source = FALSE))' \
      "$work/realworld.R" > /dev/null 2>&1 || return
    awk '{ print $1 + $2 }' "$work/rtime" >> "$work/rcpu"
  done
  local r
  r=$(sort -n "$work/rcpu" | sed -n 2p)
  awk -v r="$r" -v o="$joined_cpu" 'BEGIN {
    printf "R whole process, Rscript -e parse(file = , keep.source = FALSE): %.3f s CPU (median of 3)\n", r
    if (o > 0) {
      printf "orvex parse --quiet, whole process: %.3f s CPU: %.1fx less CPU than R'"'"'s whole process\n", o, r / o
    }
  }'
}
compare_whole_r

# The floor: reading the text and writing orvex's peak in fresh memory once,
# with small pages and with the memory advised to take huge pages.
floor_tool="$build/bench/orvex_page_floor"
# The median wall time of `repeats` floor runs (after one that warms the
# page cache); $1 is "" or "huge".
floor_median() {
  : > "$work/floor"
  TIMEFORMAT='%3R'
  for ((i = 0; i <= repeats; i++)); do
    floor_times=$({ time "${pin[@]}" "$floor_tool" "$work/realworld.R" "$floor_bytes" $1; } 2>&1)
    if ((i > 0)); then
      echo "$floor_times" >> "$work/floor"
    fi
  done
  unset TIMEFORMAT
  sort -n "$work/floor" | sed -n "$(((repeats + 1) / 2))p"
}
if [[ -x "$floor_tool" ]]; then
  read -r _ _ joined_bytes_read <<< "$(grep '^realworld\.R ' "$work/inputs")"
  floor_bytes=$((joined_peak_bytes > joined_bytes_read ? joined_peak_bytes - joined_bytes_read : 0))
  floor_wall=$(floor_median "")
  huge_floor_wall=$(floor_median huge)
  awk -v f="$floor_wall" -v h="$huge_floor_wall" -v o="$joined_wall" -v mb="$floor_bytes" -v r="${r_seconds:-}" 'BEGIN {
    printf "floor: read realworld.R, write %.1f MB of fresh memory once (orvex'"'"'s peak), nothing else: %.3f s with small pages, %.3f s with huge pages asked for (medians of the runs)\n", mb / 1e6, f, h
    if (f > 0 && h > 0) {
      printf "orvex parse --quiet, whole process: %.2fx the floor, %.2fx the huge-page floor\n", o / f, o / h
      if (r != "" && r != "refused") {
        printf "R'"'"'s call is %.1fx the floor, %.1fx the huge-page floor: the most any process with this peak can be faster than R'"'"'s call here\n", r / f, r / h
      }
    }
  }'
else
  echo "floor: skipped, $floor_tool is not built"
fi

# The passes that parse the joined text and then walk its tree.
joined_line=$(grep '^realworld\.R ' "$work/inputs")
read -r _ joined_files joined_bytes <<< "$joined_line"
echo "format and lint of realworld.R, whole process, $cores, median of $repeats"
for words in "format --check --quiet --no-cache" "lint"; do
  read -r -a orvex_args <<< "$words"
  printf "%s\n" "orvex $words"
  measure realworld.R "$joined_files" "$joined_bytes"
done
