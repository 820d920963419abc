// The DESCRIPTION rules over fields and their values, the field reader they
// share, and the rule over the prose of the `Description` field.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/rules/packaging/description_field_rules.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"
#include "src/linter/rules/packaging/description_text_format.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

using rules::packaging::find_description_field;
using rules::packaging::is_boundary_before;
using rules::packaging::newlines_to_spaces;
using rules::packaging::starts_with_phrase;

TEST(DescriptionFields, JoinsTheNonEmptyLinesAndMapsOffsetsBack) {
  // Holds one field for each difficulty: a value that starts on the line after its name, a wrapped
  // value, a name repeated after a blank line, and a value of nothing but whitespace.
  const std::string text =
      "Title:\n  A package\nMaintainer: Ada\n    Lovelace <ada@x.org>\nVersion: 1\n\nVersion: 2\n"
      "Blank:   \n   \n";
  const cst::ParseResult parsed = dcf::parser::parse(text);
  const cst::CstNode root = dcf::dcf_document(parsed);

  const auto title = find_description_field(root, "Title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->value.text, "A package");
  // The empty remainder of the `Title:` line adds no segment, so the value begins with its first
  // line that has text.
  EXPECT_EQ(title->value.segments.size(), 1U);
  EXPECT_EQ(text.substr(title->value.range.start, title->value.range.length()), "A package");

  const auto maintainer = find_description_field(root, "Maintainer");
  ASSERT_TRUE(maintainer);
  // The indentation of the second line is dropped and the lines are joined by one line feed.
  // Positions in this text thus differ from positions in the file, which is why findings have to
  // go through `file_offset`.
  EXPECT_EQ(maintainer->value.text, "Ada\nLovelace <ada@x.org>");
  EXPECT_EQ(rules::packaging::escape_newlines(maintainer->value.text),
            "Ada\\nLovelace <ada@x.org>");
  // Position 3 is the joining line feed in `Ada` + line feed + `Lovelace`. It maps to the end of
  // `Ada` in the file, while position 4 maps to the `L`, past the real line break and four spaces
  // of indentation.
  const std::uint32_t feed = 3;
  EXPECT_EQ(maintainer->value.file_offset(feed), text.find("Ada") + 3);
  EXPECT_EQ(maintainer->value.file_offset(feed + 1), text.find("Lovelace"));
  // An offset past the end is held to the end of the value, so a range built from it stays inside
  // the field.
  EXPECT_EQ(maintainer->value.file_offset(1000), maintainer->value.range.end);

  // The second `Version` stands after a blank line, which in this format begins a new record. The
  // lookup goes over the whole document and still takes the later one.
  EXPECT_EQ(find_description_field(root, "Version")->value.text, "2") << "the later field counts";
  // A field with only whitespace gives the same answer as an absent one, so a caller does not have
  // to test for an empty value.
  EXPECT_FALSE(find_description_field(root, "Blank"));
  EXPECT_FALSE(find_description_field(root, "Absent"));

  // The literal is split before `A` because a hexadecimal escape takes in every hex digit that
  // follows; `\xA0A` would be read as one escape.
  const std::string spaced = "Title: \xC2\xA0"
                             "A\xC2\xA0\n";
  const cst::ParseResult nbsp = dcf::parser::parse(spaced);
  const auto found = find_description_field(dcf::dcf_document(nbsp), "Title");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value.text, "A") << "no-break spaces are trimmed";
  // The no-break spaces take two bytes each. A length of 1 shows that they are left out of the
  // range as well as out of the text.
  EXPECT_EQ(found->value.range.length(), 1U);
}

TEST(DescriptionMissingField, NamesEveryMissingFieldInOneFinding) {
  // A missing field has no text of its own to mark, so the finding stands on the name `Package`,
  // the first field, and lists all the missing names at once.
  const Diagnostics example =
      expect_marked_description("description-missing-field", "«Package»: mypkg\nVersion: 0.1.0\n");
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(example[0].message.body,
            "DESCRIPTION is missing the required fields `Title`, `Description`, `Author`, "
            "`Maintainer`, `License`");
  // `Authors@R` is offered as an alternative because both fields it can replace are missing. In
  // the next two cases they are not, and the suggestion leaves it out.
  EXPECT_EQ(example[0].message.suggestion,
            "Add the fields `Title`, `Description`, `Author`, `Maintainer`, `License`, or declare "
            "`Authors@R` in place of `Author` and `Maintainer`.");

  // `Authors@R` stands in for `Author` and `Maintainer` together, so both drop out of the body.
  const Diagnostics with_authors = expect_marked_description(
      "description-missing-field", "«Package»: mypkg\nVersion: 0.1.0\nAuthors@R: person(\"A\")\n");
  ASSERT_EQ(with_authors.size(), 1U);
  EXPECT_EQ(with_authors[0].message.body,
            "DESCRIPTION is missing the required fields `Title`, `Description`, `License`");
  EXPECT_EQ(with_authors[0].message.suggestion,
            "Add the fields `Title`, `Description`, `License`.");

  const Diagnostics only_license = expect_marked_description(
      "description-missing-field",
      "«Package»: a\nVersion: 1.0\nTitle: T\nDescription: D.\nAuthor: A\nMaintainer: A <a@b>\n");
  ASSERT_EQ(only_license.size(), 1U);
  // With one name the wording turns to the singular, in the body and in the suggestion.
  EXPECT_EQ(only_license[0].message.body, "DESCRIPTION is missing the required field `License`");
  EXPECT_EQ(only_license[0].message.suggestion, "Add the field `License`.");

  // The first two texts declare no field, so there is nothing for a finding to stand on and the
  // rule stays quiet. The third is complete by way of `Authors@R`.
  const std::string_view quiet[] = {
      "", "# only a comment\n",
      "Package: a\nVersion: 1.0\nTitle: T\nDescription: D.\nAuthors@R: person()\nLicense: MIT\n"};
  for (const std::string_view text : quiet) {
    expect_marked_description("description-missing-field", text);
  }
  // An empty Authors@R stands in for nothing; an empty last Title is missing.
  const Diagnostics empty = expect_marked_description(
      "description-missing-field", "«Package»: a\nVersion: 1.0\nTitle: T\nTitle:   \nDescription: "
                                   "D.\nAuthors@R:\nLicense: MIT\n");
  ASSERT_EQ(empty.size(), 1U);
  EXPECT_EQ(empty[0].message.body,
            "DESCRIPTION is missing the required fields `Title`, `Author`, `Maintainer`");
}

TEST(DescriptionDuplicateField, ReportsEveryLaterDeclaration) {
  const Diagnostics example = expect_marked_description(
      "description-duplicate-field",
      "Package: mypkg\nVersion: 0.1.0\nLicense: MIT + file LICENSE\n«Version»: 0.2.0\n");
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(example[0].message.body,
            "`Version` is already declared on line 2; this later occurrence silently replaces "
            "its value");
  EXPECT_EQ(example[0].message.suggestion, "Keep one `Version` field and delete the other.");

  const Diagnostics three = expect_marked_description(
      "description-duplicate-field",
      "A: 1\nB: 1\nImports: x\nC: 1\nD: 1\n«Imports»: y\nE: 1\nF: 1\n«Imports»: z\n");
  ASSERT_EQ(three.size(), 2U);
  EXPECT_NE(three[1].message.body.find("line 3"), std::string::npos);
  // A blank line between two declarations does not make them separate; field names are compared
  // across the whole file.
  expect_marked_description("description-duplicate-field",
                            "Package: a\nVersion: 1\n\n«Version»: 2\n");
  // Field names differ by case, so `version` is no second `Version`.
  expect_marked_description("description-duplicate-field", "Version: 1\nversion: 2\n");
}

TEST(DescriptionUnknownField, ReportsNearMissesOfStandardFields) {
  const Diagnostics example = expect_marked_description(
      "description-unknown-field", "Package: mypkg\nVersion: 0.1.0\n«Suggest»: testthat\n");
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(example[0].message.body,
            "`Suggest` is not a standard DESCRIPTION field; did you mean `Suggests`?");
  EXPECT_EQ(example[0].message.suggestion, "Rename the field to `Suggests`.");

  // The space before the colon belongs to the field name, as the marks show, so `Package ` is one
  // edit away from `Package`.
  const Diagnostics spaced =
      expect_marked_description("description-unknown-field", "«Package »: mypkg\n");
  ASSERT_EQ(spaced.size(), 1U);
  EXPECT_EQ(spaced[0].message.body,
            "`Package ` is not a standard DESCRIPTION field; did you mean `Package`?");

  // The marked names are each one edit from a standard field; in `Packag ` the space takes the
  // place of the `e`. `Collate.unix`, the `Config/` names and `X-Custom` pass as they are.
  // `PACKAGE` differs in six letters and is too far off. `Nate` is one letter from `Date` and
  // still stays quiet, so being close is not by itself enough for a finding.
  const std::string_view cases[] = {
      "«package»: mypkg\n",
      "«Licence»: MIT\n",
      "«Depend»: R\n",
      "«Packag »: x\n",
      "Imports: rlang\nLinkingTo: cpp11\nCollate.unix: a.R\n",
      "Config/Needs/website: pkgdown\nConfig/testthat/edition: 3\nX-Custom: 1\n",
      "Nate: x\n",
      "Zzzzzz : x\n",
      "PACKAGE: x\n",
  };
  for (const std::string_view text : cases) {
    expect_marked_description("description-unknown-field", text);
  }
}

TEST(CompareFieldNames, CountsOneEditExactly) {
  using rules::packaging::compare_field_names;
  // The first three pairs cover one missing letter, one replaced letter and one changed case; the
  // fourth has an extra letter at the front, so that every later character is shifted by one.
  EXPECT_TRUE(compare_field_names("Suggest", "Suggests"));
  EXPECT_TRUE(compare_field_names("Licence", "License"));
  EXPECT_TRUE(compare_field_names("package", "Package"));
  EXPECT_TRUE(compare_field_names("xPackage", "Package"));
  // Equal names count as no near miss: the function answers whether there is exactly one edit, not
  // at most one.
  EXPECT_FALSE(compare_field_names("Package", "Package"));
  EXPECT_FALSE(compare_field_names("Pakcage", "Package")) << "a swap is two edits";
  EXPECT_FALSE(compare_field_names("PACKAGE", "Package"));
  // `é` takes two bytes in UTF-8. Counted by bytes, turning it into `e` would be a replacement and
  // a deletion, two edits instead of one.
  EXPECT_TRUE(compare_field_names("Titlé", "Title")) << "characters, not bytes";
}

TEST(DescriptionMalformedName, ChecksRsPackageNameShape) {
  // Covers a forbidden character, a period at either end, a name that is too short, and a name
  // broken over two lines. The last one is marked across the line break and its indentation.
  const std::string_view invalid[] = {"Package: «my_pkg»\n", "Package: «my-pkg»\n",
                                      "Package: «.pkg»\n",   "Package: «pkg.»\n",
                                      "Package: «a»\n",      "Package: «my\n  pkg»\n"};
  for (const std::string_view text : invalid) {
    expect_marked_description("description-malformed-name", text);
  }
  const Diagnostics wrapped =
      expect_marked_description("description-malformed-name", "Package: «my\n  pkg»\n");
  ASSERT_EQ(wrapped.size(), 1U);
  // The line feed inside the value appears as a backslash and an `n`, which keeps the message on
  // one line.
  EXPECT_EQ(wrapped[0].message.body,
            "`my\\npkg` is not a valid package name: R requires a letter, then letters, digits, "
            "and periods, ending in a letter or digit");
  // `R` passes although the single letter `a` does not. `a1` has the least length a common name
  // may have, and `é` counts as a letter. `Stats` is not the base package `stats`, since case
  // matters, and `stats` itself is allowed once `Priority: base` is given.
  const std::string_view fine[] = {"Package: R\n",          "Package: a1\n",
                                   "Package: data.table\n", "Package: café\n",
                                   "Package: Stats\n",      "Package: stats\nPriority: base\n"};
  for (const std::string_view text : fine) {
    expect_marked_description("description-malformed-name", text);
  }
  const Diagnostics base =
      expect_marked_description("description-malformed-name", "Package: «methods»\n");
  ASSERT_EQ(base.size(), 1U);
  EXPECT_EQ(base[0].message.body, "`methods` is the name of a base R package");
  // `Priority: base` lifts only the ban on base package names. The shape of the name is still
  // checked.
  expect_marked_description("description-malformed-name", "Package: «my_pkg»\nPriority: base\n");
}

TEST(DescriptionMalformedVersion, ChecksRsVersionGrammarAndCransNotes) {
  struct Case {
    const char *marked;
    // Null means that only the marked range is checked, not the wording.
    const char *body;
  };
  // A leading zero passes after a four-digit year, as in `2026.01`, but not in `26.01`. Of large
  // components, 5000 is reported while 1233 and 2024 are not, and 9000 passes in last place but
  // not in the middle. The runs of 23 nines do not fit in 64 bits, so the comparison has to cope
  // with numbers of that length. `01.5000` breaks two rules and gives one finding, for the zero.
  // `Priority: base` excuses even a malformed version.
  const Case cases[] = {
      {"Version: «1»\n", "`1` is not a valid package version: R requires runs of digits joined "
                         "by `.` or `-`"},
      {"Version: «1.0.0-beta»\n", nullptr},
      {"Version: «1..0»\n", nullptr},
      {"Version: «v1.0»\n", nullptr},
      {"Version: 1-2\n", nullptr},
      {"Version: «1.01»\n", "`1.01` has a component with a leading zero"},
      {"Version: 2026.01\n", nullptr},
      {"Version: 2026.01.05\n", nullptr},
      {"Version: «26.01»\n", nullptr},
      {"Version: «1.0.5000»\n", "`1.0.5000` has an implausibly large component (`5000`)"},
      {"Version: 1.0.1233\n", nullptr},
      {"Version: 1.2024.0\n", nullptr},
      {"Version: 1.0.0.9000\n", nullptr},
      {"Version: «1.9000.0»\n", nullptr},
      {"Version: «01.5000»\n", "`01.5000` has a component with a leading zero"},
      {"Version: «1.99999999999999999999999.0»\n", nullptr},
      {"Version: 1.0.99999999999999999999999\n", nullptr},
      {"Version: 1.0-beta\nPriority: base\n", nullptr},
  };
  for (const Case &c : cases) {
    const Diagnostics findings =
        expect_marked_description("description-malformed-version", c.marked);
    if (c.body != nullptr) {
      // Where a body is given there must be exactly one finding, and the assertion also guards the
      // access to `findings[0]`.
      ASSERT_EQ(findings.size(), 1U) << c.marked;
      EXPECT_EQ(findings[0].message.body, c.body);
    }
  }
}

TEST(DescriptionVersionConstraint, ReportsParenthesesThatStateNoBound) {
  const Diagnostics example =
      expect_marked_description("description-version-constraint",
                                "Package: mypkg\nDepends: «R (4.1)»\nImports: «dplyr (1.0.0)»\n");
  // Entries are judged one by one across fields, and `R` in `Depends` is held to the same rule as
  // a package.
  ASSERT_EQ(example.size(), 2U);
  EXPECT_EQ(example[0].message.body,
            "the version constraint on `R` states no bound, so R enforces nothing here");
  // The version in the suggestion is the one written in the entry, here `1.0.0` from `dplyr
  // (1.0.0)`.
  EXPECT_EQ(example[1].message.suggestion,
            "Write a comparison operator and a version, as in `(>= 1.0.0)`.");
  // In the second text the comma in `c (> 1.0, < 2.0)` must not split the entry, and in `d (==
  // 1.0, latest)` one real bound is enough to keep it quiet. An operator without a version and a
  // version without an operator both state no bound. In the third text the finding is in the
  // second `Suggests`.
  const std::string_view cases[] = {
      "Imports: «dplyr (>=)», «b ()», «c (latest)»\n",
      "Imports: dplyr (>= 1.0.0), b (>=1.0), c (> 1.0, < 2.0), d (== 1.0, latest), e\n",
      "Suggests: a\nVersion: 1\nSuggests: «b (1)»\n",
      "LinkingTo: «cpp11 (0.4)»\nEnhances: «x (y)»\n",
  };
  for (const std::string_view text : cases) {
    expect_marked_description("description-version-constraint", text);
  }
}

TEST(DescriptionPackageInMultipleFields, ReportsTheLaterListing) {
  const Diagnostics example = expect_marked_description(
      "description-package-in-multiple-fields",
      "Package: mypkg\nVersion: 0.1.0\nImports: dplyr, rlang\nSuggests: «dplyr», testthat\n");
  // The finding stands on the later entry and names the field of the earlier one, so the two
  // places can be found from one message.
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(
      example[0].message.body,
      "`dplyr` is already listed in `Imports`; a package belongs in only one dependency field");
  EXPECT_EQ(example[0].message.suggestion,
            "List `dplyr` in either `Imports` or `Suggests`, and delete the other entry.");
  // The order in the file decides which entry is reported. With `Suggests` first, the entry in
  // `Imports` is the one marked.
  const Diagnostics reversed = expect_marked_description("description-package-in-multiple-fields",
                                                         "Suggests: dplyr\nImports: «dplyr»\n");
  ASSERT_EQ(reversed.size(), 1U);
  EXPECT_NE(reversed[0].message.body.find("listed in `Suggests`"), std::string::npos);
  const Diagnostics three =
      expect_marked_description("description-package-in-multiple-fields",
                                "Depends: dplyr\nImports: «dplyr»\nEnhances: «dplyr»\n");
  ASSERT_EQ(three.size(), 2U);
  // The third listing refers to `Depends`, the first field with the package, and not to `Imports`
  // just before it.
  EXPECT_NE(three[1].message.body.find("listed in `Depends`"), std::string::npos);
  // Three repetitions that are allowed: `Imports` together with `LinkingTo`, the entry `R`, and a
  // package named twice within one field.
  const std::string_view quiet[] = {"Imports: Rcpp\nLinkingTo: Rcpp\n",
                                    "Depends: R (>= 4.1)\nImports: R\n", "Imports: dplyr, dplyr\n"};
  for (const std::string_view text : quiet) {
    expect_marked_description("description-package-in-multiple-fields", text);
  }
}

TEST(DescriptionEncoding, ReportsNonAsciiFieldsAndAMissingDeclaration) {
  struct Case {
    const char *marked;
    // The whole file after the fix, or no value when none of the findings may carry a fix.
    std::optional<const char *> fixed;
  };
  // `é` (C3 A9) and `ï` (C3 AF) have no byte from 0x80 to 0x9F and pass without a declaration; `日`
  // (E6 97 A5) and `™` (E2 84 A2) have one and do not. Only the first such character is marked.
  // The fix adds a missing final line break before the new field and keeps CRLF endings. A
  // non-ASCII `License` or `Package` is reported even with an `Encoding`, and then has no fix, as
  // a declaration would not help.
  const Case cases[] = {
      {"Package: mypkg\nVersion: 0.1.0\nTitle: A «日»本語 package\nLicense: MIT\n",
       "Package: mypkg\nVersion: 0.1.0\nTitle: A 日本語 package\nLicense: MIT\nEncoding: UTF-8\n"},
      {"Package: mypkg\nTitle: «日»", "Package: mypkg\nTitle: 日\nEncoding: UTF-8\n"},
      {"Package: mypkg\r\nTitle: «日»\r\n", "Package: mypkg\r\nTitle: 日\r\nEncoding: UTF-8\r\n"},
      // After a trailing blank line the declaration would start a record
      // of its own: it goes right after the last field.
      {"Package: mypkg\nTitle: «日»\n\n\n", "Package: mypkg\nTitle: 日\nEncoding: UTF-8\n\n\n"},
      {"Package: mypkg\nTitle: «日»\n# a comment\n\n",
       "Package: mypkg\nTitle: 日\n# a comment\nEncoding: UTF-8\n\n"},
      {"Title: Café\n", std::nullopt},
      {"Title: naïve «™»\n", "Title: naïve ™\nEncoding: UTF-8\n"},
      {"Title: 日\nEncoding: latin1\n", std::nullopt},
      {"License: MIT «©» 2024\nEncoding: UTF-8\n", std::nullopt},
      {"Package: caf«é»\nLicense: MIT «©»\nEncoding: UTF-8\n", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.marked);
    const Diagnostics findings = expect_marked_description("description-encoding", c.marked);
    // The helper above checks the marked ranges but does not hand back the plain text, which is
    // needed here to apply the fix to.
    const Marked marked = unmark(c.marked);
    // The pointers lead into `findings`, so that vector must outlive them and the loop has to go
    // over it by reference; a copied finding would leave them dangling.
    std::vector<const Fix *> fixes;
    for (const LintDiagnostic &finding : findings) {
      if (finding.fix) {
        fixes.push_back(&*finding.fix);
      }
    }
    if (c.fixed) {
      // However many findings there are, only one may bring the declaration, otherwise `Encoding`
      // would be added more than once.
      ASSERT_EQ(fixes.size(), 1U);
      EXPECT_EQ(fix::apply_fixes(marked.text, fixes, false).text, *c.fixed);
    } else {
      EXPECT_TRUE(fixes.empty());
    }
  }
  // `€` is outside the ASCII-only `License` and, with its byte 0x82,
  // needs a declaration as well: both findings stand on it.
  config::LintConfig lint;
  lint.select = std::vector<std::string>{"description-encoding"};
  // Two of the three findings stand on the same `€`, so this text is checked by the order of the
  // messages instead of by marks. The `é` in `Package` breaks the ASCII rule but would not ask for
  // a declaration by itself.
  const FileLint both = lint_description_file(Path("DESCRIPTION"), "Package: café\nLicense: €\n",
                                              RuleSet::from_config(lint), nullptr);
  // The findings on single fields come in file order, followed by the one about the missing
  // declaration.
  ASSERT_EQ(both.diagnostics.size(), 3U);
  EXPECT_EQ(both.diagnostics[0].message.body, "`Package` must contain ASCII text only");
  EXPECT_EQ(both.diagnostics[1].message.body, "`License` must contain ASCII text only");
  EXPECT_EQ(both.diagnostics[2].message.body,
            "DESCRIPTION contains text that requires an encoding declaration");
}

TEST(DescriptionMalformedMaintainer, ChecksRsPatternAndCransNotes) {
  struct Case {
    const char *value;
    const char *body; // the start of the body; none for no finding
  };
  // `ORPHANED` is accepted only in capitals. A name with a comma must be quoted, and a space
  // before the `@` passes only inside quotes. The domain is judged loosely, so `localhost` and
  // `-x.org` pass, while a leading period, two periods in a row or a non-ASCII letter in the local
  // part fail. A closing bracket is needed for the address to count as one. The last value is
  // wrapped over two lines and is valid.
  const Case cases[] = {
      {"Jane Doe", "`Jane Doe` has no email address"},
      {"Jane Doe <jane@example.org", "`Jane Doe <jane@example.org` has no email address"},
      {"Jane Doe <jane.example.org>", "`Jane Doe <jane.example.org>` is not a valid `Maintainer`"},
      {"Jane Doe <jane doe@example.org>", "`Jane Doe <jane doe@example.org>` is not a valid"},
      {"ORPHANED", nullptr},
      {"orphaned", "`orphaned` has no email address"},
      {"Jane Doe <jane@example.org>, John Roe <john@example.org>", "`Jane Doe <jane@example.org>, "
                                                                   "John Roe <john@example.org>` "
                                                                   "names more than one person"},
      // R's pattern wants the address last, so text after it fails there.
      {"Jane Doe <jane@example.org> (maintainer)", "`Jane Doe <jane@example.org> (maintainer)` is "
                                                   "not a valid"},
      {"Jane Doe <jane@example.org> or John <john@example.org>", "`Jane Doe <jane@example.org> or "
                                                                 "John <john@example.org>` names"},
      {"<jane@example.org>", "`<jane@example.org>` gives an address but no name"},
      {"Doe, Jane <jane@example.org>",
       "the maintainer name `Doe, Jane` contains a comma but is not quoted"},
      {"\"Doe, Jane\" <jane@example.org>", nullptr},
      {"Jane Doe <\"jane doe\"@example.org>", nullptr},
      {"Jane Doe <jane@localhost>", nullptr},
      {"Jane Doe <jane@-x.org>", nullptr},
      {"Jane Doe <.jane@example.org>", "`Jane Doe <.jane@example.org>` is not a valid"},
      {"Jane Doe <jane..doe@example.org>", "`Jane Doe <jane..doe@example.org>` is not a valid"},
      {"Jane Doe <jané@example.org>", "`Jane Doe <jané@example.org>` is not a valid"},
      {"Jane Doe\n  <jane@example.org>", nullptr},
  };
  for (const Case &c : cases) {
    // The marks go around every value, also those that expect no finding. That is why the rule is
    // run directly here: a helper that checks the marks would ask for a finding in the quiet cases
    // too.
    const std::string text = std::string("Package: a\nMaintainer: «") + c.value + "»\n";
    SCOPED_TRACE(text);
    config::LintConfig lint;
    lint.select = std::vector<std::string>{"description-malformed-maintainer"};
    const Marked marked = unmark(text);
    const FileLint result = lint_description_file(Path("DESCRIPTION"), marked.text,
                                                  RuleSet::from_config(lint), nullptr);
    if (c.body == nullptr) {
      EXPECT_TRUE(result.diagnostics.empty());
      // Leaves before the marks are looked at, since they mean nothing for a value without a
      // finding.
      continue;
    }
    ASSERT_EQ(result.diagnostics.size(), 1U);
    // Only the start of the body is compared, so a table entry may stop as soon as it has told the
    // kinds of message apart.
    EXPECT_TRUE(result.diagnostics[0].message.body.starts_with(c.body))
        << result.diagnostics[0].message.body;
    // Whatever part of the value is wrong, the finding covers all of it, from the name to the last
    // bracket.
    EXPECT_EQ(result.diagnostics[0].range, marked.ranges[0]);
  }
}

// --------------------------------------------------- description-text-format

constexpr std::string_view kEnding = "the `Description` field must end with `.`, `!`, or `?`";
// This message and the one for the ending quote no text from the field, so several cases of the
// table can share them.
constexpr std::string_view kCapital = "the `Description` field must start with a capital letter";
constexpr std::string_view kSpaced = "a reference must not contain whitespace after its scheme";

TEST(DescriptionTextFormat, ChecksTheProseOfTheDescription) {
  // For the ending, one closing quote or bracket is set aside before the last character is judged.
  // `Ends well!)` passes, while in `Ends (well.)'` only the quote is dropped and the `)` that
  // remains is marked. A text that is only a quote gives nothing, and a lone `)` is reported for
  // its start and not for its end as well. In single quotes, `.x()` is a function name but `.5()`,
  // `_x()` and `x ()` are not.
  const DescriptionCase cases[] = {
      {"Package: mypkg\nDescription: Fits models. See «https://example.org/docs» for details.\n",
       {"the reference `https://example.org/docs` must be enclosed in angle brackets"}},
      {"Package: mypkg\nDescription: Fits models, see «https://example.org/docs».\n",
       {"the reference `https://example.org/docs` must be enclosed in angle brackets"}},
      {"Package: mypkg\nDescription: Fits models (see «https://example.org/a.b»).\n",
       {"the reference `https://example.org/a.b` must be enclosed in angle brackets"}},
      {"Package: mypkg\nDescription: Fits models, see <https://example.org/docs>.\n", {}},
      {"Package: mypkg\nDescription: Fits models, see «<doi: 10.1000/182>».\n", {kSpaced}},
      {"Package: mypkg\nDescription: Fits models, see «doi: 10.1000/182» now.\n", {kSpaced}},
      {"Package: mypkg\nDescription: Fits models, see «HTTPS:  //example.org» now.\n", {kSpaced}},
      {"Package: mypkg\nDescription: Fits models, see «doi:10.1000/182» now.\n",
       {"the reference `doi:10.1000/182` must be enclosed in angle brackets"}},
      {"Package: mypkg\nDescription: Fits «arXiv:2101.00001v2» and «arxiv:hep-th/9901001» and "
       "arXiv:123 too.\n",
       {"the reference `arXiv:2101.00001v2` must be enclosed in angle brackets",
        "the reference `arxiv:hep-th/9901001` must be enclosed in angle brackets"}},
      {"Package: mypkg\nDescription: Fits xhttps://example.org and a_doi:10.1000/182 too.\n", {}},
      {"Package: mypkg\nDescription: See https:\n    //example.org for it.\n", {}},
      {"Package: mypkg\nDescription: Fits models.\n    See «https://x.org/a» and <doi:10.1000/1>\n"
       "    now.\n",
       {"the reference `https://x.org/a` must be enclosed in angle brackets"}},
      {"Package: mypkg\nDescription: Calls '.5()' and «'.x()'» and «'fit_m\xC3\xA9.2()'».\n",
       {"the function identifier `.x()` must not be single-quoted",
        "the function identifier `fit_m\xC3\xA9.2()` must not be single-quoted"}},
      {"Package: mypkg\nDescription: Calls 'fit«(»)\n", {kEnding}},
      {"Package: mypkg\nDescription: Calls '_x()' and 'x ()' and \"y()\".\n", {}},
      {"Package: mypkg\nDescription: Ends well.\n", {}},
      {"Package: mypkg\nDescription: Ends well!)\n", {}},
      {"Package: mypkg\nDescription: Ends well?'\n", {}},
      {"Package: mypkg\nDescription: Ends wel«l»)\n", {kEnding}},
      {"Package: mypkg\nDescription: Ends (well.«)»'\n", {kEnding}},
      {"Package: mypkg\nDescription: Ends in «\xC3\xA9»\n", {kEnding}},
      {"Package: mypkg\nDescription: «)»\n", {kCapital}},
      {"Package: mypkg\nDescription: \"\n", {}},
      {"Package: mypkg\nDescription: «MyPkg» does things.\n",
       {"the `Description` field must not start with `mypkg`"}},
      {"Package: pkg\nDescription: «pkg»down-based sites.\n",
       {"the `Description` field must not start with `pkg`"}},
      {"Package: pkg\nDescription: The packaged goods.\n", {}},
      {"Package: pkg\nDescription: «The package» fits.\n",
       {"the `Description` field must not start with `The package`"}},
      {"Package: pkg\nDescription: '«this package»' fits.\n",
       {"the `Description` field must not start with `This package`"}},
      {"Package: pkg\nDescription: «In this\n  package» we fit.\n",
       {"the `Description` field must not start with `In this package`"}},
      {"Package: pkg\nDescription: «Functions for» fitting.\n",
       {"the `Description` field must not start with `Functions for`"}},
      {"Package: pkg\nDescription: Functions formed here.\n", {}},
      {"Package: pkg\nTitle: Model Fitting\nDescription: «model fitting» made easy.\n",
       {"the `Description` field begins by repeating the `Title` field"}},
      {"Package: pkg\nTitle: Model\n  Fitting\nDescription: «Model Fitting», made easy.\n",
       {"the `Description` field begins by repeating the `Title` field"}},
      {"Package: pkg\nTitle: Model Fitting\nDescription: Model fittings made easy.\n", {}},
      {"Package: pkg\nTitle: Model Fitting\nDescription: «This package» fits.\n",
       {"the `Description` field must not start with `This package`"}},
      {"Package: pkg\nDescription: «f»its models.\n", {kCapital}},
      {"Package: pkg\nDescription: «3» models.\n", {kCapital}},
      {"Package: pkg\nDescription: «-» fits.\n", {kCapital}},
      {"Package: pkg\nDescription: '«f»its' models.\n", {kCapital}},
      {"Package: pkg\nDescription: '«'»Fits' models.\n", {kCapital}},
      {"Package: pkg\nDescription: 'Fits' models.\n", {}},
      {"Package: pkg\nDescription: \xC3\x89tudes.\n", {}},
      {"Package: pkg\nDescription: \xE2\x85\xA0 fits.\n", {}},
      {"Package: pkg\nDescription: «\xC3\xA9»tudes.\n", {kCapital}},
      {"Package: pkg\nDescription:\n", {}},
  };
  // At the start of the text one finding is enough: `model fitting` repeats the title and is not
  // reported for its small letter too. Phrases such as `Functions for` must end at a word
  // boundary, so `Functions formed` passes, but the package's own name also matches inside
  // `pkgdown`. Both checks ignore case and look past one opening quote. A digit or a hyphen does
  // not count as a capital, whereas `É` and the Roman numeral do.
  check_description_cases("description-text-format", cases);
}

TEST(DescriptionTextFormat, ReportsTheDocumentedExampleThreeWays) {
  // One value breaks three rules: its opening phrase, the quoted function name and the missing end
  // mark.
  const std::string text =
      "Package: mypkg\nTitle: Model Fitting\nDescription: This package calls 'fit_model()'\n";
  config::LintConfig lint;
  lint.select = std::vector<std::string>{"description-text-format"};
  const FileLint result =
      lint_description_file(Path("DESCRIPTION"), text, RuleSet::from_config(lint), nullptr);
  // Pairs of covered text and message, compared as a whole, so the findings must also come in the
  // order of their place in the text.
  std::vector<std::pair<std::string, std::string>> found;
  for (const LintDiagnostic &finding : result.diagnostics) {
    found.emplace_back(std::string(range_text(text, finding)), finding.message.body);
  }
  // The quoted name is covered with its quotes, but the ending is judged after the last quote is
  // set aside, so the third finding stands on the `)` inside it.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"This package", "the `Description` field must not start with `This package`"},
      {"'fit_model()'", "the function identifier `fit_model()` must not be single-quoted"},
      {")", std::string(kEnding)},
  };
  EXPECT_EQ(found, expected);
}

TEST(DescriptionTextFormat, WrapsAnUnambiguousBareReference) {
  struct Case {
    std::string_view text;
    std::string_view fixed; // empty: no fix
  };
  // The first two references are followed by a space, which makes their end certain. Before a
  // period or a closing bracket the finding remains, but it has no fix, since that character could
  // belong to the address.
  const Case cases[] = {
      {"Package: p\nDescription: See https://example.org/docs for details.\n",
       "Package: p\nDescription: See <https://example.org/docs> for details.\n"},
      {"Package: p\nDescription: Fits models.\n  See doi:10.1000/182 too.\n",
       "Package: p\nDescription: Fits models.\n  See <doi:10.1000/182> too.\n"},
      {"Package: p\nDescription: See https://example.org/docs.\n", ""},
      {"Package: p\nDescription: See (https://example.org/docs) too.\n", ""},
  };
  for (const Case &c : cases) {
    config::LintConfig lint;
    lint.select = std::vector<std::string>{"description-text-format"};
    const FileLint result =
        lint_description_file(Path("DESCRIPTION"), c.text, RuleSet::from_config(lint), nullptr);
    ASSERT_EQ(result.diagnostics.size(), 1U) << c.text;
    const LintDiagnostic &finding = result.diagnostics[0];
    EXPECT_TRUE(finding.message.body.starts_with("the reference `")) << c.text;
    // The finding itself is required in every case; only the fix may be absent, and then there is
    // nothing further to compare.
    if (c.fixed.empty()) {
      EXPECT_FALSE(finding.fix) << c.text;
      continue;
    }
    ASSERT_TRUE(finding.fix) << c.text;
    // The fix is marked as safe, so its extent has to be beyond doubt. The cases above without a
    // fix show where that ends.
    EXPECT_EQ(finding.fix->applicability, Applicability::Safe);
    EXPECT_EQ(finding.fix->description, "Enclose the reference in angle brackets");
    // The whole text is compared, which shows that the fix adds the two brackets and leaves the
    // indentation and line breaks alone.
    EXPECT_EQ(with_fix(c.text, *finding.fix), c.fixed);
  }
}

TEST(DescriptionTextFormat, PhraseAndBoundaryHelpers) {
  struct Phrase {
    std::string_view text;
    std::string_view phrase;
    // When set, the phrase must not run on into a longer word; otherwise matching the start is
    // enough.
    bool whole_word;
    bool expected;
  };
  // With `whole_word` set, `The packaged`, `The package_x` and `The packageé` fail, while a period
  // or the end of the text closes the word. A text shorter than the phrase fails without being
  // read past its end. The phrase `caf` plus the byte C3 stops in the middle of `é` and must not
  // match, although the bytes agree. Case is ignored for ASCII letters only, so `É` does not match
  // `é`.
  const Phrase phrases[] = {
      {"The package fits", "the package", true, true},
      {"The packaged", "The package", true, false},
      {"The packaged", "The package", false, true},
      {"The package_x", "The package", true, false},
      {"The package\xC3\xA9", "The package", true, false},
      {"The package.", "The package", true, true},
      {"The package", "The package", true, true},
      {"The", "The package", false, false},
      {"caf\xC3\xA9", "caf\xC3", false, false},
      {"\xC3\x89tude", "\xC3\xA9tude", false, false},
  };
  for (const Phrase &p : phrases) {
    EXPECT_EQ(starts_with_phrase(p.text, p.phrase, p.whole_word), p.expected) << p.text;
  }
  // Letters, digits, a period and an underscore before the position join it to a word. `é` does so
  // as well, while a no-break space separates, so the character before has to be decoded: both end
  // in a byte above 0x7F.
  const std::pair<std::string_view, bool> boundaries[] = {
      {"x", true},   {" x", true},  {"(x", true},         {"ax", false},       {"1x", false},
      {".x", false}, {"_x", false}, {"\xC3\xA9x", false}, {"\xC2\xA0x", true},
  };
  for (const auto &[text, boundary] : boundaries) {
    // Every text ends in the one-byte `x`, so `size() - 1` is the position of that `x` and the
    // character before it is the one being judged.
    EXPECT_EQ(is_boundary_before(text, text.size() - 1), boundary) << text;
  }
  // Position 0 has nothing before it and counts as a boundary, which lets a reference or phrase
  // open the text.
  EXPECT_TRUE(is_boundary_before("x", 0));
  // Tabs are replaced as well as line feeds, one space for each character. The length stays the
  // same, so offsets into the result still fit the original value.
  EXPECT_EQ(newlines_to_spaces("a\tb\nc d"), "a b c d");
}

// Each rule's documented first sentence, and examples that each show a
// finding of the rule.

} // namespace
} // namespace orvex::linter::testing
