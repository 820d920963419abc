// The DESCRIPTION rules over the entries of the dependency fields:
// `description-version-constraint` and
// `description-package-in-multiple-fields`.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "orvex-parser/dcf/deps.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"

namespace orvex::linter::rules::packaging {

namespace {

// Both parenthesized entries, `R (4.1)` and `dplyr (1.0.0)`, lack an operator, so the sample
// covers the `R` entry as well as an ordinary package.
constexpr auto kVersionConstraintExamples =
    std::to_array<RuleExample>({{"A version requirement R will not enforce:",
                                 "Package: mypkg\nDepends: R (4.1)\nImports: dplyr (1.0.0)\n"}});

constexpr RuleMetadata kVersionConstraintMetadata{
    .id = "description-version-constraint",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description = R"(Flag a dependency entry whose parenthesized part is not a version constraint.

R reads `pkg (>= 1.0.0)` as an operator and a version; anything else in the parentheses, such as `(1.0.0)` or `(>=)`, states no bound, so the requirement enforces nothing. All five dependency fields are checked, the `R` entry of `Depends` included. There is no autofix, since any operator would be a guess.
)",
    .examples = kVersionConstraintExamples,
};

// Holds no state of its own: `check` works only from the context it is given and appends to `out`,
// leaving findings already there untouched.
class VersionConstraintRule final : public DescriptionRule {
public:
  VersionConstraintRule() : DescriptionRule(kVersionConstraintMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    for (const dcf::DcfRecord record : dcf::dcf_records(context.root)) {
      for (const dcf::DcfField field : record.fields()) {
        // Without this filter, text in parentheses in other fields, such as a title or a
        // description, would be read as dependency entries.
        if (!dcf::deps::is_dependency_field(field.name())) {
          continue;
        }
        for (const dcf::deps::Dependency &entry : dcf::deps::dependencies(field)) {
          // Two facts decide: whether parentheses were written, and whether a constraint was read
          // from them. `dplyr` has no constraint text and `dplyr (>= 1.0.0)` yields a constraint,
          // so both pass; `dplyr (1.0.0)` has text but no constraint and is reported.
          if (!entry.constraint_text || !entry.constraints.empty()) {
            continue;
          }
          out.push_back(make_diagnostic(
              id(), entry.range,
              fmt::format("the version constraint on `{}` states no bound, so R enforces nothing "
                          "here",
                          entry.name.view()),
              "Write a comparison operator and a version, as in `(>= 1.0.0)`."));
        }
      }
    }
  }
};

constexpr auto kPackageInMultipleFieldsExamples = std::to_array<RuleExample>(
    {{"A package declared as both a hard requirement and an optional one:",
      "Package: mypkg\nVersion: 0.1.0\nImports: dplyr, rlang\nSuggests: dplyr, "
      "testthat\n"}});

constexpr RuleMetadata kPackageInMultipleFieldsMetadata{
    .id = "description-package-in-multiple-fields",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description =
        R"(Flag a package listed in more than one of `Depends`, `Imports`, `Suggests`, and `Enhances`.

*Writing R Extensions* asks for each package to be listed once, and `R CMD check` reports a repeat: every pair contradicts itself (a package cannot be both required and optional, or both attached and only imported). `LinkingTo` is left out, since a package that supplies headers and R code belongs in both `LinkingTo` and `Imports`, and so is `R`, which names the language. The finding sits on the later listing and names the field of the earlier one. There is no autofix.
)",
    .examples = kPackageInMultipleFieldsExamples,
};

// Works in three steps: collect one listing per package and field, sort them by position in the
// file, then report each listing whose name has come up before.
class PackageInMultipleFieldsRule final : public DescriptionRule {
public:
  PackageInMultipleFieldsRule() : DescriptionRule(kPackageInMultipleFieldsMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    struct Listing {
      std::string name;
      std::string_view field;
      cst::TextSpan range;
    };
    std::vector<Listing> listings;
    // `field_name` views a string literal, so the copies kept in `listings` and `first` stay valid
    // after this loop. The order of the names here does not decide which listing counts as the
    // earlier one; the sort below does.
    for (const std::string_view field_name : {"Depends", "Imports", "Suggests", "Enhances"}) {
      const std::optional<dcf::DcfField> field = dcf::find_dcf_field(context.root, field_name);
      if (!field) {
        continue;
      }
      // A repeat inside one field is another rule's finding; a set keeps
      // the first listing of each name in one lookup.
      std::unordered_set<std::string> seen;
      for (const dcf::deps::Dependency &entry : dcf::deps::dependencies(*field)) {
        std::string name(entry.name.view());
        // `insert` copies `name`, which leaves it intact for the move into the listing below.
        // `Imports: dplyr, dplyr` therefore adds a single listing.
        if (name == "R" || !seen.insert(name).second) {
          continue;
        }
        listings.push_back({std::move(name), field_name, entry.name_range});
      }
    }
    // Fields may stand in any order in the file. With `Suggests` written above `Imports`, sorting
    // by offset makes the `Suggests` entry the first and puts the finding on the one in `Imports`;
    // without it the finding could sit on the earlier listing.
    std::ranges::stable_sort(listings, {}, [](const Listing &l) { return l.range.start; });
    std::unordered_map<std::string, std::string_view> first;
    for (const Listing &listing : listings) {
      // `try_emplace` leaves an existing entry alone, so `found->second` remains the field of the
      // first listing. A package in `Depends`, `Imports` and `Suggests`, in that order, gets two
      // findings, and both name `Depends`.
      const auto [found, inserted] = first.try_emplace(listing.name, listing.field);
      if (inserted) {
        continue;
      }
      out.push_back(make_diagnostic(
          id(), listing.range,
          fmt::format("`{}` is already listed in `{}`; a package belongs in only one dependency "
                      "field",
                      listing.name, found->second),
          fmt::format("List `{}` in either `{}` or `{}`, and delete the other entry.", listing.name,
                      found->second, listing.field)));
    }
  }
};

} // namespace

// The rule classes live in the unnamed namespace, so other sources can obtain them only through
// these factories, as a `DescriptionRule`.
std::unique_ptr<DescriptionRule> make_description_version_constraint_rule() {
  return std::make_unique<VersionConstraintRule>();
}
std::unique_ptr<DescriptionRule> make_description_package_in_multiple_fields_rule() {
  return std::make_unique<PackageInMultipleFieldsRule>();
}

} // namespace orvex::linter::rules::packaging
