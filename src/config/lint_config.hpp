// The `[lint]` table of orvex.toml: which rules run, and the options of the
// rules that take options.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::config {

/// Function name to advice, ordered by name in byte order.
using FunctionAdvice = std::map<std::string, std::string>;

/// A fresh copy of the 16 built-in undesirable functions (`attach`, `setwd`,
/// `source`, the debugging calls, ...) with their advice.
FunctionAdvice default_undesirable_functions();

/// `[lint.rules.undesirable-function]`. `functions` replaces the built-in
/// table whole when given; `extend-functions` adds to it and wins where a
/// name is in both.
struct UndesirableFunctionConfig {
  FunctionAdvice functions = default_undesirable_functions();
  FunctionAdvice extend_functions;

  friend bool operator==(const UndesirableFunctionConfig &,
                         const UndesirableFunctionConfig &) = default;
};

/// The advice for a called function, or none when it is not undesirable:
/// `extend-functions` is consulted first, then `functions`. Names compare
/// byte for byte. The view points into `config`.
std::optional<std::string_view> advice_for(const UndesirableFunctionConfig &config,
                                           std::string_view function_name);

/// `[lint.rules]`: options keyed by rule id. Only the rules listed in
/// `kRuleOptionKeys` (lint_config.cpp) take options; every other key is an
/// unknown key of this table.
struct RulesConfig {
  UndesirableFunctionConfig undesirable_function;

  friend bool operator==(const RulesConfig &, const RulesConfig &) = default;
};

/// `[lint]`. `select` keeps the difference between no key (the rules on by
/// default run) and an empty list (no rule runs). The lists keep their
/// strings as written; rule ids are not checked here.
struct LintConfig {
  std::optional<std::vector<std::string>> select;
  std::vector<std::string> ignore;
  RulesConfig rules;
  /// Copies of `[compat]` `r` and `roxygen2`, filled by the loader; never
  /// read from the `[lint]` table itself.
  std::optional<std::string> compat_r;
  std::optional<std::string> compat_roxygen2;

  friend bool operator==(const LintConfig &, const LintConfig &) = default;
};

} // namespace orvex::config
