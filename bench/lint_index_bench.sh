#!/usr/bin/env bash
# What the installed-package index adds to `orvex lint` of a package, and how
# that lint grows with the package. A generated package (FILES files of
# FUNCTIONS functions each, every function exported by its NAMESPACE, and
# the NAMESPACE importing from the installed packages the code calls) is
# linted with and without an index at 1x and at 8x its size. The figures are
# the CPU time (user and system) of lint with the index over lint without it
# at each size (at most 1.3), and the CPU time per file at 8x over that at
# 1x, with the index (1.0 is linear growth; at most 1.2). The index is built
# by `orvex index`, which needs R with the packages rlang and cli; without
# them the script says so and exits with 3. The best of the repeats is shown.
#
# usage: bench/lint_index_bench.sh [build-dir] [files] [functions] [repeats]
# (a Release build with the benchmarks: `make bench` builds build-bench/)
set -euo pipefail

build="${1:-build-bench}"
files="${2:-150}"
functions="${3:-12}"
repeats="${4:-3}"
source "$(dirname "${BASH_SOURCE[0]}")/tools.sh"
bench_tools "$build"
require_peak_memory
if ! Rscript -e 'quit(status = !all(sapply(c("rlang", "cli"), requireNamespace, quietly = TRUE)))' \
  > /dev/null 2>&1; then
  echo "lint with an index: R with rlang and cli is needed to build the index, skipped" >&2
  exit 3
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/.git" "$work/cache" "$work/empty"

# package DIR FILES: a package of FILES files of `functions` functions each,
# calling one another and rlang and cli, with a NAMESPACE that exports every
# function, registers one S3 method per file and imports what the code calls.
package() {
  local dir="$1" n="$2"
  mkdir -p "$dir/R"
  printf 'Package: benchpkg\nTitle: Generated\nVersion: 0.1.0\nDescription: Generated.\nLicense: MIT\nImports: rlang, cli\n' \
    > "$dir/DESCRIPTION"
  awk -v n="$n" -v m="$functions" -v dir="$dir" 'BEGIN {
    ns = dir "/NAMESPACE"
    print "import(cli)" > ns
    print "importFrom(rlang, abort)" > ns
    print "importFrom(rlang, caller_env)" > ns
    print "importFrom(rlang, is_string)" > ns
    for (i = 0; i < n; i++) {
      file = sprintf("%s/R/file_%d.R", dir, i)
      for (j = 0; j < m; j++) {
        name = sprintf("f_%d_%d", i, j)
        printf "#'"'"' Does step %d of %d.\n#'"'"' @param x A value.\n#'"'"' @param env An environment.\n", j, i > file
        printf "#'"'"' @return `x` with a suffix.\n#'"'"' @export\n" > file
        printf "%s <- function(x, env = caller_env()) {\n", name > file
        printf "  if (!is_string(x)) {\n    abort(\"`x` must be a string.\")\n  }\n" > file
        printf "  y <- paste0(x, \"_%d\")\n  cli_inform(\"step {y}\")\n", j > file
        if (j > 0) printf "  f_%d_%d(y, env)\n", i, j - 1 > file
        else printf "  invisible(y)\n" > file
        printf "}\n\n" > file
        printf "export(%s)\n", name > ns
      }
      printf "print.cls_%d <- function(x, ...) {\n  cat(\"cls_%d\\n\")\n  invisible(x)\n}\n", i, i > file
      printf "S3method(print, cls_%d)\n", i > ns
      close(file)
    }
  }'
}

package "$work/one" "$files"
package "$work/eight" "$((files * 8))"
(cd "$work" && "$orvex" index --cache-dir "$work/cache" --no-help --quiet one > /dev/null)

# cpu CACHE DIR: the best CPU time (user and system) of `orvex lint DIR`
# over the repeats, with the index cache CACHE.
cpu() {
  local cache="$1" dir="$2" best="" rc
  for ((i = 0; i < repeats; i++)); do
    rc=0
    (cd "$work" && ORVEX_CACHE_DIR="$cache" /usr/bin/time -f '%U %S' -o "$work/time" \
      "$orvex" lint --output concise "$dir" > /dev/null 2> "$work/err") || rc=$?
    if (( rc > 1 )); then
      echo "error: lint exited with $rc:" >&2
      head -n 5 "$work/err" >&2
      exit 2
    fi
    best=$(tail -n 1 "$work/time" | awk -v b="$best" '{ t = $1 + $2; if (b == "" || t < b) b = t; print b }')
  done
  echo "$best"
}

one_without=$(cpu "$work/empty" one)
one_with=$(cpu "$work/cache" one)
eight_without=$(cpu "$work/empty" eight)
eight_with=$(cpu "$work/cache" eight)

echo "lint with an index: $files and $((files * 8)) files of $functions functions, best of $repeats"
awk -v a="$one_without" -v b="$one_with" -v c="$eight_without" -v d="$eight_with" 'BEGIN {
  printf "lint   1x  without %7.3f s   with index %7.3f s   ratio %5.2f (at most 1.3)\n", a, b, b / a
  printf "lint   8x  without %7.3f s   with index %7.3f s   ratio %5.2f (at most 1.3)\n", c, d, d / c
  printf "growth 8x over 1x, per file, with index: %5.2f (at most 1.2)\n", (d / 8) / b
}'
