# Sourced by the bench scripts: finds the built tools and checks the helpers.

# bench_tools BUILD: sets `orvex` and `generator` to the absolute paths of the
# built binary and corpus generator in BUILD (the runs happen in scratch
# folders), or exits with 2 when one is missing.
bench_tools() {
  orvex="$1/orvex"
  generator="$1/bench/orvex_corpus_gen"
  for tool in "$orvex" "$generator"; do
    if [[ ! -x "$tool" ]]; then
      echo "error: $tool not found; build with -DORVEX_BUILD_BENCH=ON first" >&2
      exit 2
    fi
  done
  orvex="$(cd "$(dirname "$orvex")" && pwd)/$(basename "$orvex")"
  generator="$(cd "$(dirname "$generator")" && pwd)/$(basename "$generator")"
}

# require_peak_memory: exits with 2 unless GNU time, which reads peak memory,
# is installed.
require_peak_memory() {
  if [[ ! -x /usr/bin/time ]]; then
    echo "error: /usr/bin/time (Debian package time) is needed to read peak memory" >&2
    exit 2
  fi
}
