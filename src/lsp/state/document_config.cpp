// Per-document configuration: resolution on a cache miss, the cache itself,
// and the messages that tell the user a configuration has a problem.
#include "src/lsp/state/document_config.hpp"

#include <fmt/format.h>

#include "orvex-base/file_system.hpp"
#include "orvex-base/utf8.hpp"
#include "src/config/loading.hpp"
#include "src/linter/rule_set.hpp"
#include "src/lsp/protocol/file_uri.hpp"
#include "src/lsp/state/state.hpp"

namespace orvex::lsp::state {

namespace {

constexpr std::uint32_t kMinWidth = 1;
constexpr std::uint32_t kMaxWidth = 1000;
// `window/showMessage` type 2.
constexpr int kWarningMessage = 2;

bool width_in_range(std::uint32_t width) { return width >= kMinWidth && width <= kMaxWidth; }

// Without a configuration file the editor's widths stand in; one width out
// of range discards both, since a half-applied pair formats like neither.
formatter::FormatOptions editor_format_options(const EditorSettings &settings) {
  formatter::FormatOptions options;
  const std::uint32_t line_width = settings.line_width.value_or(80);
  const std::uint32_t indent_width = settings.indent_width.value_or(2);
  if (width_in_range(line_width) && width_in_range(indent_width)) {
    options.line_width = line_width;
    options.indent_width = indent_width;
  }
  return options;
}

formatter::FormatOptions file_format_options(const config::FormatConfig &format) {
  formatter::FormatOptions options;
  options.line_width = format.line_width;
  options.indent_width = format.indent_width;
  options.line_ending = format.line_ending;
  options.roxygen = format.roxygen;
  return options;
}

std::optional<std::string> remote_export_url() {
  auto url = environment_value("ORVEX_REMOTE_URL");
  if (url && !utf8::is_valid(*url)) {
    return std::nullopt;
  }
  return url;
}

// The configuration file that resolution from `directory` reads or tried to
// read: the last stamp of the walk is the candidate found, or, when none
// was, the ORVEX_CONFIG file (or a missing candidate, which resolves to the
// defaults).
std::optional<Path> attempted_file(const std::vector<config::ConfigFileStamp> &walk) {
  if (walk.empty()) {
    return std::nullopt;
  }
  return walk.back().path;
}

// A stable text of the stamps of the configuration file and its `extend`
// chain, the tail of the fingerprint, so that "shown already" can be a set.
// The candidates before the file are left out: documents in two directories
// under one file see the same problem, and are told once.
std::string problem_key(const std::vector<config::ConfigFileStamp> &fingerprint,
                        std::size_t chain_length) {
  const std::size_t first = chain_length > 0 && chain_length <= fingerprint.size()
                                ? fingerprint.size() - chain_length
                                : 0;
  std::string key;
  for (std::size_t i = first; i < fingerprint.size(); ++i) {
    const config::ConfigFileStamp &stamp = fingerprint[i];
    key += stamp.path.str();
    if (stamp.state) {
      key +=
          fmt::format(":{}:{}:{}:{}:{}", stamp.state->size, stamp.state->modified_ns.value_or(-1),
                      stamp.state->device, stamp.state->inode, stamp.state->changed_ns);
    } else {
      key += ":-";
    }
    key += '\n';
  }
  return key;
}

void show_warning_once(ServerState &state, const std::string &fingerprint, std::string message) {
  if (!state.shown_config_problems.insert(fingerprint + '\0' + message).second) {
    return;
  }
  Json params{{"type", kWarningMessage}, {"message", std::move(message)}};
  (void)state.client.send(transport::Notification{"window/showMessage", std::move(params), true});
}

struct Resolved {
  std::variant<DocumentConfig, ConfigFailure> outcome;
  std::vector<Path> extend_chain;
  /// The configuration file the outcome came from or failed on.
  std::optional<Path> file;
};

// The stamps of the files resolution from `directory` reads under
// `choice`: the named file and its `extend` chain, nothing without a
// configuration, else every candidate of the search.
std::optional<std::vector<config::ConfigFileStamp>>
choice_stamps(const ConfigChoice &choice, const Path &directory, std::span<const Path> chain) {
  if (choice.none) {
    return std::vector<config::ConfigFileStamp>{};
  }
  if (choice.file) {
    std::vector<config::ConfigFileStamp> stamps;
    stamps.push_back(config::stamp_of(*choice.file));
    for (const Path &path : chain) {
      stamps.push_back(config::stamp_of(path));
    }
    return stamps;
  }
  return config::config_file_stamps(directory, chain);
}

Resolved resolve_directory(const ServerState &state, const Path &directory) {
  const ConfigChoice &choice = state.config_choice;
  auto resolved = config::resolve_config(choice.none, choice.file, directory);
  if (!resolved) {
    Resolved failed{ConfigFailure{config::display_config_error(resolved.error())}, {}, {}};
    if (auto walk = choice_stamps(choice, directory, {})) {
      failed.file = attempted_file(*walk);
    }
    if (failed.file) {
      failed.extend_chain = config::extend_chain_files(*failed.file);
    }
    return failed;
  }
  config::Config &config = resolved->config;
  const std::optional<Path> file = resolved->source.path();
  std::vector<Path> chain;
  if (file) {
    chain = config::extend_chain_files(*file);
  }
  DocumentConfig document;
  document.format =
      file ? file_format_options(config.format) : editor_format_options(state.settings);
  document.description = config.format.description;
  document.remote_export_url = remote_export_url();
  document.lint = std::move(config.lint);
  document.index = std::move(config.index);
  config::anchor_index_paths(document.index, chain);
  return Resolved{std::move(document), std::move(chain), file};
}

// Tells the user what is wrong with a configuration just resolved, once per
// state of its files: the same broken file is reported once, and again
// after each change that leaves it broken.
void report_problems(ServerState &state, const Resolved &resolved, const std::string &key) {
  if (const auto *failure = std::get_if<ConfigFailure>(&resolved.outcome)) {
    show_warning_once(state, key, broken_config_message(failure->text));
    return;
  }
  const auto &document = std::get<DocumentConfig>(resolved.outcome);
  if (!document.lint.select && document.lint.ignore.empty()) {
    return;
  }
  const linter::RuleSet rules = linter::RuleSet::from_config(document.lint);
  for (const std::string &rule : rules.unknown_rules()) {
    show_warning_once(state, key, unknown_rule_message(rule, resolved.file.value_or(Path())));
  }
}

ConfigLookup lookup_of(const std::variant<DocumentConfig, ConfigFailure> &outcome) {
  if (const auto *document = std::get_if<DocumentConfig>(&outcome)) {
    return *document;
  }
  return std::get<ConfigFailure>(outcome);
}

struct Located {
  std::optional<Path> directory;
  std::variant<NoLocalPath, NoDirectory> missing;
};

Located directory_of(std::string_view uri) {
  const auto parsed = protocol::Uri::parse(std::string(uri));
  if (!parsed) {
    return {std::nullopt, NoLocalPath{}};
  }
  const std::optional<Path> path = protocol::file_uri_to_path(*parsed);
  if (!path) {
    return {std::nullopt, NoLocalPath{}};
  }
  std::optional<Path> directory = path->parent();
  if (!directory) {
    return {std::nullopt, NoDirectory{}};
  }
  return {std::move(directory), NoLocalPath{}};
}

// Whether a cached entry is taken as it is or first checked against the
// stamps of its files.
enum class Stamps : std::uint8_t { Trusted, Checked };

SharedConfigEntry entry_of_directory(ServerState &state, const Path &directory, Stamps stamps) {
  // A trusted hit asks the file system nothing: the lint of every keystroke
  // looks its entry up so, and the database owner checks that entry off
  // the main thread. Formatting and code actions check the stamps here.
  if (const auto found = state.config_cache.find(directory); found != state.config_cache.end()) {
    if (stamps == Stamps::Trusted || !config_entry_is_stale(*found->second)) {
      return found->second;
    }
  }
  Resolved resolved = resolve_directory(state, directory);
  auto fingerprint = choice_stamps(state.config_choice, directory, resolved.extend_chain);
  // Without a fingerprint nothing is cached, and a problem is keyed by its
  // text alone, so it is still shown only once.
  report_problems(state, resolved,
                  fingerprint ? problem_key(*fingerprint, resolved.extend_chain.size())
                              : std::string());
  auto entry = std::make_shared<const ConfigCacheEntry>(ConfigCacheEntry{
      directory, std::move(resolved.outcome),
      fingerprint ? std::move(*fingerprint) : std::vector<config::ConfigFileStamp>{},
      std::move(resolved.extend_chain), state.config_choice});
  if (fingerprint) {
    state.config_cache.insert_or_assign(directory, entry);
  }
  return entry;
}

} // namespace

std::string broken_config_message(std::string_view error_text) {
  return fmt::format("orvex: {}; linting with the defaults", error_text);
}

std::string unknown_rule_message(std::string_view rule, const Path &config_file) {
  return fmt::format("orvex: unknown rule `{}` in {}; it is ignored", rule, config_file.str());
}

ConfigLookup resolve_file_config(ServerState &state, std::string_view uri) {
  Located located = directory_of(uri);
  if (!located.directory) {
    return std::visit([](auto missing) -> ConfigLookup { return missing; }, located.missing);
  }
  return lookup_of(entry_of_directory(state, *located.directory, Stamps::Checked)->outcome);
}

SharedConfigEntry resolve_file_config_entry(ServerState &state, std::string_view uri) {
  Located located = directory_of(uri);
  if (!located.directory) {
    return nullptr;
  }
  return entry_of_directory(state, *located.directory, Stamps::Trusted);
}

std::optional<Path> document_directory(std::string_view uri) { return directory_of(uri).directory; }

const DocumentConfig &config_or_defaults(const SharedConfigEntry &entry) {
  static const DocumentConfig kDefaults;
  if (entry) {
    if (const auto *document = std::get_if<DocumentConfig>(&entry->outcome)) {
      return *document;
    }
  }
  return kDefaults;
}

bool config_entry_is_stale(const ConfigCacheEntry &entry) {
  const auto current = choice_stamps(entry.choice, entry.directory, entry.extend_chain);
  return !current || *current != entry.fingerprint;
}

void clear_config_cache(ServerState &state) { state.config_cache.clear(); }

} // namespace orvex::lsp::state
