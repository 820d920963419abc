#!/usr/bin/env bash
# Runs every benchmark of a Release build folder and prints the figures, one
# section after the other with a blank line between them.
set -euo pipefail
build="${1:-build-bench}"
here="$(dirname "$0")"
# In-process loops: parse (generated and real-world corpus), format, text;
# and the language server as a process on pipes (start, round trip, memory).
# Without the real-world corpus this says once that it was skipped.
"$build/bench/orvex_bench" --benchmark_counters_tabular=true "${@:2}"
# The whole `parse` command over the real-world corpus; when it has not
# been fetched, orvex_bench has said so already.
if [[ -d "${ORVEX_REALWORLD_CACHE:-$HOME/.cache/orvex-realworld}/src" ]]; then
  echo
  bash "$here/parse_cli_bench.sh" "$build"
fi
# The whole `format` command over a generated package, one thread and all.
echo
bash "$here/format_cli_bench.sh" "$build"
# The whole `lint` command over a generated package, one thread and all,
# against lintr on a subset.
echo
bash "$here/lint_cli_bench.sh" "$build"
# How lint of an 8 MB and a 1.5 MB package gains from the cores.
echo
bash "$here/lint_parallel_bench.sh" "$build"
# What the installed-package index adds to a lint of a package, at 1x and 8x.
echo
bash "$here/lint_index_bench.sh" "$build" || [[ $? -eq 3 ]]
# Peak memory of one large file: parse, format --check and format in place.
echo
bash "$here/format_memory_bench.sh" "$build"
# How lint time and memory per line grow with one file's size.
echo
bash "$here/lint_scaling_bench.sh" "$build"
