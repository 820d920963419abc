#!/usr/bin/env bash
# Runs every benchmark of a Release build folder and prints the figures.
set -euo pipefail
build="${1:-build-bench}"
"$build/bench/orvex_bench" --benchmark_counters_tabular=true "${@:2}"
