/*
 * Checks a parsed DESCRIPTION for required fields that are absent, names declared twice, and names
 * that look like a misspelt standard field. The first two rules need the file as a whole, so they
 * override `check` and walk the fields through `for_each_named_field`. The third judges each field
 * by itself, so it overrides `check_node` and names the FIELD kind in its metadata. The rule
 * objects hold no state of their own between calls; whatever a pass gathers lives in locals.
 * Presence is decided by `field_value`, nearness of names by `compare_field_names`, and the
 * factories at the end hand out the rules.
 */
#include "src/linter/rules/packaging/description_field_rules.hpp"
#include "src/linter/rule.hpp"

#include <array>
#include <fmt/format.h>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvex-base/utf8.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"

namespace orvex::linter::rules::packaging {

namespace {

// The missing-field message lists names in this order, whatever the order of fields in the file.
constexpr std::array<std::string_view, 7> kRequired{
    "Package", "Version", "Title", "Description", "Author", "Maintainer", "License"};

// Standard fields, then the others R and its tools read, then the
// collation fields; the order decides which single near match is found.
constexpr std::array<std::string_view, 72> kKnownFields{"Type",
                                                        "Package",
                                                        "Title",
                                                        "Version",
                                                        "Date",
                                                        "Authors@R",
                                                        "Author",
                                                        "Maintainer",
                                                        "Description",
                                                        "License",
                                                        "URL",
                                                        "BugReports",
                                                        "Depends",
                                                        "Imports",
                                                        "Suggests",
                                                        "Enhances",
                                                        "LinkingTo",
                                                        "VignetteBuilder",
                                                        "RdMacros",
                                                        "Remotes",
                                                        "Acknowledgements",
                                                        "Acknowledgments",
                                                        "Additional_repositories",
                                                        "Archs",
                                                        "Biarch",
                                                        "biocViews",
                                                        "BuildKeepEmpty",
                                                        "BuildManual",
                                                        "BuildResaveData",
                                                        "BuildVignettes",
                                                        "Built",
                                                        "ByteCompile",
                                                        "Classification/ACM",
                                                        "Classification/ACM-2012",
                                                        "Classification/JEL",
                                                        "Classification/MSC",
                                                        "Classification/MSC-2010",
                                                        "Contact",
                                                        "Copyright",
                                                        "Date/Publication",
                                                        "Encoding",
                                                        "KeepSource",
                                                        "Language",
                                                        "LastChangedDate",
                                                        "LastChangedRevision",
                                                        "LazyData",
                                                        "LazyDataCompression",
                                                        "LazyLoad",
                                                        "License_is_FOSS",
                                                        "License_restricts_use",
                                                        "MailingList",
                                                        "MD5sum",
                                                        "NeedsCompilation",
                                                        "Note",
                                                        "OS_type",
                                                        "Packaged",
                                                        "Path",
                                                        "Priority",
                                                        "RcmdrModels",
                                                        "RcppModules",
                                                        "Repository",
                                                        "Revision",
                                                        "Roxygen",
                                                        "RoxygenNote",
                                                        "StagedInstall",
                                                        "SysDataCompression",
                                                        "SystemRequirements",
                                                        "UseLTO",
                                                        "ZipData",
                                                        "Collate",
                                                        "Collate.windows",
                                                        "Collate.unix"};

// `field_value` returns an empty string both for an absent field and for one holding only blanks,
// so `Title:` with nothing after it counts as not present.
bool value_present(cst::CstNode root, std::string_view name) {
  return !field_value(root, name).empty();
}

// Every named field of the file, in file order, across records.
template <typename Visit> void for_each_named_field(cst::CstNode root, Visit &&visit) {
  // Fields with an empty name are skipped here, so visitors can use the name as a map key and its
  // range as a place for a finding without testing for it. A visitor cannot stop the walk early.
  for (const dcf::DcfRecord record : dcf::dcf_records(root)) {
    for (const dcf::DcfField field : record.fields()) {
      if (!field.name().empty()) {
        visit(field);
      }
    }
  }
}

constexpr auto kMissingFieldExamples = std::to_array<RuleExample>(
    {{"A `DESCRIPTION` that `R CMD build` would reject:", "Package: mypkg\nVersion: 0.1.0\n"}});

constexpr RuleMetadata kMissingFieldMetadata{
    .id = "description-missing-field",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description = R"(Flag a `DESCRIPTION` missing a field R requires.

`R CMD build` requires `Package`, `Version`, `Title`, `Description`, `Author`, `Maintainer` and `License`; a non-empty `Authors@R` satisfies `Author` and `Maintainer`. A field that is present but empty counts as missing. All missing fields make one finding, on the file's first field; a file with no fields is left alone. There is no autofix.
)",
    .examples = kMissingFieldExamples,
};

// Reports all missing fields in one finding. For a file holding only `Package` and `Version`, the
// finding sits on `Package` and lists `Title`, `Description`, `Author`, `Maintainer` and
// `License`.
class MissingFieldRule final : public DescriptionRule {
public:
  MissingFieldRule() : DescriptionRule(kMissingFieldMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    std::optional<dcf::DcfField> anchor;
    // The walk runs to the end, so the guard is what keeps the first field; without it the anchor
    // would end up on the last one.
    for_each_named_field(context.root, [&](dcf::DcfField field) {
      if (!anchor) {
        anchor = field;
      }
    });
    // With no named field there is no name range to attach a finding to, so nothing is reported,
    // although every required field is absent.
    if (!anchor) {
      return;
    }
    // An `Authors@R` with an empty value does not excuse the two people fields, because presence
    // here means a non-empty value.
    const bool authors_at_r = value_present(context.root, "Authors@R");
    std::vector<std::string_view> missing;
    for (const std::string_view name : kRequired) {
      if (authors_at_r && (name == "Author" || name == "Maintainer")) {
        continue;
      }
      if (!value_present(context.root, name)) {
        missing.push_back(name);
      }
    }
    if (missing.empty()) {
      return;
    }
    std::string list;
    // Becomes true only when `Author` or `Maintainer` is missing, and the loop above skips both
    // when `Authors@R` has a value. The suggestion to declare `Authors@R` is therefore never given
    // to a file that already fills it in.
    bool people = false;
    for (const std::string_view name : missing) {
      // The separator goes before each name but the first: `Title` and `License` give "`Title`,
      // `License`", and two names make the noun "fields".
      list += list.empty() ? "" : ", ";
      list += fmt::format("`{}`", name);
      people |= name == "Author" || name == "Maintainer";
    }
    const std::string_view noun = missing.size() == 1 ? "field" : "fields";
    std::string suggestion =
        people ? fmt::format(
                     "Add the {} {}, or declare `Authors@R` in place of `Author` and `Maintainer`.",
                     noun, list)
               : fmt::format("Add the {} {}.", noun, list);
    out.push_back(make_diagnostic(
        id(), anchor->name_range(),
        fmt::format("DESCRIPTION is missing the required {} {}", noun, list), suggestion));
  }
};

constexpr auto kDuplicateFieldExamples = std::to_array<RuleExample>(
    {{"A field declared twice, with the later value silently taking effect:",
      "Package: mypkg\nVersion: 0.1.0\nLicense: MIT + file LICENSE\nVersion: 0.2.0\n"}});

constexpr RuleMetadata kDuplicateFieldMetadata{
    .id = "description-duplicate-field",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description = R"(Flag a `DESCRIPTION` field declared more than once.

The last value quietly replaces the earlier one. Both orvex and R's `read.dcf` apply that rule. The finding sits on the later occurrence, and duplicates are found across records. There is no autofix, since a fix would choose a value for the author.
)",
    .examples = kDuplicateFieldExamples,
};

// Remembers the line on which each name first appears and reports each later field of that name.
// Names are compared exactly, so `version` and `Version` are different fields here.
class DuplicateFieldRule final : public DescriptionRule {
public:
  DuplicateFieldRule() : DescriptionRule(kDuplicateFieldMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    // One pass in text order: the line of each field comes from counting
    // on from the previous field, not from the start of the text again,
    // and each name is looked up once.
    LineCounter lines(context.text());
    // The keys are views and own no text, so the names they refer to must stay valid for the whole
    // pass. The map lives across records, which is why a repeat in a later record is found too.
    std::unordered_map<std::string_view, std::uint32_t> first_line;
    for_each_named_field(context.root, [&](dcf::DcfField field) {
      const std::string_view name = field.name();
      // The line is taken for every field, before it is known to be a duplicate, because the first
      // occurrence has to be stored with its line.
      const std::uint32_t line = lines.line_at(field.name_range().start);
      const auto [found, inserted] = first_line.try_emplace(name, line);
      if (inserted) {
        return;
      }
      out.push_back(make_diagnostic(
          id(), field.name_range(),
          fmt::format("`{}` is already declared on line {}; this later occurrence silently "
                      "replaces its value",
                      name, found->second),
          fmt::format("Keep one `{}` field and delete the other.", name)));
    });
  }
};

// Stored as a named constant because the metadata below refers to it; `check_node` still casts its
// element and checks the result.
constexpr std::array<cst::RawKind, 1> kUnknownFieldKinds{dcf::to_raw(dcf::DcfKind::FIELD)};
constexpr auto kUnknownFieldExamples =
    std::to_array<RuleExample>({{"A misspelled field that R silently ignores:",
                                 "Package: mypkg\nVersion: 0.1.0\nSuggest: testthat\n"}});

constexpr RuleMetadata kUnknownFieldMetadata{
    .id = "description-unknown-field",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .dcf_kinds = kUnknownFieldKinds,
    .description = R"(Flag a likely misspelling of a standard `DESCRIPTION` field.

This is a near-miss check rather than a whitelist: any field name is legal, `Config/*` fields included. A name is reported when it is one edit away from exactly one standard field, or when white space separates an otherwise standard name from its colon, which R reads as part of the name, so the field is silently ignored. There is no autofix: renaming a field changes what R reads.
)",
    .examples = kUnknownFieldExamples,
};

// Reports a field in two cases: a standard name followed by a blank, or a name with one single
// near match among the standard ones. A name further away, such as `Config/testthat/edition`,
// passes without a finding.
class UnknownFieldRule final : public DescriptionRule {
public:
  UnknownFieldRule() : DescriptionRule(kUnknownFieldMetadata) {}

  void check_node(cst::CstElement element, const DescriptionRuleContext &,
                  Diagnostics &out) const override {
    const std::optional<dcf::DcfField> field = dcf::DcfField::cast(element.as_node());
    // The cast gives no field when the element is something else, and an empty name offers nothing
    // to compare.
    if (!field || field->name().empty()) {
      return;
    }
    const std::string_view name = field->name();
    std::optional<cst::TextSpan> blank;
    std::string_view blank_text;
    // Only direct children of the field are examined, and the first WHITESPACE token is taken as
    // the blank between name and colon. This relies on the parser not placing the blank after the
    // colon directly under the field, since a standard name with a blank found here is reported.
    for (const cst::CstElement child : field->syntax().children()) {
      if (!child.is_node() && child.raw_kind() == dcf::to_raw(dcf::DcfKind::WHITESPACE)) {
        blank = child.span();
        blank_text = child.text();
        break;
      }
    }
    std::optional<std::string_view> proposal;
    // The comparison is case-sensitive, so `title` is not found here and goes on to the near-match
    // search, where one changed character leads to `Title`.
    if (std::ranges::find(kKnownFields, name) != kKnownFields.end()) {
      if (!blank) {
        return;
      }
      // `Title :` arrives here: the name itself is right, so the proposal is the same name without
      // the blank.
      proposal = name;
    } else {
      // The search continues after a hit to learn whether there is a second one. `Suggest` is
      // close only to `Suggests` and is reported, while `Pate` is one change from both `Date` and
      // `Path`, so no name can be proposed and the field is left alone.
      for (const std::string_view known : kKnownFields) {
        if (compare_field_names(name, known)) {
          if (proposal) {
            return;
          }
          proposal = known;
        }
      }
      if (!proposal) {
        return;
      }
    }
    // The blank is shown as part of the name; without it the message for `Title :` would say that
    // `Title` is not standard and then propose `Title`.
    const std::string shown =
        blank ? std::string(name) + std::string(blank_text) : std::string(name);
    // The range covers the same text as `shown`, from the start of the name to the end of the
    // blank when there is one.
    const cst::TextSpan range =
        blank ? cst::TextSpan{field->name_range().start, blank->end} : field->name_range();
    out.push_back(
        make_diagnostic(id(), range,
                        fmt::format("`{}` is not a standard DESCRIPTION field; did you mean `{}`?",
                                    shown, *proposal),
                        fmt::format("Rename the field to `{}`.", *proposal)));
  }
};

} // namespace

// Equal lengths can differ by one edit only through a changed character, and lengths one apart
// only through an inserted or removed one, so the two cases are handled separately. Argument order
// does not affect the result.
bool compare_field_names(std::string_view name, std::string_view known) {
  // Decoding first makes a character of several bytes count as one edit: `Tïtle` and `Title` both
  // have five scalars and differ in one, whereas their byte lengths are six and five.
  const std::u32string a = utf8::scalars_of(name);
  const std::u32string b = utf8::scalars_of(known);
  if (a.size() == b.size()) {
    std::size_t differences = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      differences += a[i] != b[i] ? 1 : 0;
    }
    // Identical names give 0 and are not a near match. Two swapped letters count as two changes,
    // so `Tilte` does not match `Title`.
    return differences == 1;
  }
  const std::u32string &longer = a.size() > b.size() ? a : b;
  const std::u32string &shorter = a.size() > b.size() ? b : a;
  // Past this check the longer name has exactly one scalar more, which the comparison at the end
  // depends on.
  if (longer.size() != shorter.size() + 1) {
    return false;
  }
  // Finds the first place where the names part; the extra scalar of the longer name is then
  // skipped and the rest must agree. For `Licnse` and `License`, `i` stops at 3, the `e` is
  // skipped, and `nse` equals `nse`. For `Suggest` and `Suggests`, `i` reaches 7 and the empty
  // remainders are equal.
  std::size_t i = 0;
  while (i < shorter.size() && longer[i] == shorter[i]) {
    ++i;
  }
  // This form of `std::equal` takes no end for the second range. It reads `shorter.size() - i`
  // scalars from position `i + 1`, which ends exactly at the end of `longer` because of the length
  // check above.
  return std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(i), shorter.end(),
                    longer.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

std::unique_ptr<DescriptionRule> make_description_missing_field_rule() {
  return std::make_unique<MissingFieldRule>();
}
std::unique_ptr<DescriptionRule> make_description_duplicate_field_rule() {
  return std::make_unique<DuplicateFieldRule>();
}
std::unique_ptr<DescriptionRule> make_description_unknown_field_rule() {
  return std::make_unique<UnknownFieldRule>();
}

} // namespace orvex::linter::rules::packaging
