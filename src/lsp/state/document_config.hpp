// The configuration that governs one open document: the orvex.toml found for
// its directory (or the built-in defaults, with the editor's widths), kept
// per directory so that a keystroke costs a hash lookup and no file-system
// call. Whether an entry is still current is checked by formatting and code
// actions at their lookup, and for the lint away from the main thread, by
// `config_entry_is_stale`; watched-file events drop entries.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-formatter/formatter/options.hpp"
#include "src/config/lint_config.hpp"
#include "src/config/resolution.hpp"

namespace orvex::lsp::state {

struct ServerState;

/// What linting, formatting and the code actions of one document need.
struct DocumentConfig {
  /// `[lint]`, with the `extend` chain merged.
  config::LintConfig lint;
  /// `[index]`; relative paths are made absolute against the directory of
  /// the configuration file that set them.
  config::IndexConfig index;
  /// From ORVEX_REMOTE_URL, read when the configuration is resolved, when
  /// it is set, not empty and UTF-8; no configuration key sets it.
  std::optional<std::string> remote_export_url;
  /// The resolved `[format]`, or, without a configuration file, the
  /// editor's widths.
  formatter::FormatOptions format;
  /// `[format]` `description`: whether DESCRIPTION documents are formatted.
  bool description = true;

  friend bool operator==(const DocumentConfig &, const DocumentConfig &) = default;
};

/// The document's URI names no local file (an untitled document, another
/// scheme).
struct NoLocalPath {
  friend bool operator==(const NoLocalPath &, const NoLocalPath &) = default;
};
/// The document's path has no parent directory.
struct NoDirectory {
  friend bool operator==(const NoDirectory &, const NoDirectory &) = default;
};
/// The configuration that governs the document cannot be used; `text` is
/// its display text. The lint uses the built-in defaults meanwhile.
struct ConfigFailure {
  std::string text;
  friend bool operator==(const ConfigFailure &, const ConfigFailure &) = default;
};

/// The outcome of one lookup.
using ConfigLookup = std::variant<DocumentConfig, NoLocalPath, NoDirectory, ConfigFailure>;

/// The configuration the server was started with: `orvex --config FILE lsp`
/// names one file for every document, `--no-config` the built-in defaults;
/// otherwise each document's directory is searched, as the command line
/// does from the working directory.
struct ConfigChoice {
  std::optional<Path> file;
  bool none = false;
  friend bool operator==(const ConfigChoice &, const ConfigChoice &) = default;
};

/// What the cache keeps for one directory. A broken configuration is kept
/// too, so that it is read again only when one of its files changes.
struct ConfigCacheEntry {
  /// The directory, as converted from the document's URI.
  Path directory;
  std::variant<DocumentConfig, ConfigFailure> outcome;
  /// The stamps of every file resolution looked at, when the entry was made:
  /// the orvex.toml candidates up to the one used (or the `.git` boundary),
  /// the ORVEX_CONFIG file when none was there, then the `extend` chain.
  std::vector<config::ConfigFileStamp> fingerprint;
  /// The files of the `extend` chain as canonical paths, the configuration
  /// file itself first; empty for the built-in defaults.
  std::vector<Path> extend_chain;
  /// The choice the entry was resolved under.
  ConfigChoice choice;
};

/// Entries are immutable once made and shared: a lint request carries its
/// document's entry, so the database owner can check it for staleness without
/// a copy or a lock.
using SharedConfigEntry = std::shared_ptr<const ConfigCacheEntry>;

/// The cache keyed by directory. `Path` compares by component, so "a//b"
/// and "a/b" are one key.
using ConfigCache = std::unordered_map<Path, SharedConfigEntry>;

/// The configuration of the document `uri`, for formatting and code
/// actions. A directory with a cache entry whose stamps still hold
/// (`config_entry_is_stale`, metadata reads only) is answered from it, so an
/// `orvex.toml` saved with no watched-file event counts at the next
/// request. Otherwise the
/// configuration is resolved (orvex.toml upward to the `.git` boundary, then
/// ORVEX_CONFIG, then the built-in defaults with the editor's widths) and
/// cached under its fingerprint, failures included. A new problem (a broken
/// configuration, an unknown rule name) is shown to the user once per
/// state of the configuration file and its `extend` chain (the tail of the
/// fingerprint) with `window/showMessage`. Main thread only.
ConfigLookup resolve_file_config(ServerState &state, std::string_view uri);

/// `resolve_file_config`, answered with the entry that holds the outcome
/// and without checking a cached entry's stamps (the lint of every edit
/// asks; the database owner checks the entry and reports it stale): none
/// when the URI has no local directory. An entry whose fingerprint
/// could not be computed is returned without being cached (it is always
/// stale).
SharedConfigEntry resolve_file_config_entry(ServerState &state, std::string_view uri);

/// The directory whose configuration governs the document `uri`, as the
/// cache keys it; none when the URI names no local file or the file has no
/// parent directory.
std::optional<Path> document_directory(std::string_view uri);

/// The lint and index settings of an entry: those of the configuration, or
/// the built-in defaults when there is no entry or its configuration is
/// broken.
const DocumentConfig &config_or_defaults(const SharedConfigEntry &entry);

/// Whether the files the entry was resolved from have changed since: their
/// stamps differ, or the directory cannot be canonicalised any more. Reads
/// file metadata and nothing else; safe on any thread.
bool config_entry_is_stale(const ConfigCacheEntry &entry);

/// Forgets every entry.
void clear_config_cache(ServerState &state);

/// The texts `resolve_file_config` shows for problems of a configuration.
std::string broken_config_message(std::string_view error_text);
std::string unknown_rule_message(std::string_view rule, const Path &config_file);

} // namespace orvex::lsp::state
