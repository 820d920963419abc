// The DESCRIPTION rules over fields and their values, and the field reader
// they share.
#include <string>

#include <gtest/gtest.h>

#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/rules/packaging/description_field_rules.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

using rules::packaging::find_description_field;

// Checks how a DESCRIPTION field is looked up and its value joined, then runs the rules built
// around such fields on short sample texts. Most samples carry «» marks around the range a finding
// should cover; a sample without marks should stay quiet. The marked helper hands back the
// findings, so a test can go on to compare message bodies, suggestions and fixes. Where marks
// alone don't suffice, a test strips them itself, limits the configuration to a single rule and
// lints the plain text. The tests share no state, so their order is free.
TEST(DescriptionFields, JoinsTheNonEmptyLinesAndMapsOffsetsBack) {
  const std::string text =
      "Title:\n  A package\nMaintainer: Ada\n    Lovelace <ada@x.org>\nVersion: 1\n\nVersion: 2\n"
      "Blank:   \n   \n";
  const cst::ParseResult parsed = dcf::parser::parse(text);
  const cst::CstNode root = dcf::dcf_document(parsed);

  // The value starts on the line after the field name, so the empty first line must add neither a
  // segment nor a leading newline to the joined text.
  const auto title = find_description_field(root, "Title");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->value.text, "A package");
  EXPECT_EQ(title->value.segments.size(), 1U);
  EXPECT_EQ(text.substr(title->value.range.start, title->value.range.length()), "A package");

  const auto maintainer = find_description_field(root, "Maintainer");
  ASSERT_TRUE(maintainer);
  EXPECT_EQ(maintainer->value.text, "Ada\nLovelace <ada@x.org>");
  EXPECT_EQ(rules::packaging::escape_newlines(maintainer->value.text),
            "Ada\\nLovelace <ada@x.org>");
  // Index 3 of the joined value is the newline between its two lines. It maps to the real line
  // break at file offset 34, while index 4 maps to 39, because the four spaces of indentation are
  // dropped from the value but still count in the file.
  const std::uint32_t feed = 3;
  EXPECT_EQ(maintainer->value.file_offset(feed), text.find("Ada") + 3);
  EXPECT_EQ(maintainer->value.file_offset(feed + 1), text.find("Lovelace"));
  // An offset beyond the joined text is clamped to the end of the value's range instead of running
  // on into the next field.
  EXPECT_EQ(maintainer->value.file_offset(1000), maintainer->value.range.end);

  // The two declarations stand on either side of a blank line, so the lookup has to continue past
  // it to find the later one.
  EXPECT_EQ(find_description_field(root, "Version")->value.text, "2") << "the later field counts";
  // A field whose lines hold nothing but spaces gives no result, just like a field that isn't
  // there; callers can't tell the two apart from the lookup alone.
  EXPECT_FALSE(find_description_field(root, "Blank"));
  EXPECT_FALSE(find_description_field(root, "Absent"));

  // The literal is split because a hex escape takes in every hex digit that follows, and `A` is
  // one. A no-break space is the two bytes C2 A0 in UTF-8, so trimming must drop both bytes on
  // each side to leave a range of length 1.
  const std::string spaced = "Title: \xC2\xA0"
                             "A\xC2\xA0\n";
  const cst::ParseResult nbsp = dcf::parser::parse(spaced);
  const auto found = find_description_field(dcf::dcf_document(nbsp), "Title");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value.text, "A") << "no-break spaces are trimmed";
  EXPECT_EQ(found->value.range.length(), 1U);
}

// All missing fields go into a single finding placed on the name of the `Package` field, listed in
// a fixed order.
TEST(DescriptionMissingField, NamesEveryMissingFieldInOneFinding) {
  const Diagnostics example =
      expect_marked_description("description-missing-field", "«Package»: mypkg\nVersion: 0.1.0\n");
  // The size is asserted, not merely expected, because a mismatch must end the test before the
  // list is indexed.
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(example[0].message.body,
            "DESCRIPTION is missing the required fields `Title`, `Description`, `Author`, "
            "`Maintainer`, `License`");
  EXPECT_EQ(example[0].message.suggestion,
            "Add the fields `Title`, `Description`, `Author`, `Maintainer`, `License`, or declare "
            "`Authors@R` in place of `Author` and `Maintainer`.");

  // A filled `Authors@R` stands in for both `Author` and `Maintainer`. Both leave the list, and
  // the suggestion no longer offers `Authors@R` as an alternative.
  const Diagnostics with_authors = expect_marked_description(
      "description-missing-field", "«Package»: mypkg\nVersion: 0.1.0\nAuthors@R: person(\"A\")\n");
  ASSERT_EQ(with_authors.size(), 1U);
  EXPECT_EQ(with_authors[0].message.body,
            "DESCRIPTION is missing the required fields `Title`, `Description`, `License`");
  EXPECT_EQ(with_authors[0].message.suggestion,
            "Add the fields `Title`, `Description`, `License`.");

  // With just one field missing, the body and the suggestion switch to the singular `field`.
  const Diagnostics only_license = expect_marked_description(
      "description-missing-field",
      "«Package»: a\nVersion: 1.0\nTitle: T\nDescription: D.\nAuthor: A\nMaintainer: A <a@b>\n");
  ASSERT_EQ(only_license.size(), 1U);
  EXPECT_EQ(only_license[0].message.body, "DESCRIPTION is missing the required field `License`");
  EXPECT_EQ(only_license[0].message.suggestion, "Add the field `License`.");

  // The first two texts declare no field at all and must give no finding; the third is complete
  // because `Authors@R` covers the author and the maintainer.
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

// The first declaration is never marked: each repeat gets its own finding on its name, and the
// message points back by line number.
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
  // A blank line between the two declarations doesn't start a fresh count.
  expect_marked_description("description-duplicate-field",
                            "Package: a\nVersion: 1\n\n«Version»: 2\n");
  // Names are compared with their case, so `version` is no repeat of `Version`.
  expect_marked_description("description-duplicate-field", "Version: 1\nversion: 2\n");
}

// Custom names are allowed, so a name is reported only when it comes close to a standard one.
TEST(DescriptionUnknownField, ReportsNearMissesOfStandardFields) {
  const Diagnostics example = expect_marked_description(
      "description-unknown-field", "Package: mypkg\nVersion: 0.1.0\n«Suggest»: testthat\n");
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(example[0].message.body,
            "`Suggest` is not a standard DESCRIPTION field; did you mean `Suggests`?");
  EXPECT_EQ(example[0].message.suggestion, "Rename the field to `Suggests`.");

  // The space before the colon is part of the name as read, and it counts as the one edit that
  // separates it from `Package`.
  const Diagnostics spaced =
      expect_marked_description("description-unknown-field", "«Package »: mypkg\n");
  ASSERT_EQ(spaced.size(), 1U);
  EXPECT_EQ(spaced[0].message.body,
            "`Package ` is not a standard DESCRIPTION field; did you mean `Package`?");

  // The marked names are one edit away: `Licence` swaps a letter, `Depend` lacks one, and `Packag
  // ` has a space where the `e` belongs. `Zzzzzz ` shows that a trailing space alone isn't
  // reported, and `Nate` that being one letter from `Date` isn't enough either.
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

// True means exactly one character inserted, removed or replaced, with case counting as a
// difference.
TEST(CompareFieldNames, CountsOneEditExactly) {
  using rules::packaging::compare_field_names;
  EXPECT_TRUE(compare_field_names("Suggest", "Suggests"));
  EXPECT_TRUE(compare_field_names("Licence", "License"));
  EXPECT_TRUE(compare_field_names("package", "Package"));
  EXPECT_TRUE(compare_field_names("xPackage", "Package"));
  // Equal names are zero edits apart and give false, so a correct field is never offered itself as
  // a suggestion.
  EXPECT_FALSE(compare_field_names("Package", "Package"));
  EXPECT_FALSE(compare_field_names("Pakcage", "Package")) << "a swap is two edits";
  EXPECT_FALSE(compare_field_names("PACKAGE", "Package"));
  // `é` takes two bytes in UTF-8, so a comparison by bytes would see two edits here where there is
  // one replaced character.
  EXPECT_TRUE(compare_field_names("Titlé", "Title")) << "characters, not bytes";
}

TEST(DescriptionMalformedName, ChecksRsPackageNameShape) {
  // `a` fails because the first letter and the closing letter or digit must be two separate
  // characters, which makes two the shortest length.
  const std::string_view invalid[] = {"Package: «my_pkg»\n", "Package: «my-pkg»\n",
                                      "Package: «.pkg»\n",   "Package: «pkg.»\n",
                                      "Package: «a»\n",      "Package: «my\n  pkg»\n"};
  for (const std::string_view text : invalid) {
    expect_marked_description("description-malformed-name", text);
  }
  // The name is joined across its lines without the indentation, and the newline is shown as a
  // visible `\n` so that the message stays on one line.
  const Diagnostics wrapped =
      expect_marked_description("description-malformed-name", "Package: «my\n  pkg»\n");
  ASSERT_EQ(wrapped.size(), 1U);
  EXPECT_EQ(wrapped[0].message.body,
            "`my\\npkg` is not a valid package name: R requires a letter, then letters, digits, "
            "and periods, ending in a letter or digit");
  // `R` is accepted in spite of its single letter, and `café` because letters outside ASCII count
  // as letters here. `Stats` differs from the base package `stats` in case, and `stats` itself may
  // be used when `Priority: base` is declared.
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
  // `Priority: base` lifts the ban on base package names, but the shape of the name is still
  // checked.
  expect_marked_description("description-malformed-name", "Package: «my_pkg»\nPriority: base\n");
}

TEST(DescriptionMalformedVersion, ChecksRsVersionGrammarAndCransNotes) {
  struct Case {
    const char *marked;
    const char *body;
  };
  // A leading zero is tolerated after a first component such as 2026, but not after 26. `01.5000`
  // has two problems and yields one finding, for the zero. The very long component exceeds a
  // 64-bit integer and must still be reported, so the size check can't depend on the number
  // fitting. With `Priority: base` even `1.0-beta` passes.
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
    // Cases without a body leave the wording open and rely on the marks alone.
    if (c.body != nullptr) {
      ASSERT_EQ(findings.size(), 1U) << c.marked;
      EXPECT_EQ(findings[0].message.body, c.body);
    }
  }
}

// The finding covers the whole entry, package name and parentheses together, and the suggestion
// repeats the version that was written.
TEST(DescriptionVersionConstraint, ReportsParenthesesThatStateNoBound) {
  const Diagnostics example =
      expect_marked_description("description-version-constraint",
                                "Package: mypkg\nDepends: «R (4.1)»\nImports: «dplyr (1.0.0)»\n");
  ASSERT_EQ(example.size(), 2U);
  EXPECT_EQ(example[0].message.body,
            "the version constraint on `R` states no bound, so R enforces nothing here");
  EXPECT_EQ(example[1].message.suggestion,
            "Write a comparison operator and a version, as in `(>= 1.0.0)`.");
  // An operator without a version, empty parentheses and a plain word all count as no bound. A
  // comma inside parentheses doesn't split the entry, and one real bound is enough: `(== 1.0,
  // latest)` stays quiet.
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
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(
      example[0].message.body,
      "`dplyr` is already listed in `Imports`; a package belongs in only one dependency field");
  EXPECT_EQ(example[0].message.suggestion,
            "List `dplyr` in either `Imports` or `Suggests`, and delete the other entry.");
  // The order in the file decides which listing is the later one, not a ranking of the fields:
  // here `Imports` is marked because `Suggests` comes first.
  const Diagnostics reversed = expect_marked_description("description-package-in-multiple-fields",
                                                         "Suggests: dplyr\nImports: «dplyr»\n");
  ASSERT_EQ(reversed.size(), 1U);
  EXPECT_NE(reversed[0].message.body.find("listed in `Suggests`"), std::string::npos);
  // Both later listings refer back to `Depends`, the first one, so the third doesn't name
  // `Imports`.
  const Diagnostics three =
      expect_marked_description("description-package-in-multiple-fields",
                                "Depends: dplyr\nImports: «dplyr»\nEnhances: «dplyr»\n");
  ASSERT_EQ(three.size(), 2U);
  EXPECT_NE(three[1].message.body.find("listed in `Depends`"), std::string::npos);
  // `LinkingTo` may repeat a package from `Imports`, `R` isn't treated as a package, and a repeat
  // within one field is no conflict between fields.
  const std::string_view quiet[] = {"Imports: Rcpp\nLinkingTo: Rcpp\n",
                                    "Depends: R (>= 4.1)\nImports: R\n", "Imports: dplyr, dplyr\n"};
  for (const std::string_view text : quiet) {
    expect_marked_description("description-package-in-multiple-fields", text);
  }
}

TEST(DescriptionEncoding, ReportsNonAsciiFieldsAndAMissingDeclaration) {
  struct Case {
    const char *marked;
    // The whole text after the fix; empty when none of the findings may offer one.
    std::optional<const char *> fixed;
  };
  // Only the first offending character is marked, even when more follow. `é` (C3 A9) and `ï` (C3
  // AF) pass in a title without a declaration, while `日` (E6 97 A5) and `™` (E2 84 A2) need one.
  // The added line copies the file's line ending and supplies a missing final newline. `License`
  // and `Package` must be ASCII even with `Encoding` present, and such findings carry no fix.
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
    // The fix is applied to the text without marks, because the marks take up bytes and would
    // shift its offsets.
    const Marked marked = unmark(c.marked);
    std::vector<const Fix *> fixes;
    // The loop must bind by reference: the collected pointers lead into `findings`, and a copied
    // finding would leave them dangling after each pass.
    for (const LintDiagnostic &finding : findings) {
      if (finding.fix) {
        fixes.push_back(&*finding.fix);
      }
    }
    if (c.fixed) {
      // Exactly one fix is allowed, since two would add the `Encoding` line twice.
      ASSERT_EQ(fixes.size(), 1U);
      EXPECT_EQ(fix::apply_fixes(marked.text, fixes, false).text, *c.fixed);
    } else {
      EXPECT_TRUE(fixes.empty());
    }
  }
  // `€` is outside the ASCII-only `License` and, with its byte 0x82,
  // needs a declaration as well: both findings stand on it.
  config::LintConfig lint;
  // Selecting this rule alone keeps findings of other rules out of the count below.
  lint.select = std::vector<std::string>{"description-encoding"};
  const FileLint both = lint_description_file(Path("DESCRIPTION"), "Package: café\nLicense: €\n",
                                              RuleSet::from_config(lint), nullptr);
  // `é` in `Package` breaks only the ASCII rule and gives one finding; `€` in `License` gives two,
  // which makes three.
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
  // An address without its closing `>` counts as no address, while a closed one without `@` counts
  // as invalid. `ORPHANED` is accepted in capitals only. A comma in the name needs quotes, a host
  // needs no dot, and dots at the start of the local part or in a row are refused. The last case
  // shows that a value may wrap onto a second line.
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
    // The marks enclose the whole value, so the expected range is the full value even when only
    // part of it is at fault.
    const std::string text = std::string("Package: a\nMaintainer: «") + c.value + "»\n";
    SCOPED_TRACE(text);
    config::LintConfig lint;
    lint.select = std::vector<std::string>{"description-malformed-maintainer"};
    // The marks must go before linting, or they would become part of the maintainer value being
    // checked.
    const Marked marked = unmark(text);
    const FileLint result = lint_description_file(Path("DESCRIPTION"), marked.text,
                                                  RuleSet::from_config(lint), nullptr);
    if (c.body == nullptr) {
      EXPECT_TRUE(result.diagnostics.empty());
      continue;
    }
    ASSERT_EQ(result.diagnostics.size(), 1U);
    // Only the start is compared, so a case can stop before the explanation that follows; the full
    // body is printed on failure.
    EXPECT_TRUE(result.diagnostics[0].message.body.starts_with(c.body))
        << result.diagnostics[0].message.body;
    EXPECT_EQ(result.diagnostics[0].range, marked.ranges[0]);
  }
}

} // namespace
} // namespace orvex::linter::testing
