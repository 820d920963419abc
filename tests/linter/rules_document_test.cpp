// docs/rules.md is the rules document written from the rules' metadata: it
// must match what the metadata renders to now. `ORVEX_BLESS=1` (as `make
// bless` sets it) rewrites the file instead.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/linter/registry.hpp"
#include "src/linter/rule_factories.hpp"
#include "src/linter/rules_document.hpp"

namespace orvex::linter {
namespace {

namespace fs = std::filesystem;

// Reads in binary so that the comparison sees the bytes on disk unchanged. A file that cannot be
// opened gives an empty string, which is why the caller asserts that the path exists first.
std::string read_file(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RulesDocument, DocsRulesMdIsRenderedFromTheMetadata) {
  const fs::path path = fs::path(ORVEX_SOURCE_DIR) / "docs" / "rules.md";
  const std::string rendered = render_rules_markdown();
  // Only the presence of the variable counts, so even `ORVEX_BLESS=0` rewrites the file. A bless
  // run returns before the assertions and compares nothing.
  if (std::getenv("ORVEX_BLESS") != nullptr) {
    fs::create_directories(path.parent_path());
    // The temporary stream is flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << rendered;
    return;
  }
  ASSERT_TRUE(fs::exists(path)) << path.string() << " is missing; run `make bless`";
  // EXPECT_TRUE on `==` keeps a mismatch from printing both whole documents, as EXPECT_EQ would.
  EXPECT_TRUE(read_file(path) == rendered)
      << "docs/rules.md differs from the rules' metadata; run `make bless` and review the diff";
}

TEST(RulesDocument, NamesEveryRuleOnceUnderItsCategory) {
  const std::string document = render_rules_markdown();
  for (const RuleMetadata *rule : all_rule_metadata()) {
    // The backticks and both newlines pin the whole heading line, so an id that is part of a
    // longer id cannot match the longer one's heading.
    const std::string heading = "\n### `" + std::string(rule->id) + "`\n";
    const std::size_t at = document.find(heading);
    ASSERT_NE(at, std::string::npos) << rule->id;
    EXPECT_EQ(document.find(heading, at + 1), std::string::npos) << rule->id;
    // The nearest category heading above the rule. A `### ` line cannot match, because its third
    // `#` stands where the pattern has a space.
    const std::size_t category = document.rfind("\n## ", at);
    ASSERT_NE(category, std::string::npos) << rule->id;
    std::string title(category_name(rule->category));
    // ASCII upper-casing, which needs a name starting with a lower-case letter: 's' - 'a' + 'A' is
    // 'S'.
    title.front() = static_cast<char>(title.front() - 'a' + 'A');
    // The 4 skips "\n## ", and the extra character compared is the newline, so a longer title with
    // the same start fails.
    EXPECT_EQ(document.compare(category + 4, title.size() + 1, title + "\n"), 0) << rule->id;
  }
}

TEST(RulesDocument, ShowsStateFixesAndExamplesOfARule) {
  // Two rules share the first category and the categories come in a fixed order; the heading
  // checks at the end rely on both.
  std::vector<AnyRule> rules;
  rules.emplace_back(rules::suspicious::make_browser_rule());
  rules.emplace_back(rules::suspicious::make_unused_function_rule());
  rules.emplace_back(rules::performance::make_system_file_rule());
  rules.emplace_back(rules::packaging::make_description_unknown_field_rule());
  const std::string document = render_rules_markdown(rules);

  // Cuts from a rule's heading to the next one. For the last rule the search gives npos, and
  // substr clamps the huge length to the end of the document.
  const auto section = [&document](std::string_view id) {
    const std::size_t at = document.find("### `" + std::string(id) + "`");
    EXPECT_NE(at, std::string::npos) << id;
    return document.substr(at, document.find("\n### ", at + 1) - at);
  };
  const std::string browser = section("browser");
  EXPECT_NE(browser.find("Category: suspicious · Default: on · Fix: unsafe\n"), std::string::npos);
  EXPECT_NE(browser.find("Flag a leftover `browser()` call."), std::string::npos);
  EXPECT_NE(browser.find("```r\n"), std::string::npos);
  EXPECT_NE(section("unused-function").find("Default: off · Fix: none\n"), std::string::npos);
  EXPECT_NE(section("system-file").find("Fix: safe or unsafe, by case\n"), std::string::npos);
  // A DESCRIPTION rule's examples are DESCRIPTION files, not R code.
  const std::string unknown = section("description-unknown-field");
  EXPECT_EQ(unknown.find("```r"), std::string::npos);
  EXPECT_NE(unknown.find("```\nPackage: mypkg\n"), std::string::npos);
  // One category heading each time the category changes, in order.
  const std::size_t suspicious = document.find("\n## Suspicious\n");
  const std::size_t performance = document.find("\n## Performance\n");
  const std::size_t packaging = document.find("\n## Packaging\n");
  EXPECT_TRUE(suspicious < performance && performance < packaging);
  // Both suspicious rules sit under a single heading.
  EXPECT_EQ(document.find("\n## Suspicious\n", suspicious + 1), std::string::npos);
  // A category with no rule in the list gets no heading.
  EXPECT_EQ(document.find("\n## Correctness\n"), std::string::npos);
}

} // namespace
} // namespace orvex::linter
