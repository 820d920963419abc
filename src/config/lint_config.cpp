// The `[lint]` table: rule selection, the options of the rules that take
// options, and the built-in table of undesirable functions.
#include "src/config/lint_config.hpp"

#include <array>
#include <utility>

#include "src/config/toml_reader.hpp"

namespace orvex::config {

namespace {

// Builds a LintConfig from the parsed table through nested readers: read_lint_config hands the
// `rules` value to read_rules_config, which hands the rule's options to
// read_undesirable_function_config, which fills its two maps through read_function_advice. An
// error at the bottom is passed up through each level and the partly filled structs are dropped.
// advice_for works on the finished result and looks a function name up in those maps.
constexpr std::array<std::string_view, 3> kLintKeys = {"select", "ignore", "rules"};

// The rules that take options, one key of `[lint.rules]` each. A rule that
// gains options adds its id here, a field to `RulesConfig` and a case to
// `read_rules_config`; every other rule id is an unknown key of the table.
constexpr std::array<std::string_view, 1> kRuleOptionKeys = {"undesirable-function"};

constexpr std::array<std::string_view, 2> kUndesirableFunctionKeys = {"functions",
                                                                      "extend-functions"};

// The size must match the number of rows: with fewer rows the last pairs would be
// value-initialised and put an empty name in the map, and with more the code does not compile. Row
// order has no effect, because default_undesirable_functions copies the rows into a sorted map.
constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kUndesirableFunctions = {{
    {"attach", "use `with()` or refer to columns explicitly"},
    {"detach", "avoid modifying the search path"},
    {".libPaths", "set `R_LIBS` outside the script"},
    {"install.packages", "declare dependencies in DESCRIPTION or renv"},
    {"setwd", "use paths relative to the project root"},
    {"sink", "use `capture.output()` or an explicit connection"},
    {"source", "make the code a package or use `box::use()`"},
    {"options", "set options in the session, not in library code"},
    {"par", "restore graphical parameters with `on.exit()`"},
    {"Sys.setenv", "set the environment outside the script"},
    {"Sys.setlocale", "set the locale outside the script"},
    {"debug", "remove the debugging call"},
    {"debugonce", "remove the debugging call"},
    {"undebug", "remove the debugging call"},
    {"trace", "remove the debugging call"},
    {"untrace", "remove the debugging call"},
}};

ReadResult<FunctionAdvice> read_function_advice(const Value &value) {
  if (value.kind() != ValueKind::Table) {
    return std::unexpected(ReadError{invalid_type_message(value, "a table"), std::nullopt});
  }
  FunctionAdvice advice;
  for (const ValueEntry &entry : value.entries()) {
    auto text = read_located(entry.value, [](const Value &item) { return read_string(item); });
    if (!text) {
      return std::unexpected(std::move(text.error()));
    }
    advice.emplace(std::string(entry.key), std::move(*text));
  }
  return advice;
}

} // namespace

// Runs as the default initialiser of `functions`, so each default-constructed
// UndesirableFunctionConfig owns its map and can be changed without touching another.
FunctionAdvice default_undesirable_functions() {
  FunctionAdvice functions;
  for (const auto &[name, advice] : kUndesirableFunctions) {
    functions.emplace(std::string(name), std::string(advice));
  }
  return functions;
}

std::optional<std::string_view> advice_for(const UndesirableFunctionConfig &config,
                                           std::string_view function_name) {
  // Heterogeneous look-up would need std::less<>; the maps are small and the
  // names short, so a temporary key is cheap enough here.
  const std::string name(function_name);
  // Empty advice still counts as a hit and gives an engaged optional. An entry in extend_functions
  // can thus reword a built-in function but not remove it; that takes a `functions` table without
  // the name.
  if (auto found = config.extend_functions.find(name); found != config.extend_functions.end()) {
    return found->second;
  }
  if (auto found = config.functions.find(name); found != config.functions.end()) {
    return found->second;
  }
  return std::nullopt;
}

ReadResult<UndesirableFunctionConfig> read_undesirable_function_config(const Value &value) {
  UndesirableFunctionConfig config;
  auto read =
      read_record(value, "a table", kUndesirableFunctionKeys,
                  [&](std::size_t key, const Value &field) -> ReadResult<void> {
                    // With `functions = {}` no built-in name is left. In an `extend` chain
                    // merge_config_tables has already joined the `functions` tables of the files
                    // key by key, so the map read here may hold names from several files.
                    return assign_field(read_function_advice(field),
                                        key == 0 ? config.functions : config.extend_functions);
                  });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return config;
}

ReadResult<RulesConfig> read_rules_config(const Value &value) {
  RulesConfig rules;
  auto read = read_record(
      value, "a table", kRuleOptionKeys, [&](std::size_t, const Value &field) -> ReadResult<void> {
        return assign_field(read_undesirable_function_config(field), rules.undesirable_function);
      });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  return rules;
}

ReadResult<LintConfig> read_lint_config(const Value &value) {
  LintConfig lint;
  auto read = read_record(value, "a table", kLintKeys,
                          [&](std::size_t key, const Value &field) -> ReadResult<void> {
                            switch (key) {
                            case 0:
                              // Unlike tables, this array is not joined along an `extend` chain:
                              // merge_config_tables appends only `extend-exclude`, so the
                              // outermost file that sets `select` decides the whole list.
                              return assign_field(read_string_list(field), lint.select);
                            case 1:
                              return assign_field(read_string_list(field), lint.ignore);
                            default:
                              return assign_field(read_rules_config(field), lint.rules);
                            }
                          });
  if (!read) {
    return std::unexpected(std::move(read.error()));
  }
  // compat_r and compat_roxygen2 are still unset at this point; load_config_file copies them in
  // after parse_compat_versions has passed.
  return lint;
}

} // namespace orvex::config
