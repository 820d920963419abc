// The hover answer as the client reads it: Markdown contents and the range
// of the name hovered.
#include <gtest/gtest.h>

#include "src/lsp/protocol/markup.hpp"

namespace orvex::lsp::protocol {
namespace {

TEST(Hovers, MarkdownWithRange) {
  EXPECT_EQ(encode(Hover{{MarkupKind::Markdown, "`base::c`"}, Range{{0, 0}, {0, 1}}}),
            Json::parse(R"({"contents": {"kind": "markdown", "value": "`base::c`"},
                            "range": {"start": {"line": 0, "character": 0},
                                      "end": {"line": 0, "character": 1}}})"));
}

} // namespace
} // namespace orvex::lsp::protocol
