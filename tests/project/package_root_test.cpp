// The roxygen-markdown setting of a `Roxygen` field or `meta.R` text, and
// the flag of a package from both.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "src/project/package_root.hpp"

namespace orvex::project {
namespace {

// Only the last expression counts: a trailing comment and a lone `;` are passed over, but `x <- 1`
// after the list makes the setting Undetermined. Inside the call the last `markdown` entry
// decides, so TRUE followed by FALSE gives False. Only the bare literals are definite; `T`,
// `"TRUE"`, `!FALSE` and `1` are not evaluated.
TEST(MarkdownSettingTest, TheMarkdownSettingIsTheLastListCallsMarkdownEntry) {
  // Legend: R text, expected setting.
  const struct {
    const char *text;
    MarkdownSetting expected;
  } cases[] = {
      {"list(markdown = TRUE)", MarkdownSetting::True},
      {"list(markdown = FALSE)", MarkdownSetting::False},
      {"list(markdown = T)", MarkdownSetting::Undetermined},
      {"list(markdown = \"TRUE\")", MarkdownSetting::Undetermined},
      {"list(markdown = !FALSE)", MarkdownSetting::Undetermined},
      {"list(markdown = 1)", MarkdownSetting::Undetermined},
      {"list(markdown = TRUE, markdown = FALSE)", MarkdownSetting::False},
      {"list(\"markdown\" = TRUE)", MarkdownSetting::True},
      {"list(roclets = \"rd\")", MarkdownSetting::Undetermined},
      {"c(markdown = TRUE)", MarkdownSetting::Undetermined},
      {"x <- 1\nlist(markdown = FALSE) # last\n;\n", MarkdownSetting::False},
      {"list(markdown = TRUE)\nx <- 1\n", MarkdownSetting::Undetermined},
      {"list(markdown = TRUE", MarkdownSetting::Undetermined},
      {"TRUE", MarkdownSetting::Undetermined},
      {"", MarkdownSetting::Undetermined},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(parse_markdown_setting(c.text), c.expected) << c.text;
  }
}

// A True or False from `meta.R` decides alone. An Undetermined one falls back to the field, as in
// the third row, where the unclosed `list(markdown = (` leaves the field's TRUE standing. When
// neither is definite the flag is false.
TEST(MarkdownSettingTest, ADefiniteMetaTextWinsOverTheDescriptionField) {
  // Legend: Roxygen field (none: no field), meta.R text (none: no file), flag.
  const struct {
    std::optional<std::string> roxygen;
    std::optional<std::string> meta;
    bool expected;
  } cases[] = {
      {"list(markdown = TRUE)", std::nullopt, true},
      {"list(markdown = TRUE)", "x <- 1\nlist(markdown = FALSE)\n", false},
      {"list(markdown = TRUE)", "list(markdown = (\n", true},
      {std::nullopt, "list(markdown = TRUE)\n", true},
      {"list(markdown = FALSE)", "list(markdown = TRUE)\n", true},
      {std::nullopt, std::nullopt, false},
      {"list(markdown = T)", std::nullopt, false},
  };
  for (const auto &c : cases) {
    // An absent text prints as `-`, which keeps it apart from an empty one in the failure message.
    EXPECT_EQ(roxygen_markdown_flag(c.roxygen, c.meta), c.expected)
        << c.roxygen.value_or("-") << " / " << c.meta.value_or("-");
  }
}

} // namespace
} // namespace orvex::project
