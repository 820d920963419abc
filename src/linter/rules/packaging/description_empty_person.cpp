// `description-empty-person`: a `person()` in `Authors@R` that supplies
// nothing, which R drops without a word.
#include "src/linter/rule.hpp"

#include <array>
#include <variant>

#include "src/linter/rules/packaging/authors_support.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"

namespace orvex::linter::rules::packaging {

namespace {

// Shared by the metadata and by `check_empty_person`, a free function without an `id()` to call;
// two separate literals could drift apart and report findings under an id the rule does not have.
constexpr std::string_view kRuleId = "description-empty-person";

// Only a value that resolves as a whole is read: a computed argument
// anywhere could hold the persons these calls seem to leave out.
void check_empty_person(const DescriptionRuleContext &context, Diagnostics &out) {
  const std::optional<FoundField> field = find_description_field(context.root, "Authors@R");
  if (!field) {
    return;
  }
  const AuthorsAtROutcome outcome = parse_authors_at_r(field->value);
  // Null for the other three outcomes: text that is not R, a refused call, and a value that stays
  // unknown. The pointer reaches into `outcome`, which must outlive the loop below.
  const auto *persons = std::get_if<PersonList>(&outcome);
  if (persons == nullptr) {
    return;
  }
  // One finding per empty call, in source order: `c(person(), person("A"), person())` gives two,
  // each on its own call. A field without empty calls leaves `out` unchanged.
  for (const cst::TextSpan span : persons->empty_persons) {
    out.push_back(make_diagnostic(kRuleId, span,
                                  "this `person()` supplies nothing, so it names nobody",
                                  "Fill the person in, or delete the call: R reads `person()` as "
                                  "a zero-length person vector and drops it silently."));
  }
}

// The first person has a name and a role, so only the bare `person()` after it is reported.
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"A contributor opened and never filled in. R drops the call silently, so the "
      "credit was never going to appear:",
      "Package: mypkg\nVersion: 0.1.0\nAuthors@R: c(\n    person(\"Jane\", \"Doe\", , "
      "\"jane.doe@example.org\", role = c(\"aut\", \"cre\")),\n    person()\n  )\n"}});

constexpr RuleMetadata kMetadata{
    .id = kRuleId,
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description = R"(Flag a `person()` in `Authors@R` that supplies no arguments.

`person()` and `person(NULL)` give a zero-length person vector, which R concatenates away without a word, so the credit it was meant to hold never appears. `R CMD check` does not object to it: the finding is one of style, and a rule of its own so that it can be turned off apart from `description-authors-at-r`. Arguments given only for `middle`, `first` or `last`, or as `NULL`, `NA` or an empty `c()`, supply nothing either.

A person carrying anything, even `person(role = "ctb")` or `person("")`, is left to `description-authors-at-r`, and a computed argument anywhere in the field keeps this rule silent. There is no fix: deleting the call would also delete a comma that belongs to its neighbour.
)",
    .examples = kExamples,
};

// Ties the metadata to the check; the work happens in `check_empty_person`, which needs nothing
// from the object.
class EmptyPersonRule final : public DescriptionRule {
public:
  EmptyPersonRule() : DescriptionRule(kMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    check_empty_person(context, out);
  }
};

} // namespace

// The only way to obtain the rule from outside, since its class is local to this source.
std::unique_ptr<DescriptionRule> make_description_empty_person_rule() {
  return std::make_unique<EmptyPersonRule>();
}

} // namespace orvex::linter::rules::packaging
