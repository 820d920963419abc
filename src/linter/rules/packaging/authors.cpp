// `description-authors-at-r`: an `Authors@R` field R will not read the way
// its author meant it, and `Authors@R` content written under `Author`.
#include "src/linter/rule.hpp"

#include <array>
#include <fmt/format.h>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "orvex-base/white_space.hpp"
#include "src/linter/rules/packaging/authors_support.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"
#include "src/linter/rules/packaging/person_identifiers.hpp"

namespace orvex::linter::rules::packaging {

namespace {

constexpr std::string_view kRuleId = "description-authors-at-r";
constexpr std::string_view kAddress = "jane.doe@example.org";

// Every finding in this rule is built here, which gives them all the same id and a suggestion, and
// none of them a fix.
LintDiagnostic authors_at_r_diagnostic(cst::TextSpan range, std::string body,
                                       std::string_view suggestion) {
  return make_diagnostic(kRuleId, range, std::move(body), suggestion);
}

// `text` begins with `word`, any number of spaces, then `end`.
bool starts_with_spaced(std::string_view text, std::string_view word, char end) {
  // The character after the spaces must be `end`, which keeps ordinary words out: `person (`
  // matches with `(`, but `personal(` does not, since `a` follows the word. Only spaces are
  // skipped, not tabs or newlines.
  if (!text.starts_with(word)) {
    return false;
  }
  std::size_t i = word.size();
  while (i < text.size() && text[i] == ' ') {
    ++i;
  }
  return i < text.size() && text[i] == end;
}

void check_author_field(cst::CstNode root, Diagnostics &out) {
  const std::optional<FoundField> author = find_description_field(root, "Author");
  if (!author) {
    return;
  }
  // The trimmed view is used for matching only. The message quotes the untrimmed value with its
  // newlines escaped, so a value spread over several lines still fits on one.
  const std::string_view v = trim_start(author->value.text);
  const std::string shown = escape_newlines(author->value.text);
  // `Author: Author: Jane` has the value `Author: Jane` and lands here. A value starting
  // `Authors@R:` does not, because an `s` follows `Author`, so it falls to the next branch.
  if (starts_with_spaced(v, "Author", ':')) {
    out.push_back(authors_at_r_diagnostic(
        author->value.range,
        fmt::format("the `Author` value `{}` starts with its own field name", shown),
        "Drop the repeated `Author:` header: the field's value is everything after the first "
        "colon."));
  } else if (starts_with_spaced(v, "Authors@R", ':') || starts_with_spaced(v, "person", '(') ||
             starts_with_spaced(v, "c", '(')) {
    out.push_back(authors_at_r_diagnostic(
        author->value.range, fmt::format("`{}` is R code under the `Author` key", shown),
        "Move the call to `Authors@R`, which R evaluates. `Author` is a plain string R prints "
        "as written, brackets and quotes included."));
  }
}

// One non-blank element is enough. Absent and unknown values both give false, so a caller that
// must not report on an unknown value has to test is_unknown itself.
bool has_non_blank(const CharValue &value) {
  if (!value.is_strings()) {
    return false;
  }
  for (const CharElement &element : value.elements) {
    if (!trim(element.value).empty()) {
      return true;
    }
  }
  return false;
}

// The indices of the persons with the `cre` role; none when a role is not
// resolved, or is written in a way (not a code) that might still mean `cre`.
std::optional<std::vector<std::size_t>> find_creators(const std::vector<Person> &persons) {
  std::vector<std::size_t> creators;
  for (std::size_t i = 0; i < persons.size(); ++i) {
    const CharValue &role = persons[i].role;
    if (role.is_absent()) {
      continue;
    }
    // An unresolved role might be `cre`, which would make any count of creators unreliable, so the
    // whole search is given up and not just this person.
    if (role.is_unknown()) {
      return std::nullopt;
    }
    // `c("aut", "cre")` makes the person a creator. A role with no `cre` is ruled out only if each
    // element is a known code; other wording may still mean the maintainer and ends the search
    // with none. Once `cre` is found, the remaining elements no longer matter.
    bool creator = false;
    bool all_codes = true;
    for (const CharElement &element : role.elements) {
      const std::string_view trimmed = trim(element.value);
      creator = creator || trimmed == "cre";
      all_codes = all_codes && is_relator_code(trimmed);
    }
    if (creator) {
      creators.push_back(i);
    } else if (!all_codes) {
      return std::nullopt;
    }
  }
  return creators;
}

// Role, ORCID and ROR checks are independent, so one person can collect several findings. The last
// three checks (name, role, email) form one chain and add at most one. `single_creator` must be
// true only for the sole person with `cre`.
void check_person(const Person &person, bool single_creator, Diagnostics &out) {
  if (person.role.is_strings()) {
    for (const CharElement &element : person.role.elements) {
      if (!is_accepted_role(element.value)) {
        out.push_back(authors_at_r_diagnostic(
            element.range,
            fmt::format("`{}` is not a role R knows", escape_newlines(element.value)),
            "Use a MARC relator code — `aut`, `cre`, `ctb`, `cph`, `fnd`, … — or R drops the "
            "role and the credit with it."));
      }
    }
  }
  // The finder returns null when the person has no such identifier, and then nothing is checked.
  if (const CharElement *orcid = find_orcid(person); orcid && !is_valid_orcid(orcid->value)) {
    out.push_back(authors_at_r_diagnostic(
        orcid->range, fmt::format("`{}` is not a valid ORCID iD", escape_newlines(orcid->value)),
        fmt::format("An ORCID iD is `0000-0002-1825-0097` and carries a check digit, so a "
                    "mistyped one is decidable without asking {}.",
                    kOrcidHost.substr(0, kOrcidHost.size() - 1))));
  }
  if (const CharElement *ror = find_ror(person); ror && !is_valid_ror(ror->value)) {
    out.push_back(authors_at_r_diagnostic(
        ror->range, fmt::format("`{}` is not a valid ROR ID", escape_newlines(ror->value)),
        fmt::format("A ROR ID is nine characters, as in `03wc8by49`, optionally written out as "
                    "`https://{}03wc8by49`.",
                    kRorHost)));
  }
  // A person without a single literal field, such as an empty `person()` or one built from
  // variables only, is passed over, as there is too little to judge.
  const bool supplies_text = person.given.is_strings() || person.family.is_strings() ||
                             person.email.is_strings() || person.role.is_strings() ||
                             person.comment.is_strings();
  if (!supplies_text) {
    return;
  }
  // An unknown given or family name counts as a name, because it may hold one. `given = ""` with
  // no family does not.
  const bool named = person.given.is_unknown() || person.family.is_unknown() ||
                     has_non_blank(person.given) || has_non_blank(person.family);
  // The order ranks the problems: a missing name hides a missing role, and that hides a missing
  // email. `person("John", "Roe")` has a name but no role, so only the role is reported.
  if (!named) {
    out.push_back(authors_at_r_diagnostic(
        person.range, "this person has no name, so R credits them nowhere",
        "Give the person a `given` or a `family` name: `person()` drops anyone with neither "
        "from both `Author` and `Maintainer`."));
  } else if (person.role.is_absent()) {
    out.push_back(authors_at_r_diagnostic(
        person.range, "this person has no role, so R credits them nowhere",
        "Add a `role`, such as `\"aut\"` for an author or `\"ctb\"` for a contributor: "
        "`person()` drops anyone with no role from `Author`."));
  } else if (single_creator && !person.email.is_unknown() && !has_non_blank(person.email)) {
    out.push_back(authors_at_r_diagnostic(
        person.range, "the package's `cre` has no email address, so R can derive no `Maintainer`",
        fmt::format("Add `email = \"{}\"`. `R CMD build` needs a `cre` with a name and an "
                    "address, and errors out without one.",
                    kAddress)));
  }
}

// Every identifier that an earlier person already carries, as written.
void check_duplicates(const std::vector<const CharElement *> &identifiers, std::string_view what,
                      Diagnostics &out) {
  // The set holds views into the identifiers' own strings, so the persons must outlive this call.
  // The first carrier is not reported, each later one is: three equal ids give two findings.
  std::set<std::string_view> seen;
  for (const CharElement *identifier : identifiers) {
    if (!seen.insert(identifier->value).second) {
      out.push_back(authors_at_r_diagnostic(
          identifier->range,
          fmt::format("two people are given the same {}, `{}`", what,
                      escape_newlines(identifier->value)),
          "One of the two is a copy of the other's: an identifier names exactly one person or "
          "organization."));
    }
  }
}

void check_persons(const PersonList &list, cst::TextSpan field_range, Diagnostics &out) {
  const std::vector<Person> &persons = list.persons;
  // The creators are needed before the loop, because the email check applies only to a sole
  // creator. With two creators, or an undecided search, `single` is false for each person and that
  // finding is withheld.
  const std::optional<std::vector<std::size_t>> creators = find_creators(persons);
  for (std::size_t i = 0; i < persons.size(); ++i) {
    const bool single = creators && creators->size() == 1 && creators->front() == i;
    check_person(persons[i], single, out);
  }
  std::vector<const CharElement *> orcids;
  std::vector<const CharElement *> rors;
  // Persons are taken by reference since the pointers collected here are used after the loop;
  // pointers into a loop copy would dangle.
  for (const Person &person : persons) {
    if (const CharElement *orcid = find_orcid(person)) {
      orcids.push_back(orcid);
    }
    if (const CharElement *ror = find_ror(person)) {
      rors.push_back(ror);
    }
  }
  // Duplicates do not depend on roles, so they are checked before the early return for undecided
  // creators. ORCID and ROR values are compared within their own kind only.
  check_duplicates(orcids, "ORCID iD", out);
  check_duplicates(rors, "ROR ID", out);
  if (!creators) {
    return;
  }
  // An empty list of persons also ends up here, since the search then succeeds with no creators.
  // These two findings concern the list as a whole, so they mark the field's range.
  if (creators->empty()) {
    out.push_back(authors_at_r_diagnostic(
        field_range, "`Authors@R` names no person with the `cre` role",
        "Give the package's maintainer `role = \"cre\"`, a name, and an `email`: that is the "
        "person `R CMD build` derives `Maintainer` from."));
  } else if (creators->size() > 1) {
    out.push_back(authors_at_r_diagnostic(
        field_range, fmt::format("`Authors@R` gives the `cre` role to {} people", creators->size()),
        "R's `Maintainer` is one person. Leave `cre` on the one to write to and credit the rest "
        "with `aut` or `ctb`."));
  }
}

void check_authors_at_r(const DescriptionRuleContext &context, Diagnostics &out) {
  // `Author` is checked first and on its own, so code placed under the wrong key is found even
  // when `Authors@R` is missing.
  check_author_field(context.root, out);
  const std::optional<FoundField> field = find_description_field(context.root, "Authors@R");
  if (!field) {
    return;
  }
  const cst::TextSpan range = field->value.range;
  // The outcome stays in a local because the branches below hold pointers into it. An outcome that
  // matches none of them adds no finding.
  const AuthorsAtROutcome outcome = parse_authors_at_r(field->value);
  if (std::holds_alternative<AuthorsNotR>(outcome)) {
    out.push_back(authors_at_r_diagnostic(
        range, "`Authors@R` does not parse as R",
        "R reads this field with `str2expression` and evaluates the result, so it has to be "
        "valid R before anything else about it matters."));
  } else if (const auto *refused = std::get_if<DisallowedCall>(&outcome)) {
    // This finding marks the refused call itself, whereas a value that does not parse is marked
    // over the whole field.
    out.push_back(authors_at_r_diagnostic(
        refused->range,
        fmt::format("`{}` is a call R refuses to evaluate in `Authors@R`", refused->name),
        "R evaluates this field, so it allows only `person`, `as.person`, `c`, `list`, `paste`, "
        "and `paste0`. Write the value out literally."));
  } else if (const auto *persons = std::get_if<PersonList>(&outcome)) {
    check_persons(*persons, range, out);
  }
}

// In the third example the first 15 digits reduce to 1314 under MOD 11-2 (add a digit, then
// double). 1314 mod 11 is 5, and 12 - 5 gives the check digit 7, so the 8 at the end is wrong.
constexpr auto kExamples = std::to_array<RuleExample>(
    {{"A creator with no `email`, which is what R needs to derive a `Maintainer` and "
      "refuses to build without:",
      "Package: mypkg\nVersion: 0.1.0\nAuthors@R: person(\"Jane\", \"Doe\", role = "
      "c(\"aut\", \"cre\"))\n"},
     {"A person credited nowhere, because `person()` drops anyone with no role:",
      "Package: mypkg\nVersion: 0.1.0\nAuthors@R: c(\n    person(\"Jane\", \"Doe\", "
      "email = \"jane.doe@example.org\", role = c(\"aut\", \"cre\")),\n    "
      "person(\"John\", \"Roe\")\n  )\n"},
     {"An ORCID iD whose MOD 11-2 check digit does not add up:",
      "Package: mypkg\nVersion: 0.1.0\nAuthors@R: person(\"Jane\", \"Doe\", email = "
      "\"jane.doe@example.org\", role = c(\"aut\", \"cre\"),\n    comment = c(ORCID = "
      "\"0000-0002-1825-0098\"))\n"},
     {"R code under the `Author` key, which R stores as a plain string and never "
      "evaluates:",
      "Package: mypkg\nVersion: 0.1.0\nAuthor: person(\"Jane\", \"Doe\", role = "
      "c(\"aut\", \"cre\"))\n"}});

constexpr RuleMetadata kMetadata{
    .id = kRuleId,
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description = R"(Flag an `Authors@R` field R will not read the way its author meant it.

R derives the `Author` and `Maintainer` fields from `Authors@R`, and `R CMD build` refuses to build a package without a person who has the `cre` role, a non-empty name and an e-mail address. Further cases are reported: a value that is not R; a call R refuses to evaluate in the field (only `person`, `as.person`, `c`, `list`, `paste` and `paste0` are allowed); a person with no name or no role, whom `person()` drops; a role outside the MARC relator table; more than one person with `cre`; and a malformed or duplicated ORCID iD or ROR ID. Both identifiers are self-validating (an ORCID iD carries a check digit, a ROR ID has a fixed length), so no network is used.

Two mistakes under the neighbouring `Author` key are reported too: a value that repeats its own `Author:` header, and R code (`person(...)`, `c(...)`, an `Authors@R:` line) that R stores as a plain string and never evaluates.

Nothing is evaluated: the value is parsed and read as far as literals, `c()`, `list()` and `person()` go. Wherever a value is unknown (a variable, a computed string), the findings that depend on it are withheld, so the rule reports less than R's own check, never more. There is no fix.
)",
    .examples = kExamples,
};

// Holds no state of its own: each call hands the context to check_authors_at_r, which appends its
// findings to `out`.
class AuthorsAtRRule final : public DescriptionRule {
public:
  AuthorsAtRRule() : DescriptionRule(kMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    check_authors_at_r(context, out);
  }
};

} // namespace

std::unique_ptr<DescriptionRule> make_description_authors_at_r_rule() {
  return std::make_unique<AuthorsAtRRule>();
}

} // namespace orvex::linter::rules::packaging
