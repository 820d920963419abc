// The command record: the plain value a parsed command line becomes, and its
// extraction from the parser's matches. From extraction on, the program works
// on the record alone.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/path.hpp"
#include "src/cli/args.hpp"
#include "src/cli/choices.hpp"

namespace orvex::cli {

/// The options of each subcommand. Absent single values stay absent, absent
/// lists are empty and absent flags false; paths are never empty (the parser
/// rejects an empty path).
struct ParseArgs {
  std::optional<Path> file{};
  /// The subcommand's own `--quiet`; the record's global `quiet` holds the
  /// same value.
  bool quiet = false;
  bool verify = false;
  friend bool operator==(const ParseArgs &, const ParseArgs &) = default;
};

struct FormatArgs {
  std::vector<Path> paths{};
  std::optional<Path> stdin_filename{};
  bool verify = false;
  bool check = false;
  std::optional<std::uint32_t> line_width{};
  std::optional<std::uint32_t> indent_width{};
  std::vector<std::string> exclude{};
  bool force_exclude = false;
  bool no_cache = false;
  friend bool operator==(const FormatArgs &, const FormatArgs &) = default;
};

struct LintArgs {
  std::vector<Path> paths{};
  std::optional<Path> stdin_filename{};
  bool fix = false;
  bool unsafe_fixes = false;
  std::vector<std::string> select{};
  std::vector<std::string> ignore{};
  std::vector<std::string> exclude{};
  bool force_exclude = false;
  OutputFormat output = OutputFormat::Pretty;
  friend bool operator==(const LintArgs &, const LintArgs &) = default;
};

struct IndexArgs {
  /// Empty when no path is given; the index run then scans ".".
  std::vector<Path> paths{};
  bool force = false;
  bool no_help = false;
  bool attach_probe = false;
  std::optional<Path> cache_dir{};
  /// The subcommand's own `--quiet`, shared with the global `quiet`.
  bool quiet = false;
  friend bool operator==(const IndexArgs &, const IndexArgs &) = default;
};

struct LspArgs {
  friend bool operator==(const LspArgs &, const LspArgs &) = default;
};

struct CompletionsArgs {
  CompletionShell shell = CompletionShell::Bash;
  friend bool operator==(const CompletionsArgs &, const CompletionsArgs &) = default;
};

struct InitArgs {
  bool force = false;
  friend bool operator==(const InitArgs &, const InitArgs &) = default;
};

/// The subcommand of a run with its own options.
struct CliCommand {
  using Parse = ParseArgs;
  using Format = FormatArgs;
  using Lint = LintArgs;
  using Index = IndexArgs;
  using Lsp = LspArgs;
  using Completions = CompletionsArgs;
  using Init = InitArgs;

  /// The variants in this order: `Parse`, `Format`, `Lint`, `Index`, `Lsp`,
  /// `Completions`, `Init`.
  std::variant<Parse, Format, Lint, Index, Lsp, Completions, Init> value{};

  friend bool operator==(const CliCommand &, const CliCommand &) = default;
};

/// The record of one run: the global options and the subcommand.
struct Cli {
  std::optional<Path> config{};
  bool no_config = false;
  ColorChoice color = ColorChoice::Auto;
  bool quiet = false;
  /// An on/off flag; there are no verbosity levels.
  bool verbose = false;
  CliCommand command{};

  friend bool operator==(const Cli &, const Cli &) = default;
};

/// Reads the record out of the matches of the top level, which it consumes:
/// the global fields in the order `config`, `no_config`, `color`, `quiet`,
/// `verbose`, then the subcommand. The first failure is returned: a flag or
/// choice without an entry ("the following required argument was not
/// provided: ID"), no subcommand ("a subcommand is required but one was not
/// provided") or an unknown one ("the subcommand 'NAME' wasn't recognized").
/// None of these can happen for matches that the parser produced.
std::expected<Cli, ArgError> cli_from_arg_matches(ArgMatches &&matches);

/// Takes the subcommand out of the top-level matches and reads its variant's
/// fields in order from its own matches.
std::expected<CliCommand, ArgError> command_from_arg_matches(ArgMatches &matches);

namespace detail {
/// Throws the invariant error for an entry whose values are not of type `T`.
[[noreturn]] void throw_type_mismatch(std::string_view id, std::string_view expected,
                                      std::string_view stored);

template <typename T> constexpr std::string_view type_name() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, Path>) {
    return "path";
  } else if constexpr (std::is_same_v<T, std::string>) {
    return "string";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "u32";
  } else if constexpr (std::is_same_v<T, ColorChoice>) {
    return "ColorChoice";
  } else if constexpr (std::is_same_v<T, OutputFormat>) {
    return "OutputFormat";
  } else {
    static_assert(std::is_same_v<T, CompletionShell>);
    return "CompletionShell";
  }
}

template <typename T> std::vector<T> take_values(MatchEntry &entry) {
  std::vector<T> values;
  values.reserve(entry.values.size());
  for (MatchValue &value : entry.values) {
    if (!std::holds_alternative<T>(value)) {
      throw_type_mismatch(entry.id, type_name<T>(), match_value_type_name(value));
    }
    values.push_back(std::move(std::get<T>(value)));
  }
  return values;
}
} // namespace detail

/// Removes the entry of `id` and returns its first value; none when `id` has
/// no entry or the entry no value. A value of another type than `T` means the
/// tree and the record disagree: `InvariantError` "Mismatch between
/// definition and access of `ID`. ...".
template <typename T> std::optional<T> take_one(ArgMatches &matches, std::string_view id) {
  std::optional<MatchEntry> entry = matches.remove(id);
  if (!entry) {
    return std::nullopt;
  }
  std::vector<T> values = detail::take_values<T>(*entry);
  if (values.empty()) {
    return std::nullopt;
  }
  return std::move(values.front());
}

/// Removes the entry of `id` and returns all its values in order; none when
/// `id` has no entry. Types are checked as by `take_one`.
template <typename T>
std::optional<std::vector<T>> take_many(ArgMatches &matches, std::string_view id) {
  std::optional<MatchEntry> entry = matches.remove(id);
  if (!entry) {
    return std::nullopt;
  }
  return detail::take_values<T>(*entry);
}

} // namespace orvex::cli
