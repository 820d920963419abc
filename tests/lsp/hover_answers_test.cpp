// The hover answer as the client reads it: Markdown contents and the range
// of the name hovered, and null where there is nothing to show.
#include <gtest/gtest.h>

#include <string>

#include "src/lsp/protocol/markup.hpp"
#include "tests/lsp/document_reads.hpp"

namespace orvex::lsp {
namespace {

TEST(Hovers, MarkdownWithRange) {
  using protocol::Json;
  EXPECT_EQ(protocol::encode(protocol::Hover{{protocol::MarkupKind::Markdown, "`base::c`"},
                                             protocol::Range{{0, 0}, {0, 1}}}),
            Json::parse(R"({"contents": {"kind": "markdown", "value": "`base::c`"},
                            "range": {"start": {"line": 0, "character": 0},
                                      "end": {"line": 0, "character": 1}}})"));
}

TEST_F(DocumentReadsTest, HoverOnNothingToShowIsNull) {
  const struct {
    const char *name;
    std::string text;
    Request params;
  } cases[] = {
      {"past the end", "median(1)\n", hover(40, 3)},
      {"a local name", "median <- function(x) x\nmedian(1)\n", hover(1, 2)},
      {"an error tree", "median(1))) + ]", hover(0, 14)},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(run(&db_, true, open(c.text, true), c.params), Json()) << c.name;
  }
  EXPECT_EQ(run(nullptr, true, open("median(1)\n", true), hover(0, 1)), Json())
      << "no database left";
}

} // namespace
} // namespace orvex::lsp
