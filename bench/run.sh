#!/usr/bin/env bash
# Runs every benchmark of a Release build folder and prints the figures.
set -euo pipefail
build="${1:-build-bench}"
"$build/bench/orvex_bench" --benchmark_counters_tabular=true "${@:2}"
# The whole `format` command over a generated package, one thread and all.
bash "$(dirname "$0")/format_cli_bench.sh" "$build"
# Peak memory of one large file: parse, format --check and format in place.
bash "$(dirname "$0")/format_memory_bench.sh" "$build"
