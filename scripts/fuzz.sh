#!/usr/bin/env bash
# Runs every libFuzzer target of build-fuzz/fuzz/ for a bounded time:
#   scripts/fuzz.sh <build-dir> <seconds> <parallel> [target...]
# Each target starts from its corpus, fuzz/corpus/<name>/ (the file name less
# `_fuzz`), which it reads and never writes, and from what earlier runs
# found: the inputs it finds go to <build-dir>/fuzz-runs/<name>/corpus/, and
# a crash, hang or leak to <build-dir>/fuzz-runs/<name>/crash-*, timeout-*,
# leak-* (those of earlier runs are moved to earlier/; minimise one with
# `-minimize_crash=1` before adding it to the corpus by hand). The log of a
# run is <build-dir>/fuzz-runs/<name>/log. At most <parallel> targets run at
# once. FUZZ_FLAGS in the environment adds libFuzzer flags to every run
# (e.g. "-fork=1 -ignore_crashes=1" to go on past a crash). Exits non-zero
# when any target found something, after naming each.
set -uo pipefail

build_dir=${1:?usage: fuzz.sh <build-dir> <seconds> <parallel> [target...]}
seconds=${2:?seconds}
parallel=${3:?parallel}
shift 3

case "$seconds" in '' | *[!0-9]*)
  echo "fuzz: FUZZ_SECONDS must be a whole number of seconds, not '$seconds'" >&2
  exit 2
  ;;
esac
case "$parallel" in '' | *[!0-9]* | 0)
  echo "fuzz: FUZZ_JOBS must be a positive whole number, not '$parallel'" >&2
  exit 2
  ;;
esac

root=$(cd "$(dirname "$0")/.." && pwd)
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for source in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name%_fuzz}")
  done
fi

runs="$build_dir/fuzz-runs"
mkdir -p "$runs"

# One target: its own scratch corpus first, so that libFuzzer writes new
# inputs there, then the repository's corpus. An input that runs longer than
# ten seconds counts as a hang.
run_target() {
  local name=$1 binary="$build_dir/fuzz/$1_fuzz" out="$runs/$1"
  if [ ! -x "$binary" ]; then
    echo "fuzz: $name FAILED: no program $binary" >"$out.status"
    return
  fi
  # The scratch corpus grows from run to run; findings of an earlier run
  # move to earlier/, so that only this run's count.
  mkdir -p "$out/corpus" "$out/earlier"
  find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'leak-*' \
    -o -name 'oom-*' -o -name 'slow-unit-*' \) -exec mv -t "$out/earlier" {} +
  local corpora=("$out/corpus")
  [ -d "$root/fuzz/corpus/$name" ] && corpora+=("$root/fuzz/corpus/$name")
  # The targets that read R text start from the parser's inputs too, as
  # their replay in the test suite does.
  case "$name" in semantic | lint | prefix) corpora+=("$root/fuzz/corpus/parser") ;; esac
  # The prefix target cuts real code: it starts from every R file of the
  # tests, gathered afresh at each run so the seeds follow the fixtures.
  if [ "$name" = prefix ]; then
    rm -rf "$out/seeds"
    mkdir -p "$out/seeds"
    local seed
    while IFS= read -r seed; do
      cp "$root/$seed" "$out/seeds/$(echo "$seed" | tr '/' '_')"
    done < <(git -C "$root" ls-files 'tests/*.R' 'tests/*.r')
    corpora+=("$out/seeds")
  fi
  local flags=()
  # R's keywords and operators help the mutations of the targets whose
  # input is R text, or ends with it.
  case "$name" in
  parser | format | lint | semantic | prefix | reparse | lsp_read | lsp_actions | lsp_hierarchy)
    flags+=(-dict="$root/fuzz/r.dict")
    ;;
  esac
  local extra=()
  read -r -a extra <<<"${FUZZ_FLAGS:-}"
  flags+=("${extra[@]}")
  "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$out/" -print_final_stats=1 "${flags[@]}" "${corpora[@]}" >"$out/log" 2>&1
  local status=$?
  local findings
  findings=$(find "$out" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'timeout-*' \
    -o -name 'leak-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
  if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
    {
      echo "fuzz: $name FAILED (exit $status); log $out/log"
      [ -n "$findings" ] && echo "$findings" | sed 's/^/  /'
    } >"$out.status"
  else
    # The final statistics of a plain run, or the last progress line of a
    # run in fork mode.
    local runs_done
    runs_done=$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$out/log" | grep -o '[0-9]*$')
    [ -n "$runs_done" ] || runs_done=$(grep -ao '^#[0-9]*' "$out/log" | tail -1 | tr -d '#')
    echo "fuzz: $name ok (${runs_done:-?} runs in ${seconds}s)" >"$out.status"
  fi
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $parallel at once; output in $runs/"
running=0
for name in "${targets[@]}"; do
  rm -f "$runs/$name.status"
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
for name in "${targets[@]}"; do
  if [ -f "$runs/$name.status" ]; then
    cat "$runs/$name.status"
    grep -q FAILED "$runs/$name.status" && failed=1
  else
    echo "fuzz: $name FAILED (no result)"
    failed=1
  fi
done
exit "$failed"
