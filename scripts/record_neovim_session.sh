#!/usr/bin/env bash
# Records what Neovim sends to a language server in one scripted session
# (tests/lsp/neovim_session.lua) into tests/lsp/data/neovim-0.7.jsonl, one
# message per line, and the buffer's text after each edit into
# tests/lsp/data/neovim-0.7.buffers.json. Needs the build (the stand-in
# server) and nvim.
#   scripts/record_neovim_session.sh [build-dir]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build}"
out="$root/tests/lsp/data/neovim-0.7.jsonl"
buffers="$root/tests/lsp/data/neovim-0.7.buffers.json"
workspace="$(mktemp -d)"
trap 'rm -rf "$workspace"' EXIT
# The workspace path is replaced by a fixed one so the recording does not
# depend on where it was made.
STAND_IN="$build/tests/lsp_recording_stand_in" RECORDING="$workspace/raw.jsonl" \
  WORKSPACE="$workspace/ws" BUFFERS="$workspace/buffers.json" timeout 60 nvim --headless -u NONE -i NONE -n \
  -c "luafile $root/tests/lsp/neovim_session.lua" </dev/null
mkdir -p "$(dirname "$out")"
# Neovim writes slashes in strings as "\/", so both spellings are replaced.
WS="$workspace/ws" perl -pe '
  BEGIN { $plain = $ENV{WS}; ($escaped = $plain) =~ s{/}{\\/}g }
  s/\Q$plain\E/\/tmp\/orvex-session/g;
  s/\Q$escaped\E/\\\/tmp\\\/orvex-session/g;
  s/"processId":[0-9]+/"processId":4242/g;
' "$workspace/raw.jsonl" >"$out"
# The buffer texts hold no paths.
cp "$workspace/buffers.json" "$buffers"
echo "recorded $(wc -l <"$out") messages in $out and the buffers in $buffers"
