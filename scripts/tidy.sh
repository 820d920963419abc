#!/usr/bin/env bash
# `make tidy`: clang-tidy 16 with the checks of .clang-tidy (every finding an
# error) over the .cpp files of orvex-base, orvex-parser, orvex-formatter and
# src. Not part of CI.
#
# clang 16 has std::expected only with libc++ 16, so a build tree of its own,
# build-tidy/, is configured with clang++-16 and -stdlib=libc++ for its
# compile_commands.json; nothing is compiled, so no header is precompiled
# either. Two files run in parallel.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/deps.sh --fuzz
CXX=clang++-16 cmake -S . -B build-tidy -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS=-stdlib=libc++ -DORVEX_BUILD_TESTS=OFF -DORVEX_PRECOMPILED_HEADERS=OFF > build-tidy.configure.log 2>&1 ||
  { cat build-tidy.configure.log; exit 1; }

files=()
while IFS= read -r file; do
  if ! grep -qF "\"file\": \"$root/$file\"" build-tidy/compile_commands.json; then
    echo "tidy: $file is not in build-tidy/compile_commands.json" >&2
    exit 1
  fi
  # run-clang-tidy takes regular expressions over the database's paths.
  files+=("^${root//./\\.}/${file//./\\.}\$")
done < <(find orvex-base orvex-parser orvex-formatter src -name '*.cpp' | sort)

echo "tidy: ${#files[@]} files"
run-clang-tidy-16 -p build-tidy -j 2 -quiet "${files[@]}"
