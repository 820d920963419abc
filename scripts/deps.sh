#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and benchmarks with.
# Quiet and quick when everything is present: dpkg is asked first, and apt-get
# runs only for what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  libmimalloc-dev nlohmann-json3-dev libtomlplusplus-dev libfmt-dev libtbb-dev
  libre2-dev libcurl4-openssl-dev zlib1g-dev libbz2-dev liblzma-dev libsimdjson-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  r-base-core r-cran-jsonlite r-cran-rlang r-cran-cli r-cran-roxygen2
  zsh fish elvish
  neovim emacs-nox elpa-eglot
  clang-format git time python3
)
# The fuzzers are built by hand (`make fuzz`), never in CI. They need clang
# 16 with libc++ 16: the first pairing on Debian 12 that has std::expected.
# `make tidy` runs clang-tidy 16 on the same toolchain.
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang-16 libclang-rt-16-dev libc++-16-dev libc++abi-16-dev clang-tidy-16)
fi
# The R packages whose exports scripts/dump_cran_symbols lists, by hand too:
# the script's `packages <- c(...)` block is the one list, and each package
# is r-cran-<name in lower case>.
if [ "${1:-}" = "--symbols" ]; then
  script="$(dirname "$0")/dump_cran_symbols"
  while read -r name; do
    packages+=("r-cran-${name,,}")
  done < <(sed -n '/^packages <- c($/,/^)$/p' "$script" | grep -o '"[^"]*"' | tr -d '"')
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
[ "${#missing[@]}" -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
echo "deps: installing ${missing[*]}" >&2
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
