#include "src/linter/registry.hpp"

#include <array>
#include <memory>
#include <string>
#include <unordered_set>

#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/rules/correctness/sprintf.hpp"
#include "src/linter/rules/performance/any_duplicated.hpp"
#include "src/linter/rules/performance/class_equals.hpp"
#include "src/linter/rules/performance/fixed_regex.hpp"
#include "src/linter/rules/suspicious/browser.hpp"
#include "src/linter/rules/suspicious/repeat_loop.hpp"

namespace orvex::linter {

namespace {

using cst::CstKind;
using K = CstKind;

enum class Interface : std::uint8_t { R, Description };

// The declaration of one registry entry. `make` builds the rule when it is
// implemented; a rule without one is declared with its id, defaults and the
// kinds it subscribes to, and finds nothing yet.
struct Declaration {
  std::string_view id;
  RuleCategory category;
  Interface interface;
  bool default_enabled;
  Severity severity;
  std::span<const CstKind> kinds;
  bool whole_file;
  std::unique_ptr<Rule> (*make)();
};

constexpr std::array kFunction{K::FUNCTION_EXPR};
constexpr std::array kCall{K::CALL_EXPR};
constexpr std::array kBinary{K::BINARY_EXPR};
constexpr std::array kArg{K::ARG};
constexpr std::array kIfWhile{K::IF_EXPR, K::WHILE_EXPR};
constexpr std::array kBlock{K::BLOCK_EXPR};
constexpr std::array kIf{K::IF_EXPR};
constexpr std::array kAssignment{K::ASSIGNMENT_EXPR};
constexpr std::array kCompatTokens{K::PIPE, K::FUNCTION_KW, K::STRING, K::IDENT};
constexpr std::array kAllEqual{K::IF_EXPR, K::WHILE_EXPR, K::UNARY_EXPR, K::CALL_EXPR};
constexpr std::array kWhile{K::WHILE_EXPR};
constexpr std::array kFor{K::FOR_EXPR};
constexpr std::array kUnary{K::UNARY_EXPR};
constexpr std::array kSubset{K::SUBSET_EXPR};
constexpr std::array kRoxygenTag{K::ROXYGEN_TAG};
constexpr std::array kRoxygenBlock{K::ROXYGEN_BLOCK};
constexpr std::array kRoxygenCompat{K::ROXYGEN_TAG, K::ROXYGEN_MD_CODE};
constexpr std::array kBinaryCall{K::BINARY_EXPR, K::CALL_EXPR};
// DESCRIPTION rules subscribe to DCF kinds; the one that does, to FIELD.
constexpr std::span<const CstKind> kNone{};

constexpr auto C = RuleCategory::Correctness;
constexpr auto S = RuleCategory::Suspicious;
constexpr auto R = RuleCategory::Readability;
constexpr auto P = RuleCategory::Performance;
constexpr auto D = RuleCategory::Documentation;
constexpr auto G = RuleCategory::Packaging;
constexpr auto M = RuleCategory::Meta;
constexpr auto W = Severity::Warning;
constexpr auto RC = Interface::R;
constexpr auto DC = Interface::Description;

// clang-format off
const std::array<Declaration, kRuleCount> kDeclarations{{
    {"undefined-symbol", C, RC, true, W, kNone, true, nullptr},
    {"unused-binding", C, RC, true, W, kNone, true, nullptr},
    {"duplicate-formal", C, RC, true, Severity::Error, kFunction, false, nullptr},
    {"duplicated-arguments", C, RC, true, W, kCall, false, nullptr},
    {"equals-na", C, RC, true, W, kBinary, false, nullptr},
    {"equals-nan", C, RC, true, W, kBinary, false, nullptr},
    {"equals-null", C, RC, true, W, kBinary, false, nullptr},
    {"missing-argument", C, RC, true, W, kArg, false, nullptr},
    {"rep-times-ignored", C, RC, true, W, kCall, false, nullptr},
    {"sprintf", C, RC, true, W, kCall, false, rules::correctness::make_sprintf_rule},
    {"vector-logic", C, RC, true, W, kIfWhile, false, nullptr},
    {"unreachable-code", C, RC, true, W, kBlock, false, nullptr},
    {"is-numeric", C, RC, true, W, kBinary, false, nullptr},
    {"if-always-true", C, RC, true, W, kIf, false, nullptr},
    {"empty-assignment", C, RC, true, W, kAssignment, false, nullptr},
    {"download-file", C, RC, true, W, kCall, false, nullptr},
    {"internal-function", C, RC, true, W, kBinary, false, nullptr},
    {"r-compat", C, RC, true, W, kCompatTokens, false, nullptr},
    {"assignment-in-condition", S, RC, true, W, kIfWhile, false, nullptr},
    {"implicit-assignment", S, RC, false, W, kAssignment, false, nullptr},
    {"browser", S, RC, true, W, kCall, false, rules::suspicious::make_browser_rule},
    {"shadowed-builtin", S, RC, true, W, kNone, true, nullptr},
    {"redundant-equals", S, RC, true, W, kBinary, false, nullptr},
    {"redundant-ifelse", S, RC, true, W, kCall, false, nullptr},
    {"all-equal", S, RC, true, W, kAllEqual, false, nullptr},
    {"pipe-return", S, RC, true, W, kBinary, false, nullptr},
    {"function-return-assignment", S, RC, true, W, kCall, false, nullptr},
    {"repeat", S, RC, true, W, kWhile, false, rules::suspicious::make_repeat_rule},
    {"undesirable-function", S, RC, false, W, kCall, false, nullptr},
    {"for-loop-index", S, RC, true, W, kFor, false, nullptr},
    {"for-loop-dup-index", S, RC, true, W, kFor, false, nullptr},
    {"unused-function", S, RC, false, W, kNone, true, nullptr},
    {"duplicated-function-definition", S, RC, true, W, kNone, true, nullptr},
    {"true-false-symbol", R, RC, true, W, kNone, true, nullptr},
    {"comparison-negation", R, RC, true, W, kUnary, false, nullptr},
    {"outer-negation", R, RC, true, W, kCall, false, nullptr},
    {"string-boundary", R, RC, true, W, kCall, false, nullptr},
    {"unnecessary-nesting", R, RC, true, W, kIf, false, nullptr},
    {"any-is-na", P, RC, true, W, kCall, false, nullptr},
    {"any-duplicated", P, RC, true, W, kCall, false, rules::performance::make_any_duplicated_rule},
    {"coalesce", P, RC, true, W, kIf, false, nullptr},
    {"crossprod", P, RC, true, W, kBinary, false, nullptr},
    {"lengths", P, RC, true, W, kCall, false, nullptr},
    {"nzchar", P, RC, true, W, kBinary, false, nullptr},
    {"seq", P, RC, true, W, kBinary, false, nullptr},
    {"class-equals", P, RC, true, W, kBinary, false, rules::performance::make_class_equals_rule},
    {"fixed-regex", P, RC, true, W, kCall, false, rules::performance::make_fixed_regex_rule},
    {"sort", P, RC, true, W, kSubset, false, nullptr},
    {"matrix-apply", P, RC, true, W, kCall, false, nullptr},
    {"which-grepl", P, RC, true, W, kCall, false, nullptr},
    {"rep-len", P, RC, true, W, kCall, false, nullptr},
    {"system-file", P, RC, true, W, kCall, false, nullptr},
    {"list2df", P, RC, true, W, kCall, false, nullptr},
    {"length-levels", P, RC, true, W, kCall, false, nullptr},
    {"boolean-arithmetic", P, RC, true, W, kBinary, false, nullptr},
    {"roxygen-unknown-tag", D, RC, true, W, kRoxygenTag, false, nullptr},
    {"roxygen-title", D, RC, true, W, kRoxygenBlock, false, nullptr},
    {"roxygen-return", D, RC, true, W, kRoxygenBlock, false, nullptr},
    {"roxygen-param", D, RC, true, W, kRoxygenBlock, false, nullptr},
    {"roxygen-examples", D, RC, true, W, kRoxygenBlock, false, nullptr},
    {"roxygen2-compat", D, RC, true, W, kRoxygenCompat, false, nullptr},
    {"undeclared-dependency", G, RC, true, W, kBinaryCall, false, nullptr},
    {"description-missing-field", G, DC, true, W, kNone, true, nullptr},
    {"description-duplicate-field", G, DC, true, W, kNone, true, nullptr},
    {"description-unknown-field", G, DC, true, W, kNone, false, nullptr},
    {"description-version-constraint", G, DC, true, W, kNone, true, nullptr},
    {"description-package-in-multiple-fields", G, DC, true, W, kNone, true, nullptr},
    {"description-malformed-name", G, DC, true, W, kNone, true, nullptr},
    {"description-malformed-version", G, DC, true, W, kNone, true, nullptr},
    {"description-malformed-maintainer", G, DC, true, W, kNone, true, nullptr},
    {"description-text-format", G, DC, true, W, kNone, true, nullptr},
    {"description-encoding", G, DC, true, W, kNone, true, nullptr},
    {"description-authors-at-r", G, DC, true, W, kNone, true, nullptr},
    {"description-empty-person", G, DC, true, W, kNone, true, nullptr},
    {"unused-dependency", G, DC, false, W, kNone, true, nullptr},
    {"misnamed-suppression", M, RC, true, W, kNone, true, nullptr},
    {"blanket-suppression", M, RC, true, W, kNone, true, nullptr},
    {"misplaced-suppression", M, RC, true, W, kNone, true, nullptr},
    {"deprecated-suppression", M, RC, true, W, kNone, true, nullptr},
    {"unexplained-suppression", M, RC, false, W, kNone, true, nullptr},
    {"outdated-suppression", M, RC, true, W, kNone, false, nullptr},
}};
// clang-format on

// A rule that is declared (id, defaults, kinds) but finds nothing yet: its
// check operations are the interface's defaults.
class DeclaredRule final : public Rule {
public:
  explicit DeclaredRule(const Declaration &declaration) : declaration_(declaration) {}
  [[nodiscard]] std::string_view id() const noexcept override { return declaration_.id; }
  [[nodiscard]] Severity severity() const noexcept override { return declaration_.severity; }
  [[nodiscard]] bool default_enabled() const noexcept override {
    return declaration_.default_enabled;
  }
  [[nodiscard]] std::string_view description() const noexcept override { return {}; }
  [[nodiscard]] std::vector<RuleExample> examples() const override { return {}; }
  [[nodiscard]] std::vector<cst::CstKind> node_kinds() const override {
    return {declaration_.kinds.begin(), declaration_.kinds.end()};
  }

private:
  const Declaration &declaration_;
};

class DeclaredDescriptionRule final : public DescriptionRule {
public:
  explicit DeclaredDescriptionRule(const Declaration &declaration) : declaration_(declaration) {}
  [[nodiscard]] std::string_view id() const noexcept override { return declaration_.id; }
  [[nodiscard]] Severity severity() const noexcept override { return declaration_.severity; }
  [[nodiscard]] bool default_enabled() const noexcept override {
    return declaration_.default_enabled;
  }
  [[nodiscard]] std::string_view description() const noexcept override { return {}; }
  [[nodiscard]] std::vector<RuleExample> examples() const override { return {}; }
  [[nodiscard]] std::vector<cst::RawKind> node_kinds() const override {
    if (!declaration_.whole_file) {
      return {dcf::to_raw(dcf::DcfKind::FIELD)};
    }
    return {};
  }

private:
  const Declaration &declaration_;
};

AnyRule make_rule(const Declaration &declaration) {
  if (declaration.make != nullptr) {
    return AnyRule(declaration.make());
  }
  if (declaration.interface == Interface::Description) {
    return AnyRule(std::make_unique<DeclaredDescriptionRule>(declaration));
  }
  return AnyRule(std::make_unique<DeclaredRule>(declaration));
}

std::array<std::string_view, kRuleCount> make_ids() {
  std::array<std::string_view, kRuleCount> ids{};
  for (std::size_t i = 0; i < kRuleCount; ++i) {
    ids[i] = kDeclarations[i].id;
  }
  return ids;
}

} // namespace

std::vector<RuleGroup> rule_registry() {
  std::vector<RuleGroup> groups;
  for (const Declaration &declaration : kDeclarations) {
    if (groups.empty() || groups.back().category != declaration.category) {
      groups.push_back(RuleGroup{declaration.category, {}});
    }
    groups.back().rules.push_back(make_rule(declaration));
  }
  return groups;
}

std::vector<AnyRule> all_rules() {
  std::vector<AnyRule> rules;
  rules.reserve(kRuleCount);
  for (const Declaration &declaration : kDeclarations) {
    rules.push_back(make_rule(declaration));
  }
  return rules;
}

std::span<const std::string_view> all_rule_ids() noexcept {
  static const std::array<std::string_view, kRuleCount> ids = make_ids();
  return ids;
}

bool is_known_rule_id(std::string_view name) noexcept {
  static const std::unordered_set<std::string_view> known(all_rule_ids().begin(),
                                                          all_rule_ids().end());
  return known.contains(name);
}

} // namespace orvex::linter
