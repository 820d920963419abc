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

TEST(DescriptionFields, JoinsTheNonEmptyLinesAndMapsOffsetsBack) {
  const std::string text =
      "Title:\n  A package\nMaintainer: Ada\n    Lovelace <ada@x.org>\nVersion: 1\n\nVersion: 2\n"
      "Blank:   \n   \n";
  const cst::ParseResult parsed = dcf::parser::parse(text);
  const cst::CstNode root = dcf::dcf_document(parsed);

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
  const std::uint32_t feed = 3;
  EXPECT_EQ(maintainer->value.file_offset(feed), text.find("Ada") + 3);
  EXPECT_EQ(maintainer->value.file_offset(feed + 1), text.find("Lovelace"));
  EXPECT_EQ(maintainer->value.file_offset(1000), maintainer->value.range.end);

  EXPECT_EQ(find_description_field(root, "Version")->value.text, "2") << "the later field counts";
  EXPECT_FALSE(find_description_field(root, "Blank"));
  EXPECT_FALSE(find_description_field(root, "Absent"));

  const std::string spaced = "Title: \xC2\xA0" "A\xC2\xA0\n";
  const cst::ParseResult nbsp = dcf::parser::parse(spaced);
  const auto found = find_description_field(dcf::dcf_document(nbsp), "Title");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->value.text, "A") << "no-break spaces are trimmed";
  EXPECT_EQ(found->value.range.length(), 1U);
}

TEST(DescriptionMissingField, NamesEveryMissingFieldInOneFinding) {
  const Diagnostics example =
      expect_marked_description("description-missing-field", "«Package»: mypkg\nVersion: 0.1.0\n");
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(example[0].message.body,
            "DESCRIPTION is missing the required fields `Title`, `Description`, `Author`, "
            "`Maintainer`, `License`");
  EXPECT_EQ(example[0].message.suggestion,
            "Add the fields `Title`, `Description`, `Author`, `Maintainer`, `License`, or declare "
            "`Authors@R` in place of `Author` and `Maintainer`.");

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
  EXPECT_EQ(only_license[0].message.body, "DESCRIPTION is missing the required field `License`");
  EXPECT_EQ(only_license[0].message.suggestion, "Add the field `License`.");

  const std::string_view quiet[] = {
      "", "# only a comment\n",
      "Package: a\nVersion: 1.0\nTitle: T\nDescription: D.\nAuthors@R: person()\nLicense: MIT\n"};
  for (const std::string_view text : quiet) {
    expect_marked_description("description-missing-field", text);
  }
  // An empty Authors@R stands in for nothing; an empty last Title is missing.
  const Diagnostics empty = expect_marked_description(
      "description-missing-field",
      "«Package»: a\nVersion: 1.0\nTitle: T\nTitle:   \nDescription: D.\nAuthors@R:\nLicense: MIT\n");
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
  expect_marked_description("description-duplicate-field",
                            "Package: a\nVersion: 1\n\n«Version»: 2\n");
  expect_marked_description("description-duplicate-field", "Version: 1\nversion: 2\n");
}

TEST(DescriptionUnknownField, ReportsNearMissesOfStandardFields) {
  const Diagnostics example = expect_marked_description(
      "description-unknown-field", "Package: mypkg\nVersion: 0.1.0\n«Suggest»: testthat\n");
  ASSERT_EQ(example.size(), 1U);
  EXPECT_EQ(example[0].message.body,
            "`Suggest` is not a standard DESCRIPTION field; did you mean `Suggests`?");
  EXPECT_EQ(example[0].message.suggestion, "Rename the field to `Suggests`.");

  const Diagnostics spaced =
      expect_marked_description("description-unknown-field", "«Package »: mypkg\n");
  ASSERT_EQ(spaced.size(), 1U);
  EXPECT_EQ(spaced[0].message.body,
            "`Package ` is not a standard DESCRIPTION field; did you mean `Package`?");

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
  EXPECT_TRUE(compare_field_names("Suggest", "Suggests"));
  EXPECT_TRUE(compare_field_names("Licence", "License"));
  EXPECT_TRUE(compare_field_names("package", "Package"));
  EXPECT_TRUE(compare_field_names("xPackage", "Package"));
  EXPECT_FALSE(compare_field_names("Package", "Package"));
  EXPECT_FALSE(compare_field_names("Pakcage", "Package")) << "a swap is two edits";
  EXPECT_FALSE(compare_field_names("PACKAGE", "Package"));
  EXPECT_TRUE(compare_field_names("Titlé", "Title")) << "characters, not bytes";
}

TEST(DescriptionMalformedName, ChecksRsPackageNameShape) {
  const std::string_view invalid[] = {"Package: «my_pkg»\n", "Package: «my-pkg»\n",
                                      "Package: «.pkg»\n",   "Package: «pkg.»\n",
                                      "Package: «a»\n",      "Package: «my\n  pkg»\n"};
  for (const std::string_view text : invalid) {
    expect_marked_description("description-malformed-name", text);
  }
  const Diagnostics wrapped =
      expect_marked_description("description-malformed-name", "Package: «my\n  pkg»\n");
  ASSERT_EQ(wrapped.size(), 1U);
  EXPECT_EQ(wrapped[0].message.body,
            "`my\\npkg` is not a valid package name: R requires a letter, then letters, digits, "
            "and periods, ending in a letter or digit");
  const std::string_view fine[] = {"Package: R\n", "Package: a1\n", "Package: data.table\n",
                                   "Package: café\n", "Package: Stats\n",
                                   "Package: stats\nPriority: base\n"};
  for (const std::string_view text : fine) {
    expect_marked_description("description-malformed-name", text);
  }
  const Diagnostics base =
      expect_marked_description("description-malformed-name", "Package: «methods»\n");
  ASSERT_EQ(base.size(), 1U);
  EXPECT_EQ(base[0].message.body, "`methods` is the name of a base R package");
  expect_marked_description("description-malformed-name", "Package: «my_pkg»\nPriority: base\n");
}

TEST(DescriptionMalformedVersion, ChecksRsVersionGrammarAndCransNotes) {
  struct Case {
    const char *marked;
    const char *body;
  };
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
    const Diagnostics findings = expect_marked_description("description-malformed-version", c.marked);
    if (c.body != nullptr) {
      ASSERT_EQ(findings.size(), 1U) << c.marked;
      EXPECT_EQ(findings[0].message.body, c.body);
    }
  }
}

} // namespace
} // namespace orvex::linter::testing
