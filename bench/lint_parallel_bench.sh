#!/usr/bin/env bash
# How `orvex lint` of one package gains from the cores: a generated package
# of about 8 MB and one of about 1.5 MB are linted on one thread (`taskset
# -c 0`: the pool sizes itself from the CPU affinity) and on every thread
# the process may use, and the figures are the wall time on one thread over
# that on all (at most: 6 for the large package and 3 for the small one on
# 16 cores). Each package is linted with an index cache built by `orvex
# index` when R with rlang and cli is there, else without one. Other load
# on the machine lowers the ratio: the load average is printed with it.
# The best of the repeats is shown.
#
# usage: bench/lint_parallel_bench.sh [build-dir] [repeats]
# (a Release build with the benchmarks: `make bench` builds build-bench/)
set -euo pipefail

build="${1:-build-bench}"
repeats="${2:-3}"
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
bench_tools "$build"
if ! command -v taskset > /dev/null; then
  echo "error: taskset (util-linux) is needed to pin the one-thread runs" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/.git" "$work/cache" "$work/empty"

# package DIR FILES: a package of FILES generated files of about 4 kB.
package() {
  mkdir -p "$1/R"
  printf 'Package: benchpkg\nTitle: Generated\nVersion: 0.1.0\nDescription: Generated.\nLicense: MIT\nImports: rlang (>= 1.0.0), cli\n' \
    > "$1/DESCRIPTION"
  "$generator" "$1/R" "$2" 4000
}
package "$work/large" 1600
package "$work/small" 300

cache="$work/empty"
if Rscript -e 'quit(status = !all(sapply(c("rlang", "cli"), requireNamespace, quietly = TRUE)))' \
  > /dev/null 2>&1 &&
  (cd "$work" && "$orvex" index --cache-dir "$work/cache" --no-help --quiet large > /dev/null 2>&1); then
  cache="$work/cache"
fi

now() { date +%s.%N; }

# best DIR PREFIX...: the best wall time of `orvex lint --output json DIR`.
best() {
  local dir="$1" best="" rc
  shift
  for ((i = 0; i < repeats; i++)); do
    local start end
    rc=0
    start=$(now)
    (cd "$work" && ORVEX_CACHE_DIR="$cache" "$@" "$orvex" lint --output json "$dir" > /dev/null 2> "$work/err") || rc=$?
    end=$(now)
    if (( rc > 1 )); then
      echo "error: lint exited with $rc:" >&2
      head -n 5 "$work/err" >&2
      exit 2
    fi
    best=$(awk -v s="$start" -v e="$end" -v b="$best" 'BEGIN { t = e - s; if (b == "" || t < b) b = t; print b }')
  done
  echo "$best"
}

threads=$(nproc)
echo "lint on the cores: $threads threads, index: $([[ $cache == "$work/cache" ]] && echo yes || echo no), best of $repeats"
for name in large small; do
  bytes=$(cat "$work/$name"/R/*.R | wc -c)
  one=$(best "$name" taskset -c 0)
  all=$(best "$name" env)
  awk -v n="$name" -v b="$bytes" -v o="$one" -v a="$all" -v t="$threads" -v l="$(cut -d ' ' -f 1 /proc/loadavg)" \
    'BEGIN { printf "lint   %-6s %5.1f MB  1 thread %7.3f s  %d threads %7.3f s  ratio %5.2f (load average %s)\n",
             n, b / 1e6, o, t, a, o / a, l }'
done
