#!/usr/bin/env bash
# Runs orvex over the R files that fetch.sh unpacked and compares it with R.
#
# Usage: scripts/realworld/check.sh [ORVEX] [--cache DIR] [--out DIR]
#                                   [--jobs N] [--timeout SECONDS] [--no-format]
#                                   [--line-width N]
#
# ORVEX is the binary to check (default build/orvex). For every .R file it
# runs R's parse() (one R process for all files) and `orvex parse --verify`, and
# reports the files where orvex crashes or times out, where orvex reports
# parse errors that R does not, and where orvex accepts what R refuses. When
# the binary has a working `format`, each file is also formatted through
# standard input, and the output is checked to parse under R (and to the
# same expressions as the input: reported for review, since some rewrites
# are intended) and to format to itself. Result tables and the summary go
# to OUT (default <cache>/report); --line-width is passed to every format
# run, to try narrow or wide layouts. The words of the roxygen prose and the
# lines of its code tags (roxygen_words.awk) are compared before and after. Exits with 1 when a crash, a timeout, a
# false parse error or a formatting fault was found.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
orvex=build/orvex
cache="${ORVEX_REALWORLD_CACHE:-$HOME/.cache/orvex-realworld}"
out=""
jobs="$(nproc)"
(( jobs > 8 )) && jobs=8
time_limit=30
want_format=1
format_options=()

while [[ $# -gt 0 ]]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --timeout) time_limit="$2"; shift 2 ;;
    --no-format) want_format=0; shift ;;
    --line-width) format_options=(--line-width "$2"); shift 2 ;;
    -h|--help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "error: unknown option: $1" >&2; exit 2 ;;
    *) orvex="$1"; shift ;;
  esac
done

if [[ ! -x "$orvex" ]]; then
  echo "error: no executable orvex at $orvex" >&2
  exit 2
fi
orvex="$(cd "$(dirname "$orvex")" && pwd)/$(basename "$orvex")"
if [[ ! -d "$cache/src" ]]; then
  echo "error: no corpus under $cache/src; run scripts/realworld/fetch.sh first" >&2
  exit 2
fi
cache="$(cd "$cache" && pwd)"
if ! command -v Rscript > /dev/null; then
  echo "error: Rscript is needed as the reference parser" >&2
  exit 2
fi
out="${out:-$cache/report}"
# The output folder is emptied first; only an earlier report is removed.
if [[ -d "$out" && ! -e "$out/files.txt" && -n "$(ls -A "$out")" ]]; then
  echo "error: $out exists and holds no earlier report; choose another --out" >&2
  exit 2
fi
rm -rf "$out"
mkdir -p "$out/formatted" "$out/reformatted" "$out/stderr"
out="$(cd "$out" && pwd)"

# `format` counts as present once its help works and no longer announces
# the command as missing.
format_enabled=0
if (( want_format )); then
  if help_text="$("$orvex" format --help 2>&1)" && [[ "$help_text" != *"not available yet"* ]]; then
    format_enabled=1
  fi
fi

find "$cache/src" -type f \( -name '*.R' -o -name '*.r' \) | LC_ALL=C sort > "$out/files.txt"
file_count="$(wc -l < "$out/files.txt")"
echo "checking $file_count files with $orvex ($jobs jobs, format checks: $format_enabled)" >&2

# Milliseconds since the epoch, without starting a process: the worker runs
# once per file, and process start-up dominates on a loaded machine.
now_ms() {
  local t="${EPOCHREALTIME/[.,]/}"
  echo $(( t / 1000 ))
}

# Sets the variable named $1 to now_ms, without a subshell.
now_ms_into() {
  local t="${EPOCHREALTIME/[.,]/}"
  printf -v "$1" '%d' $(( t / 1000 ))
}

# Sets the variable named $1 to the first line of file $2, tabs made
# spaces, cut to 300 characters.
first_line_into() {
  local line=""
  [[ -s "$2" ]] && IFS= read -r line < "$2"
  line="${line//$'\t'/ }"
  printf -v "$1" '%s' "${line:0:300}"
}

# Runs orvex on one file and prints tab-separated result lines:
#   P FILE EXIT MS FIRST-ERROR              for `orvex parse`
#   F FILE EXIT MS IDEMPOTENT WORDS FIRST-ERROR   for `orvex format -`
# WORDS is "yes" when the roxygen prose keeps its word sequence and the code
# tags their lines, "no" when the words differ, "code" when a code line does.
# The exit status of a command killed by a signal is 128 + the signal;
# `timeout` gives 124 (SIGKILL after a grace period gives 137).
check_one() {
  local file="$1" rel="${1#"$cache"/src/}" key start end rc detail
  key="${rel//\//__}"
  local err="$out/stderr/$key"
  now_ms_into start
  timeout -k 5 "$time_limit" "$orvex" --no-config parse --quiet --verify "$file" > /dev/null 2> "$err.parse"
  rc=$?
  now_ms_into end
  first_line_into detail "$err.parse"
  printf 'P\t%s\t%s\t%s\t%s\n' "$rel" "$rc" "$(( end - start ))" "$detail"
  (( format_enabled )) || return 0

  local formatted="$out/formatted/$key" reformatted="$out/reformatted/$key" same="-" words="-"
  now_ms_into start
  timeout -k 5 "$time_limit" "$orvex" --no-config format "${format_options[@]}" - \
    < "$file" > "$formatted" 2> "$err.format"
  rc=$?
  now_ms_into end
  if (( rc == 0 )); then
    if ! cmp -s <(awk -f "$here/roxygen_words.awk" "$file") \
      <(awk -f "$here/roxygen_words.awk" "$formatted"); then
      words="no"
    elif ! cmp -s <(awk -v mode=code -f "$here/roxygen_words.awk" "$file") \
      <(awk -v mode=code -f "$here/roxygen_words.awk" "$formatted"); then
      words="code"
    else
      words="yes"
    fi
    timeout -k 5 "$time_limit" "$orvex" --no-config format "${format_options[@]}" - \
      < "$formatted" > "$reformatted" 2> "$err.reformat"
    local rc2=$?
    if (( rc2 != 0 )); then
      same="second-run-exit-$rc2"
    elif cmp -s "$formatted" "$reformatted"; then
      same="yes"
      rm -f "$reformatted"
    else
      same="no"
    fi
  else
    rm -f "$formatted"
  fi
  first_line_into detail "$err.format"
  printf 'F\t%s\t%s\t%s\t%s\t%s\t%s\n' "$rel" "$rc" "$(( end - start ))" "$same" "$words" "$detail"
}
export -f check_one now_ms now_ms_into first_line_into
# Arrays cannot be exported; the worker gets them through its command line.
format_options_text="$(declare -p format_options)"
export cache out orvex time_limit format_enabled here
export ORVEX_CACHE_DIR="$out/orvex-cache"

# R's verdicts on the originals, while orvex runs.
Rscript "$here/r_parse.R" "$out/files.txt" "$out/r_original.tsv" 2> "$out/r_original.log" &
r_pid=$!

start="$(now_ms)"
xargs -d '\n' -P "$jobs" -I{} bash -c "$format_options_text; "'check_one "$1"' _ {} < "$out/files.txt" > "$out/orvex.tsv"
orvex_wall=$(( $(now_ms) - start ))
# Empty standard error files are dropped in one go.
find "$out/stderr" -type f -empty -delete
wait "$r_pid" || { echo "error: R failed; see $out/r_original.log" >&2; exit 2; }

awk -F'\t' -v OFS='\t' '$1 == "P" { print $2, $3, $4, $5 }' "$out/orvex.tsv" | LC_ALL=C sort > "$out/parse.tsv"
awk -F'\t' -v OFS='\t' '$1 == "F" { print $2, $3, $4, $5, $6, $7 }' "$out/orvex.tsv" | LC_ALL=C sort > "$out/format.tsv"
sed "s|^$cache/src/||" "$out/r_original.tsv" | LC_ALL=C sort > "$out/r.tsv"

# parse.tsv joined with R: FILE EXIT MS ORVEX-ERROR R-VERDICT R-DETAIL
LC_ALL=C join -t $'\t' -a 1 "$out/parse.tsv" "$out/r.tsv" > "$out/joined.tsv"

awk -F'\t' '$2 != 0 && $2 != 1 && !($2 == 2 && $4 ~ /valid UTF-8/)' "$out/joined.tsv" > "$out/parse_crashes.tsv"
awk -F'\t' '$2 == 2 && $4 ~ /valid UTF-8/' "$out/joined.tsv" > "$out/parse_not_utf8.tsv"
awk -F'\t' '$2 == 1 && $5 == "ok"' "$out/joined.tsv" > "$out/parse_false_errors.tsv"
awk -F'\t' '$2 == 0 && $5 == "error"' "$out/joined.tsv" > "$out/parse_false_accepts.tsv"
awk -F'\t' '$2 == 1 && $5 == "error"' "$out/joined.tsv" > "$out/parse_both_refuse.tsv"
sort -t $'\t' -k3,3nr "$out/parse.tsv" | head -n 10 > "$out/parse_slowest.tsv"

problems=0
count() { wc -l < "$1" | tr -d ' '; }
{
  echo "files: $file_count"
  echo "R refuses: $(awk -F'\t' '$2 == "error"' "$out/r.tsv" | wc -l)"
  echo
  echo "orvex parse (wall ${orvex_wall} ms for all orvex runs, $jobs jobs;" \
    "summed per-file time $(awk -F'\t' '{ s += $3 } END { print s + 0 }' "$out/parse.tsv") ms)"
  echo "  crashes or timeouts:                $(count "$out/parse_crashes.tsv")"
  echo "  not UTF-8 (skipped):                $(count "$out/parse_not_utf8.tsv")"
  echo "  errors where R parses:              $(count "$out/parse_false_errors.tsv")"
  echo "  accepted where R refuses:           $(count "$out/parse_false_accepts.tsv")"
  echo "  refused by both:                    $(count "$out/parse_both_refuse.tsv")"
  echo "  slowest: $(head -n 3 "$out/parse_slowest.tsv" | awk -F'\t' '{ printf "%s (%s ms)  ", $1, $3 }')"
} > "$out/summary.txt"
(( $(count "$out/parse_crashes.tsv") + $(count "$out/parse_false_errors.tsv") > 0 )) && problems=1

if (( format_enabled )); then
  # R's verdicts on the formatted texts, each compared with its original.
  awk -F'\t' -v OFS='\t' -v out="$out" -v src="$cache/src" '$2 == 0 {
      key = $1; gsub("/", "__", key); print out "/formatted/" key, src "/" $1
    }' "$out/format.tsv" > "$out/r_formatted_list.txt"
  Rscript "$here/r_parse.R" "$out/r_formatted_list.txt" "$out/r_formatted_raw.tsv" \
    2> "$out/r_formatted.log" || { echo "error: R failed; see $out/r_formatted.log" >&2; exit 2; }
  sed "s|^$out/formatted/||" "$out/r_formatted_raw.tsv" > "$out/r_formatted.tsv"

  # format.tsv: FILE EXIT MS IDEMPOTENT WORDS DETAIL, joined with R's
  # verdict on the original.
  LC_ALL=C join -t $'\t' -a 1 "$out/format.tsv" "$out/r.tsv" > "$out/format_joined.tsv"
  awk -F'\t' '$2 != 0 && $2 != 1 && !($2 == 2 && $6 ~ /valid UTF-8/)' "$out/format_joined.tsv" \
    > "$out/format_crashes.tsv"
  awk -F'\t' '$2 == 1 && $7 == "ok"' "$out/format_joined.tsv" > "$out/format_refused.tsv"
  awk -F'\t' '$2 == 0 && $4 != "yes"' "$out/format_joined.tsv" > "$out/format_not_idempotent.tsv"
  awk -F'\t' '$2 == 0 && $5 != "yes"' "$out/format_joined.tsv" > "$out/format_roxygen_words.tsv"
  awk -F'\t' '$2 == "error"' "$out/r_formatted.tsv" > "$out/format_output_not_r.tsv"
  awk -F'\t' '$2 == "differs"' "$out/r_formatted.tsv" > "$out/format_output_differs.tsv"
  changed=0
  while IFS=$'\t' read -r key original; do
    cmp -s "$key" "$original" || changed=$((changed + 1))
  done < "$out/r_formatted_list.txt"
  {
    echo
    echo "orvex format - (summed per-file time $(awk -F'\t' '{ s += $3 } END { print s + 0 }' "$out/format.tsv") ms)"
    echo "  formatted:                          $(awk -F'\t' '$2 == 0' "$out/format.tsv" | wc -l) ($changed changed)"
    echo "  crashes or timeouts:                $(count "$out/format_crashes.tsv")"
    echo "  refused though R parses the input:  $(count "$out/format_refused.tsv")"
    echo "  output does not parse under R:      $(count "$out/format_output_not_r.tsv")"
    echo "  output formats differently again:   $(count "$out/format_not_idempotent.tsv")"
    echo "  output parses to other expressions: $(count "$out/format_output_differs.tsv") (review)"
    echo "  roxygen words or code tags changed: $(count "$out/format_roxygen_words.tsv") (review)"
  } >> "$out/summary.txt"
  (( $(count "$out/format_crashes.tsv") + $(count "$out/format_refused.tsv") +
     $(count "$out/format_output_not_r.tsv") + $(count "$out/format_not_idempotent.tsv") > 0 )) &&
    problems=1
fi

cat "$out/summary.txt"
echo "details: $out" >&2
exit "$problems"
