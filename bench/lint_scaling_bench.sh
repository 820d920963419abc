#!/usr/bin/env bash
# How `orvex lint` of one file grows with the file, for two shapes that
# stress the name model: one name reassigned and read again and again
# (`x <- 1` / `print(x)`), the same with functions reading the name in
# between, and many small functions
# (`fN <- function(a) { b <- a + 1; g(b) }`), the same reading their own
# code with a fixable finding in each, and one line of many
# findings (`T` after `T` behind non-ASCII text, the default `pretty`
# output drawing a snippet of that line for each), one long sum of terms,
# one long `if ... else if` chain and one long chain of native pipes, one
# function body of many statements, of many `if` statements and one loop
# body of many (each read in it reaches every binding of the loop), one
# body of many loops, one function of many parameters, and a directory of
# empty files. Each shape but the last is linted at a
# small and an eight times larger size; the figures are the time and peak
# memory per line at the large size over those at the small one (1.0 is
# linear growth; a cost that grows with the square of the file shows as 8;
# for the one-line, terms, arms and pipes shapes, per element, at most 1.3),
# and the lint time over the `parse` time of the same large file. The
# one-line, terms, arms and empty-files shapes are then linted and checked by
# `format --check` at 1x, 2x, 4x and 8x their small size, and `lint --fix` of
# many findings at a small and an eight times larger size. Last, at 1x, 2x,
# 4x and 8x: `roxygen-param` over one block of many `@param` tags, and the
# `json` and `concise` reports of many findings, with the peak memory of
# `json` over that of `concise` at the largest size (at most 1.2). Each
# stepped shape also shows what one element adds to the peak memory (an
# empty file's state: under 2 KB). The best of the repeats is shown.
#
# usage: bench/lint_scaling_bench.sh [build-dir] [repeats]
# (a Release build with the benchmarks: `make bench` builds build-bench/)
set -euo pipefail

build="${1:-build-bench}"
repeats="${2:-3}"
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
bench_tools "$build"
require_peak_memory

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# reassigned FILE N: `x <- 1` and `print(x)`, N times (2 N lines).
reassigned() {
  awk -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "x <- 1\nprint(x)\n" }' > "$1"
}
# read_from_functions FILE N: `x <- 1`, a function that reads `x` and
# `print(x)`, N times (3 N lines): each function body reads every `x`.
read_from_functions() {
  awk -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "x <- 1\nf%d <- function() x\nprint(x)\n", i }' > "$1"
}
# functions FILE N: N four-line function definitions.
functions() {
  awk -v n="$2" 'BEGIN {
    for (i = 0; i < n; i++) printf "f%d <- function(a) {\n  b <- a + 1\n  g(b)\n}\n", i }' > "$1"
}

# fixed_functions FILE N: N functions that each read their own code
# (`body(fN)`) and hold a finding with a fix: each fix is checked against
# the code the file reads as text.
fixed_functions() {
  awk -v n="$2" 'BEGIN {
    for (i = 0; i < n; i++) printf "f%d <- function(a) {\n  b <- body(f%d)\n  g(b, T)\n}\n", i, i }' > "$1"
}

# one_line FILE N: one line of N `T` findings after a string of non-ASCII
# characters, then a line that reads it.
one_line() {
  awk -v n="$2" 'BEGIN {
    printf "x <- c(\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""
    for (i = 0; i < n; i++) printf ", T"
    printf ")\nprint(x)\n" }' > "$1"
}

# terms FILE N: one sum of N terms (`y <- x + x + ... + x`), as generated
# code and long data tables hold.
terms() {
  awk -v n="$2" 'BEGIN { printf "y <- x"; for (i = 1; i < n; i++) printf " + x"; printf "\n" }' > "$1"
}
# pipes FILE N: one chain of N native pipes (`x <- a |> f() |> f() ...`),
# each call's name a free read under every pipe before it.
pipes() {
  awk -v n="$2" 'BEGIN { printf "x <- a"; for (i = 0; i < n; i++) printf " |> f()"; printf "\n" }' > "$1"
}
# arms FILE N: one chain of N arms (`if (a) 1 else if (a) 1 ...`).
arms() {
  awk -v n="$2" 'BEGIN { printf "y <- if (a) 1"; for (i = 1; i < n; i++) printf " else if (a) 1"; printf "\n" }' > "$1"
}

# repeated_lines FILE N HEAD LINE TAIL: HEAD, N times LINE, then TAIL
# (awk reads the `\n` in them as line breaks).
repeated_lines() {
  awk -v n="$2" -v head="$3" -v line="$4" -v tail="$5" \
    'BEGIN { printf "%s", head; for (i = 0; i < n; i++) printf "%s", line; printf "%s", tail }' > "$1"
}
# long_body FILE N: one function whose body assigns one name N times
# (every assignment but the last is unused: each finding looks at the
# body it stands in).
long_body() { repeated_lines "$1" "$2" 'f <- function() {\n' '  y <- 1\n' '}\n'; }
# if_statements FILE N: one function body of N `if` statements, each
# followed by more code (each asks the control-flow graph whether what
# follows it is reached).
if_statements() {
  repeated_lines "$1" "$2" 'f <- function(a) {\n' '  if (a) {\n    a <- a + 1\n  }\n' '  a\n}\n'
}
# long_loop FILE N: one loop whose body assigns one name N times: each read
# in the loop reaches every one of them.
long_loop() {
  repeated_lines "$1" "$2" 'f <- function(x) {\n  for (i in x) {\n' '    x <- x + i\n' '  }\n  x\n}\n'
}
# many_loops FILE N: one function body of N loops, each assigning one name
# (each loop's header is checked against the reads in its sequence).
many_loops() {
  repeated_lines "$1" "$2" 'f <- function(x) {\n' '  for (i in x) {\n    x <- x + i\n  }\n' '  x\n}\n'
}
# many_parameters FILE N: one function of N parameters on one line.
many_parameters() {
  awk -v n="$2" 'BEGIN {
    printf "f <- function(a0"; for (i = 1; i < n; i++) printf ", a%d", i; printf ") a0\n" }' > "$1"
}

# true_findings FILE N: N lines `x <- T`, each fixed to `TRUE` by
# `lint --fix`: every fix makes the text longer.
true_findings() { repeated_lines "$1" "$2" '' 'x <- T\n' ''; }
# print_true FILE N: N lines `print(T)`, one finding each (with its fix).
print_true() { repeated_lines "$1" "$2" '' 'print(T)\n' ''; }

# roxygen_params DIR N: a package (its DESCRIPTION names roxygen2) whose one
# file holds one roxygen block of N `@param` tags over a function of N
# parameters: each tag is checked against the names before it and against
# the formals.
roxygen_params() {
  rm -rf "$1"
  mkdir -p "$1/R"
  printf 'Package: shapes\nVersion: 0.1\nRoxygenNote: 7.3.2\n' > "$1/DESCRIPTION"
  awk -v n="$2" 'BEGIN {
    printf "#\047 Many parameters\n"
    for (i = 0; i < n; i++) printf "#\047 @param a%d The argument.\n", i
    printf "#\047 @export\nf <- function(a0"; for (i = 1; i < n; i++) printf ", a%d", i
    printf ") a0\n" }' > "$1/R/f.R"
}

# empty_files DIR N: a directory of N empty R files, as generated stubs and
# placeholders leave: a cost per file shows here alone.
empty_files() {
  rm -rf "$1"
  mkdir -p "$1"
  (cd "$1" && seq -f "f%.0f.R" 1 "$2" | xargs touch)
}

# best FILE ARGS...: the best CPU time (user and system: what the work
# costs, whatever else the machine runs meanwhile) and peak resident size
# (KiB) of
# `orvex ARGS... FILE` over the repeats, as "seconds kib".
best() {
  local file="$1"
  shift
  local best_s="" best_kib=""
  for ((i = 0; i < repeats; i++)); do
    # `lint` exits 1 when it has findings: only the figures matter here.
    # bash's `time` gives the CPU seconds to the millisecond (GNU time only
    # to the hundredth, too coarse for the small sizes); GNU time gives the
    # peak resident size.
    local TIMEFORMAT='%3U %3S'
    { time /usr/bin/time -o "$work/time" -f '%M' "$orvex" "$@" "$file" > /dev/null 2>&1 || true; } \
      2> "$work/cpu"
    read -r user system < "$work/cpu"
    kib=$(tail -n 1 "$work/time")
    s=$(awk -v u="$user" -v y="$system" 'BEGIN { print u + y }')
    best_s=$(awk -v t="$s" -v b="$best_s" 'BEGIN { print (b == "" || t < b) ? t : b }')
    best_kib=$(awk -v m="$kib" -v b="$best_kib" 'BEGIN { print (b == "" || m < b) ? m : b }')
  done
  echo "$best_s $best_kib"
}

# shape LABEL GENERATOR SMALL_N LARGE_N UNITS_PER_N [UNIT]: UNIT (lines by
# default) is what the figures are per.
shape() {
  local label="$1" generate="$2" small_n="$3" large_n="$4" per="$5" unit="${6:-lines}"
  "$generate" "$work/small.R" "$small_n"
  "$generate" "$work/large.R" "$large_n"
  local small_lines=$((small_n * per)) large_lines=$((large_n * per))
  read -r small_s small_kib <<< "$(best "$work/small.R" lint)"
  read -r large_s large_kib <<< "$(best "$work/large.R" lint)"
  read -r parse_s _ <<< "$(best "$work/large.R" parse --quiet)"
  awk -v l="$label" -v sl="$small_lines" -v ll="$large_lines" -v ss="$small_s" -v ls="$large_s" \
    -v sk="$small_kib" -v lk="$large_kib" -v ps="$parse_s" -v u="$unit" 'BEGIN {
      # Timings are in thousandths: a floor keeps a ratio finite.
      if (ss < 0.001) ss = 0.001
      if (ps < 0.001) ps = 0.001
      printf "lint   %-12s %7d %s %7.3f s %7.1f MB | %7d %s %7.3f s %7.1f MB\n",
        l, sl, u, ss, sk / 1024, ll, u, ls, lk / 1024
      printf "ratio  %-12s per %s at %d over at %d %s: time %.2f, memory %.2f; lint over parse %.1f\n",
        l, substr(u, 1, length(u) - 1), ll, sl, u, (ls / ll) / (ss / sl), (lk / ll) / (sk / sl), ls / ps }'
}

# fix_shape LABEL GENERATOR SMALL_N LARGE_N: `lint --fix` of the shape at
# both sizes, written afresh for each repeat (the fix rewrites it), and the
# CPU time per line at the large size over that at the small one.
fix_shape() {
  local label="$1" generate="$2" small_n="$3" large_n="$4" figures=()
  for n in "$small_n" "$large_n"; do
    local best_s=""
    for ((i = 0; i < repeats; i++)); do
      "$generate" "$work/fix.R" "$n"
      local TIMEFORMAT='%3U %3S'
      { time "$orvex" lint --fix "$work/fix.R" > /dev/null 2>&1 || true; } 2> "$work/cpu"
      read -r user system < "$work/cpu"
      best_s=$(awk -v u="$user" -v y="$system" -v b="$best_s" \
        'BEGIN { t = u + y; if (t < 0.001) t = 0.001; print (b == "" || t < b) ? t : b }')
    done
    figures+=("$best_s")
  done
  awk -v l="$label" -v sn="$small_n" -v ln="$large_n" -v ss="${figures[0]}" -v ls="${figures[1]}" 'BEGIN {
    printf "fix    %-12s %7d lines %7.3f s | %7d lines %7.3f s\n", l, sn, ss, ln, ls
    printf "ratio  %-12s lint --fix per line at %d over at %d lines: time %.2f\n", l, ln, sn, (ls / ln) / (ss / sn) }'
}

# steps LABEL GENERATOR N UNIT ARGS...: `orvex ARGS...` of the shape at N,
# 2 N, 4 N and 8 N UNIT, and the time and memory per UNIT at each size over
# those at N. The shape is written to `$work/step.R`, or to STEP_INPUT when
# that is set (a directory, for a shape of many files).
steps() {
  local label="$1" generate="$2" base_n="$3" unit="$4"
  local input="${STEP_INPUT:-$work/step.R}"
  shift 4
  local line="" first_s="" first_kib="" ratios=""
  for factor in 1 2 4 8; do
    local n=$((base_n * factor))
    "$generate" "$input" "$n"
    read -r s kib <<< "$(best "$input" "$@")"
    s=$(awk -v t="$s" 'BEGIN { print (t < 0.001) ? 0.001 : t }')
    if [[ -z "$first_s" ]]; then
      first_s="$s" first_kib="$kib"
    else
      ratios+=$(awk -v f="$factor" -v s="$s" -v k="$kib" -v fs="$first_s" -v fk="$first_kib" \
        'BEGIN { printf " %dx: time %.2f, memory %.2f;", f, (s / f) / fs, (k / f) / fk }')
    fi
    line+=$(awk -v n="$n" -v s="$s" -v k="$kib" 'BEGIN { printf " | %d %.3f s %.1f MB", n, s, k / 1024 }')
  done
  echo "$* $label ($unit)$line"
  echo "ratio  $* $label per ${unit%s} over at $base_n:$ratios"
  # What each element adds to the peak, from the smallest to the largest size.
  awk -v n="$base_n" -v fk="$first_kib" -v k="$kib" -v u="${unit%s}" -v l="$label" 'BEGIN {
    printf "memory %s per %s from %d to %d: %.2f KB\n", l, u, n, n * 8, (k - fk) * 1024 / (7 * n) / 1000 }'
}

# json_against_concise GENERATOR N UNIT: the peak memory of `lint --output
# json` of the shape at N over that of `--output concise` (at most 1.2: the
# JSON report is written as it is rendered).
json_against_concise() {
  local generate="$1" n="$2" unit="$3"
  "$generate" "$work/step.R" "$n"
  read -r _ json_kib <<< "$(best "$work/step.R" lint --output json)"
  read -r _ concise_kib <<< "$(best "$work/step.R" lint --output concise)"
  awk -v n="$n" -v u="$unit" -v j="$json_kib" -v c="$concise_kib" 'BEGIN {
    printf "ratio  json over concise peak memory at %d %s: %.2f (%.1f MB, %.1f MB)\n", n, u, j / c, j / 1024, c / 1024 }'
}

echo "lint scaling: one file, default rules, best of $repeats"
shape "reassigned" reassigned 2500 20000 2
shape "from bodies" read_from_functions 2500 20000 3
shape "functions" functions 6250 50000 4
shape "fixed functions" fixed_functions 6250 50000 4
shape "one line" one_line 12500 100000 1 findings
shape "terms" terms 12500 100000 1 terms
shape "arms" arms 12500 100000 1 arms
shape "pipes" pipes 12500 100000 1 pipes
shape "long body" long_body 12500 100000 1
shape "ifs" if_statements 4000 32000 3
shape "long loop" long_loop 12500 100000 1
shape "loops" many_loops 4000 32000 3
shape "parameters" many_parameters 12500 100000 1 parameters
fix_shape "fixes" true_findings 12500 100000

echo "one line, terms, arms and empty files at 1x, 2x, 4x and 8x, lint and format --check (per element at most 1.3 at 8x)"
for command in "lint" "format --check --no-cache"; do
  read -r -a args <<< "$command"
  steps "one line" one_line 12500 findings "${args[@]}"
  steps "terms" terms 12500 terms "${args[@]}"
  steps "arms" arms 12500 arms "${args[@]}"
  STEP_INPUT="$work/empty" steps "empty files" empty_files 12500 files "${args[@]}"
done

echo "roxygen-param over a block of many tags, and the JSON report of many findings, at 1x, 2x, 4x and 8x (per element at most 1.3 at 8x)"
STEP_INPUT="$work/roxygen" steps "param tags" roxygen_params 12500 tags lint --select roxygen-param
steps "findings" print_true 50000 findings lint --output json
steps "findings" print_true 50000 findings lint --output concise
json_against_concise print_true 400000 findings
