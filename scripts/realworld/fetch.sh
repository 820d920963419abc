#!/usr/bin/env bash
# Downloads the original CRAN tarballs of the packages in packages.txt from
# Debian's source archive and unpacks their R/ folder, DESCRIPTION and
# NAMESPACE into <cache>/src/<package>/.
#
# Usage: scripts/realworld/fetch.sh [--cache DIR] [--list FILE] [--jobs N]
#
# The cache defaults to $ORVEX_REALWORLD_CACHE, else
# $HOME/.cache/orvex-realworld. Running it again does nothing for packages
# already unpacked; delete <cache>/src/<package> to fetch one anew.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cache="${ORVEX_REALWORLD_CACHE:-$HOME/.cache/orvex-realworld}"
list="$here/packages.txt"
jobs=4

while [[ $# -gt 0 ]]; do
  case "$1" in
    --cache) cache="$2"; shift 2 ;;
    --list) list="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "error: unknown argument: $1" >&2; exit 2 ;;
  esac
done

# Other tools that read or rewrite R code are kept out of the corpus: their
# sources are never downloaded.
excluded='lint|styler|formatr|languageserver|prettycode|codetools'

mkdir -p "$cache/src" "$cache/download"
cache="$(cd "$cache" && pwd)"
# The archive does not hold every original tarball of every release, so the
# suites are tried in this order until one gives it.
suites=(bookworm trixie)

# apt with its own source list, package lists and cache per suite: the
# system's apt state is left as it is. Prints the options for one suite.
apt_options_for() {
  local dir="$cache/apt/$1"
  printf '%s\n' -o "Dir::Etc::SourceParts=$dir" -o "Dir::Etc::SourceList=/dev/null" \
    -o "Dir::State::Lists=$dir/lists" -o "Dir::Cache=$dir/cache"
}

for suite in "${suites[@]}"; do
  apt_dir="$cache/apt/$suite"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  cat > "$apt_dir/deb-src.sources" <<SOURCES
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  mapfile -t options < <(apt_options_for "$suite")
  if ! compgen -G "$apt_dir/lists/*Sources*" > /dev/null; then
    echo "updating the source package lists of $suite" >&2
    apt-get "${options[@]}" update > "$apt_dir/update.log" 2>&1 || {
      echo "error: apt-get update failed; see $apt_dir/update.log" >&2
      exit 1
    }
  fi
  # Built once here, so that the parallel downloads below only read it.
  apt-cache "${options[@]}" gencaches > /dev/null 2>&1 || true
done

packages=()
while IFS= read -r line; do
  name="${line%%#*}"
  name="${name//[[:space:]]/}"
  [[ -z "$name" ]] && continue
  if [[ "${name,,}" =~ $excluded ]]; then
    echo "skipping $name: excluded by name" >&2
    continue
  fi
  packages+=("$name")
done < "$list"

# Fetches and unpacks one source package; prints one status line.
fetch_one() {
  local name="$1" dest="$cache/src/$1" work="$cache/download/$1"
  if [[ -e "$dest/.complete" ]]; then
    echo "cached  $name"
    return 0
  fi
  rm -rf "$dest" "$work"
  mkdir -p "$work"
  # The Debian packaging tarball may be missing from the archive; only the
  # original tarball is needed, so apt's exit code is not trusted here.
  local suite tarball="" options
  : > "$work/apt.log"
  for suite in "${suites[@]}"; do
    mapfile -t options < <(apt_options_for "$suite")
    (cd "$work" && apt-get "${options[@]}" source --download-only "$name" \
      >> "$work/apt.log" 2>&1) || true
    tarball="$(find "$work" -maxdepth 1 -name '*.orig.tar.*' ! -name '*.asc' | sort | head -n 1)"
    [[ -n "$tarball" ]] && break
  done
  if [[ -z "$tarball" ]]; then
    echo "FAILED  $name: no original tarball (see $work/apt.log)"
    return 1
  fi
  local unpack="$work/unpack"
  mkdir -p "$unpack"
  # Only the top folder's R/, DESCRIPTION and NAMESPACE are extracted.
  tar -xf "$tarball" -C "$unpack" --wildcards --no-wildcards-match-slash \
    '*/R/*' '*/DESCRIPTION' '*/NAMESPACE' 2> "$work/tar.log" || true
  local top
  top="$(find "$unpack" -mindepth 1 -maxdepth 1 -type d | head -n 1)"
  if [[ -z "$top" || ! -d "$top/R" ]]; then
    echo "FAILED  $name: no R/ folder in $(basename "$tarball")"
    return 1
  fi
  mkdir -p "$dest"
  cp -r "$top/R" "$dest/R"
  for file in DESCRIPTION NAMESPACE; do
    [[ -f "$top/$file" ]] && cp "$top/$file" "$dest/$file"
  done
  basename "$tarball" > "$dest/.complete"
  rm -rf "$unpack"
  echo "fetched $name ($(find "$dest/R" -type f -iname '*.r' | wc -l) R files)"
}
export -f fetch_one apt_options_for
export cache

failed=0
printf '%s\n' "${packages[@]}" |
  xargs -P "$jobs" -I{} bash -c "$(declare -p suites); fetch_one {}" ||
  failed=1

count="$(find "$cache/src" -mindepth 1 -maxdepth 1 -type d | wc -l)"
echo "$count packages under $cache/src" >&2
exit "$failed"
