#include "src/linter/registry.hpp"

#include <array>
#include <memory>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

#include "orvex-base/error.hpp"

#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/rules/correctness/download_file.hpp"
#include "src/linter/rules/correctness/duplicate_formal.hpp"
#include "src/linter/rules/correctness/duplicated_arguments.hpp"
#include "src/linter/rules/correctness/empty_assignment.hpp"
#include "src/linter/rules/correctness/equals_na.hpp"
#include "src/linter/rules/correctness/equals_nan.hpp"
#include "src/linter/rules/correctness/equals_null.hpp"
#include "src/linter/rules/correctness/if_always_true.hpp"
#include "src/linter/rules/correctness/internal_function.hpp"
#include "src/linter/rules/correctness/is_numeric.hpp"
#include "src/linter/rules/correctness/missing_argument.hpp"
#include "src/linter/rules/correctness/r_compat.hpp"
#include "src/linter/rules/correctness/rep_times_ignored.hpp"
#include "src/linter/rules/correctness/sprintf.hpp"
#include "src/linter/rules/correctness/undefined_symbol.hpp"
#include "src/linter/rules/correctness/unreachable_code.hpp"
#include "src/linter/rules/correctness/unused_binding.hpp"
#include "src/linter/rules/correctness/vector_logic.hpp"
#include "src/linter/rules/documentation/roxygen2_compat.hpp"
#include "src/linter/rules/documentation/roxygen_examples.hpp"
#include "src/linter/rules/documentation/roxygen_param.hpp"
#include "src/linter/rules/documentation/roxygen_return.hpp"
#include "src/linter/rules/documentation/roxygen_title.hpp"
#include "src/linter/rules/documentation/roxygen_unknown_tag.hpp"
#include "src/linter/rules/meta/blanket_suppression.hpp"
#include "src/linter/rules/meta/deprecated_suppression.hpp"
#include "src/linter/rules/meta/misnamed_suppression.hpp"
#include "src/linter/rules/meta/misplaced_suppression.hpp"
#include "src/linter/rules/meta/outdated_suppression.hpp"
#include "src/linter/rules/meta/unexplained_suppression.hpp"
#include "src/linter/rules/packaging/authors.hpp"
#include "src/linter/rules/packaging/dependency_entry_rules.hpp"
#include "src/linter/rules/packaging/description_empty_person.hpp"
#include "src/linter/rules/packaging/description_encoding.hpp"
#include "src/linter/rules/packaging/description_field_rules.hpp"
#include "src/linter/rules/packaging/description_maintainer.hpp"
#include "src/linter/rules/packaging/description_text_format.hpp"
#include "src/linter/rules/packaging/description_value_rules.hpp"
#include "src/linter/rules/packaging/undeclared_dependency.hpp"
#include "src/linter/rules/packaging/unused_dependency.hpp"
#include "src/linter/rules/performance/any_duplicated.hpp"
#include "src/linter/rules/performance/any_is_na.hpp"
#include "src/linter/rules/performance/boolean_arithmetic.hpp"
#include "src/linter/rules/performance/call_rewrites.hpp"
#include "src/linter/rules/performance/class_equals.hpp"
#include "src/linter/rules/performance/coalesce.hpp"
#include "src/linter/rules/performance/crossprod.hpp"
#include "src/linter/rules/performance/fixed_regex.hpp"
#include "src/linter/rules/performance/lengths.hpp"
#include "src/linter/rules/performance/nzchar.hpp"
#include "src/linter/rules/performance/seq.hpp"
#include "src/linter/rules/performance/sort.hpp"
#include "src/linter/rules/readability/comparison_negation.hpp"
#include "src/linter/rules/readability/outer_negation.hpp"
#include "src/linter/rules/readability/string_boundary.hpp"
#include "src/linter/rules/readability/true_false_symbol.hpp"
#include "src/linter/rules/readability/unnecessary_nesting.hpp"
#include "src/linter/rules/suspicious/all_equal.hpp"
#include "src/linter/rules/suspicious/assignment_in_condition.hpp"
#include "src/linter/rules/suspicious/browser.hpp"
#include "src/linter/rules/suspicious/duplicated_function_definition.hpp"
#include "src/linter/rules/suspicious/for_loop_dup_index.hpp"
#include "src/linter/rules/suspicious/for_loop_index.hpp"
#include "src/linter/rules/suspicious/function_return_assignment.hpp"
#include "src/linter/rules/suspicious/implicit_assignment.hpp"
#include "src/linter/rules/suspicious/pipe_return.hpp"
#include "src/linter/rules/suspicious/redundant_equals.hpp"
#include "src/linter/rules/suspicious/redundant_ifelse.hpp"
#include "src/linter/rules/suspicious/repeat_loop.hpp"
#include "src/linter/rules/suspicious/shadowed_builtin.hpp"
#include "src/linter/rules/suspicious/undesirable_function.hpp"
#include "src/linter/rules/suspicious/unused_function.hpp"

namespace orvex::linter {

namespace {

using cst::CstKind;
using K = CstKind;

enum class Interface : std::uint8_t { R, Description };

// The declaration of one registry entry: what the registry promises of the
// rule (checked against the rule itself by the tests) and, for an R rule,
// its factory; the DESCRIPTION rules' factories are in their own table.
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
    {"undefined-symbol", C, RC, true, W, kNone, true, rules::correctness::make_undefined_symbol_rule},
    {"unused-binding", C, RC, true, W, kNone, true, rules::correctness::make_unused_binding_rule},
    {"duplicate-formal", C, RC, true, Severity::Error, kFunction, false, rules::correctness::make_duplicate_formal_rule},
    {"duplicated-arguments", C, RC, true, W, kCall, false, rules::correctness::make_duplicated_arguments_rule},
    {"equals-na", C, RC, true, W, kBinary, false, rules::correctness::make_equals_na_rule},
    {"equals-nan", C, RC, true, W, kBinary, false, rules::correctness::make_equals_nan_rule},
    {"equals-null", C, RC, true, W, kBinary, false, rules::correctness::make_equals_null_rule},
    {"missing-argument", C, RC, true, W, kArg, false, rules::correctness::make_missing_argument_rule},
    {"rep-times-ignored", C, RC, true, W, kCall, false, rules::correctness::make_rep_times_ignored_rule},
    {"sprintf", C, RC, true, W, kCall, false, rules::correctness::make_sprintf_rule},
    {"vector-logic", C, RC, true, W, kIfWhile, false, rules::correctness::make_vector_logic_rule},
    {"unreachable-code", C, RC, true, W, kBlock, false, rules::correctness::make_unreachable_code_rule},
    {"is-numeric", C, RC, true, W, kBinary, false, rules::correctness::make_is_numeric_rule},
    {"if-always-true", C, RC, true, W, kIf, false, rules::correctness::make_if_always_true_rule},
    {"empty-assignment", C, RC, true, W, kAssignment, false, rules::correctness::make_empty_assignment_rule},
    {"download-file", C, RC, true, W, kCall, false, rules::correctness::make_download_file_rule},
    {"internal-function", C, RC, true, W, kBinary, false, rules::correctness::make_internal_function_rule},
    {"r-compat", C, RC, true, W, kCompatTokens, false, rules::correctness::make_r_compat_rule},
    {"assignment-in-condition", S, RC, true, W, kIfWhile, false, rules::suspicious::make_assignment_in_condition_rule},
    {"implicit-assignment", S, RC, false, W, kAssignment, false, rules::suspicious::make_implicit_assignment_rule},
    {"browser", S, RC, true, W, kCall, false, rules::suspicious::make_browser_rule},
    {"shadowed-builtin", S, RC, true, W, kNone, true, rules::suspicious::make_shadowed_builtin_rule},
    {"redundant-equals", S, RC, true, W, kBinary, false, rules::suspicious::make_redundant_equals_rule},
    {"redundant-ifelse", S, RC, true, W, kCall, false, rules::suspicious::make_redundant_ifelse_rule},
    {"all-equal", S, RC, true, W, kAllEqual, false, rules::suspicious::make_all_equal_rule},
    {"pipe-return", S, RC, true, W, kBinary, false, rules::suspicious::make_pipe_return_rule},
    {"function-return-assignment", S, RC, true, W, kCall, false, rules::suspicious::make_function_return_assignment_rule},
    {"repeat", S, RC, true, W, kWhile, false, rules::suspicious::make_repeat_rule},
    {"undesirable-function", S, RC, false, W, kCall, false, rules::suspicious::make_undesirable_function_rule},
    {"for-loop-index", S, RC, true, W, kFor, false, rules::suspicious::make_for_loop_index_rule},
    {"for-loop-dup-index", S, RC, true, W, kFor, false, rules::suspicious::make_for_loop_dup_index_rule},
    {"unused-function", S, RC, false, W, kNone, true, rules::suspicious::make_unused_function_rule},
    {"duplicated-function-definition", S, RC, true, W, kNone, true, rules::suspicious::make_duplicated_function_definition_rule},
    {"true-false-symbol", R, RC, true, W, kNone, true, rules::readability::make_true_false_symbol_rule},
    {"comparison-negation", R, RC, true, W, kUnary, false, rules::readability::make_comparison_negation_rule},
    {"outer-negation", R, RC, true, W, kCall, false, rules::readability::make_outer_negation_rule},
    {"string-boundary", R, RC, true, W, kCall, false, rules::readability::make_string_boundary_rule},
    {"unnecessary-nesting", R, RC, true, W, kIf, false, rules::readability::make_unnecessary_nesting_rule},
    {"any-is-na", P, RC, true, W, kCall, false, rules::performance::make_any_is_na_rule},
    {"any-duplicated", P, RC, true, W, kCall, false, rules::performance::make_any_duplicated_rule},
    {"coalesce", P, RC, true, W, kIf, false, rules::performance::make_coalesce_rule},
    {"crossprod", P, RC, true, W, kBinary, false, rules::performance::make_crossprod_rule},
    {"lengths", P, RC, true, W, kCall, false, rules::performance::make_lengths_rule},
    {"nzchar", P, RC, true, W, kBinary, false, rules::performance::make_nzchar_rule},
    {"seq", P, RC, true, W, kBinary, false, rules::performance::make_seq_rule},
    {"class-equals", P, RC, true, W, kBinary, false, rules::performance::make_class_equals_rule},
    {"fixed-regex", P, RC, true, W, kCall, false, rules::performance::make_fixed_regex_rule},
    {"sort", P, RC, true, W, kSubset, false, rules::performance::make_sort_rule},
    {"matrix-apply", P, RC, true, W, kCall, false, rules::performance::make_matrix_apply_rule},
    {"which-grepl", P, RC, true, W, kCall, false, rules::performance::make_which_grepl_rule},
    {"rep-len", P, RC, true, W, kCall, false, rules::performance::make_rep_len_rule},
    {"system-file", P, RC, true, W, kCall, false, rules::performance::make_system_file_rule},
    {"list2df", P, RC, true, W, kCall, false, rules::performance::make_list2df_rule},
    {"length-levels", P, RC, true, W, kCall, false, rules::performance::make_length_levels_rule},
    {"boolean-arithmetic", P, RC, true, W, kBinary, false, rules::performance::make_boolean_arithmetic_rule},
    {"roxygen-unknown-tag", D, RC, true, W, kRoxygenTag, false, rules::documentation::make_roxygen_unknown_tag_rule},
    {"roxygen-title", D, RC, true, W, kRoxygenBlock, false, rules::documentation::make_roxygen_title_rule},
    {"roxygen-return", D, RC, true, W, kRoxygenBlock, false, rules::documentation::make_roxygen_return_rule},
    {"roxygen-param", D, RC, true, W, kRoxygenBlock, false, rules::documentation::make_roxygen_param_rule},
    {"roxygen-examples", D, RC, true, W, kRoxygenBlock, false, rules::documentation::make_roxygen_examples_rule},
    {"roxygen2-compat", D, RC, true, W, kRoxygenCompat, false, rules::documentation::make_roxygen2_compat_rule},
    {"undeclared-dependency", G, RC, true, W, kBinaryCall, false, rules::packaging::make_undeclared_dependency_rule},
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
    {"misnamed-suppression", M, RC, true, W, kNone, true, rules::meta::make_misnamed_suppression_rule},
    {"blanket-suppression", M, RC, true, W, kNone, true, rules::meta::make_blanket_suppression_rule},
    {"misplaced-suppression", M, RC, true, W, kNone, true, rules::meta::make_misplaced_suppression_rule},
    {"deprecated-suppression", M, RC, true, W, kNone, true, rules::meta::make_deprecated_suppression_rule},
    {"unexplained-suppression", M, RC, false, W, kNone, true, rules::meta::make_unexplained_suppression_rule},
    {"outdated-suppression", M, RC, true, W, kNone, false, rules::meta::make_outdated_suppression_rule},
}};
// clang-format on

// The DESCRIPTION rules that are built, by id.
struct DescriptionFactory {
  std::string_view id;
  std::unique_ptr<DescriptionRule> (*make)();
};

const std::array kDescriptionFactories{
    DescriptionFactory{"description-missing-field",
                       rules::packaging::make_description_missing_field_rule},
    DescriptionFactory{"description-duplicate-field",
                       rules::packaging::make_description_duplicate_field_rule},
    DescriptionFactory{"description-unknown-field",
                       rules::packaging::make_description_unknown_field_rule},
    DescriptionFactory{"description-malformed-name",
                       rules::packaging::make_description_malformed_name_rule},
    DescriptionFactory{"description-malformed-version",
                       rules::packaging::make_description_malformed_version_rule},
    DescriptionFactory{"description-version-constraint",
                       rules::packaging::make_description_version_constraint_rule},
    DescriptionFactory{"description-package-in-multiple-fields",
                       rules::packaging::make_description_package_in_multiple_fields_rule},
    DescriptionFactory{"description-encoding", rules::packaging::make_description_encoding_rule},
    DescriptionFactory{"description-malformed-maintainer",
                       rules::packaging::make_description_malformed_maintainer_rule},
    DescriptionFactory{"description-text-format",
                       rules::packaging::make_description_text_format_rule},
    DescriptionFactory{"description-authors-at-r",
                       rules::packaging::make_description_authors_at_r_rule},
    DescriptionFactory{"description-empty-person",
                       rules::packaging::make_description_empty_person_rule},
    DescriptionFactory{"unused-dependency", rules::packaging::make_unused_dependency_rule},
};

AnyRule make_rule(const Declaration &declaration) {
  if (declaration.make != nullptr) {
    return AnyRule(declaration.make());
  }
  if (declaration.interface == Interface::Description) {
    for (const DescriptionFactory &factory : kDescriptionFactories) {
      if (factory.id == declaration.id) {
        return AnyRule(factory.make());
      }
    }
  }
  throw InvariantError(fmt::format("the lint rule `{}` has no implementation", declaration.id));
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
