// The example code of roxygen blocks, which the documentation rules read:
// the snippet without its comment markers, and the map from its bytes back
// to the file's.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/ast/roxygen.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/linter/rules/roxygen/example_code.hpp"
#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter {
namespace {

TEST(ExampleSnippets, DropMarkersAndMapBackToTheFile) {
  const std::string text =
      "#' T\n#' @examples\n#'   a(1)\n#'b\r\n#'\n#' \\dontrun{c}\n#' @export\nf <- 1\n";
  const cst::ParseResult parsed = parser::core::parse(text, {});
  std::optional<rules::roxygen::ExampleSection> found;
  for (const cst::WalkEvent event : parsed.root().preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    if (const auto section = ast::RoxygenSection::cast(event.element.as_node())) {
      if (auto extracted = rules::roxygen::extract_example_section(*section)) {
        found = std::move(extracted);
      }
    }
  }
  ASSERT_TRUE(found);
  EXPECT_FALSE(found->condition);
  ASSERT_TRUE(found->code);
  const rules::roxygen::ExampleSnippet &code = *found->code;
  EXPECT_EQ(code.text, "\n  a(1)\nb\n\n\\dontrun{c}\n");
  // Every piece of the snippet stands for the same text in the file, except
  // that a newline becomes one line feed.
  for (const rules::roxygen::SnippetSegment &segment : code.segments) {
    const std::string_view piece =
        std::string_view(code.text).substr(segment.snippet_offset, segment.length);
    const std::string_view source =
        std::string_view(text).substr(segment.file_offset, segment.length);
    EXPECT_TRUE(piece == source || (piece == "\n" && (source == "\n" || source == "\r")))
        << piece << " / " << source;
  }
  // `a` maps to its own byte; an offset past the end stays in the last piece.
  const auto a = static_cast<std::uint32_t>(code.text.find("a(1)"));
  const auto file_a = static_cast<std::uint32_t>(text.find("a(1)"));
  EXPECT_EQ(code.map_range(a, a + 4), (cst::TextSpan{file_a, file_a + 4}));
  const auto last = static_cast<std::uint32_t>(text.rfind("}\n") + 1);
  EXPECT_EQ(code.map_range(100, 200), (cst::TextSpan{last + 1, last + 1}));
  EXPECT_EQ(code.map_range(5, 2).length(), 0U);
  EXPECT_EQ(rules::roxygen::ExampleSnippet{}.map_range(3, 4), (cst::TextSpan{0, 0}));

  std::string wrapped = "\\dontrun{a}\\dontrun b \\testonly{c}\\donttest";
  rules::roxygen::blank_rd_wrappers(wrapped);
  EXPECT_EQ(wrapped, "        {a}\\dontrun b          {c}\\donttest");
}

} // namespace
} // namespace orvex::linter
