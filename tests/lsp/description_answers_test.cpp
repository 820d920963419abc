// The protocol answers of the DESCRIPTION features: ranges and positions in
// the client's units and the JSON each answer is written as.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "src/ide/description_features.hpp"
#include "src/lsp/handlers/description_answers.hpp"
#include "src/text/buffer.hpp"
#include "tests/support/annotations.hpp"
#include "tests/support/description_index.hpp"

namespace orvex::lsp::handlers {
namespace {

using orvex::testing::Annotations;
using transport::Json;

// Keeps the buffer alive for the text view and the line index, which both point into it. Offsets
// found in the text are turned into positions by that index, so the two must come from the same
// buffer.
struct DescriptionText {
  explicit DescriptionText(std::string text) : buffer(*text::TextBuffer::create(std::move(text))) {}
  [[nodiscard]] std::string_view text() const { return buffer.text().view(); }
  [[nodiscard]] const text::LineIndex &lines() const { return buffer.index(); }
  text::TextBuffer buffer;
};

// The pointer refers into the list and lasts only as long as it does. A label that is not found
// gives nullptr, but a null answer throws at the lookup of "items", so this is for answers known
// to be lists.
const Json *item_named(const Json &list, std::string_view label) {
  for (const Json &item : list.at("items")) {
    if (item.at("label") == label) {
      return &item;
    }
  }
  return nullptr;
}

Json position(std::uint32_t line, std::uint32_t character) {
  return Json{{"line", line}, {"character", character}};
}

// The caret marks the cursor and is not part of the code, so columns are counted without it.
TEST(DescriptionAnswers, HoverIsMarkdownOverTheEntryName) {
  const auto index = testing::description_test_index();
  const Annotations at("Depends: R (>= 4.1)\nImports: dp^lyr (>= 1.0), notthere\n");
  const DescriptionText document(at.code());
  const auto hover_at = [&](std::uint32_t offset) {
    return description_hover_json(ide::description_hover(document.text(), offset, *index),
                                  document.lines(), text::PositionEncoding::Utf16);
  };
  // "Imports: " is nine characters long, so the range 9 to 14 covers all of "dplyr" although the
  // cursor is inside it. The version shown is the one from the index, not the 1.0 of the
  // constraint.
  EXPECT_EQ(hover_at(at.point()),
            (Json{{"contents",
                   {{"kind", "markdown"},
                    {"value", "**`dplyr`** 1.1.4\n\nA Grammar of Data Manipulation"}}},
                  {"range", {{"start", position(1, 9)}, {"end", position(1, 14)}}}}));
  // The first 'R' in the text is the entry at offset 9 of the Depends line, which has no hover.
  EXPECT_TRUE(hover_at(static_cast<std::uint32_t>(at.code().find('R'))).is_null());
}

TEST(DescriptionAnswers, CompletionItemsEditTheWholeNameAndCarryTheirData) {
  const auto index = testing::description_test_index();
  // This name is known from the remote lists alone, which separates remote items from those of the
  // index.
  const rindex::RemoteExports remote(rindex::RemoteExports::Lists{{"dplyrx", {}}});
  // The document ends with each call; the returned Json owns its strings, so the list can be used
  // afterwards.
  const auto list_at = [&](const Annotations &at) {
    const DescriptionText document(at.code());
    return description_completion_json(
        ide::description_completion(document.text(), at.point(), *index, &remote), document.lines(),
        text::PositionEncoding::Utf16);
  };
  const Json list = list_at(Annotations("Imports: dpl^yr\n"));
  EXPECT_EQ(list.at("isIncomplete"), false);
  const Json *dplyr = item_named(list, "dplyr");
  ASSERT_NE(dplyr, nullptr);
  EXPECT_EQ(dplyr->at("kind"), 9);
  EXPECT_EQ(dplyr->at("sortText"), "0dplyr");
  EXPECT_EQ(dplyr->at("filterText"), "dplyr");
  // The version starts with a space because clients draw the detail directly after the label.
  EXPECT_EQ(dplyr->at("labelDetails"),
            (Json{{"detail", " 1.1.4"}, {"description", "A Grammar of Data Manipulation"}}));
  // The cursor stands after "dpl" at column 12, yet the edit runs on to 14. Ending it at the
  // cursor would leave the old "yr" behind the inserted name.
  EXPECT_EQ(dplyr->at("textEdit"),
            (Json{{"range", {{"start", position(0, 9)}, {"end", position(0, 14)}}},
                  {"newText", "dplyr"}}));
  EXPECT_EQ(dplyr->at("data"), (Json{{"t", "Package"}, {"name", "dplyr"}}));
  const Json *remote_only = item_named(list, "dplyrx");
  ASSERT_NE(remote_only, nullptr);
  EXPECT_EQ(remote_only->at("labelDetails"), (Json{{"description", "remote"}}));

  // Inside a version constraint there is no package name to complete, and the answer is null
  // rather than an empty list.
  EXPECT_TRUE(list_at(Annotations("Imports: rlang (>= ^1.0)\n")).is_null());
}

TEST(DescriptionAnswers, InlayHintsArePaddedVersionsWithMarkdownTooltips) {
  const auto index = testing::description_test_index();
  const std::string text = "Depends: R (>= 4.1)\nImports: dplyr (>= 1.0), gone\nSuggests: dplyr\n";
  const DescriptionText document(text);
  const Json hints = description_inlay_hints_json(
      ide::description_inlay_hints(document.text(), 0, static_cast<std::uint32_t>(text.size()),
                                   *index),
      document.lines(), text::PositionEncoding::Utf16);
  // R and "gone" get no hint, while dplyr gets one for each field that lists it. The assertion
  // stops the test before the elements are indexed.
  ASSERT_EQ(hints.size(), 2U);
  // The hint follows the constraint, not the name: "dplyr" ends at 14 and "(>= 1.0)" fills 15 to
  // 23. The Suggests entry has no constraint, so its hint sits right after the name, at 10 + 5 =
  // 15.
  EXPECT_EQ(hints[0].at("position"), position(1, 23));
  EXPECT_EQ(hints[0].at("label"), "1.1.4");
  EXPECT_EQ(hints[0].at("paddingLeft"), true);
  EXPECT_EQ(hints[0].at("tooltip"),
            (Json{{"kind", "markdown"},
                  {"value", "**`dplyr`** 1.1.4\n\nA Grammar of Data Manipulation"}}));
  EXPECT_EQ(hints[1].at("position"), position(2, 15));
}

} // namespace
} // namespace orvex::lsp::handlers
