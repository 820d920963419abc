// An inlay hint as the protocol sends it: the label padded on its left, at its
// position, with a Markdown tooltip.
#include <gtest/gtest.h>

#include "src/lsp/protocol/navigation.hpp"

namespace orvex::lsp::protocol {
namespace {

TEST(InlayHints, PaddedLabelWithAMarkdownTooltip) {
  EXPECT_EQ(encode(InlayHint{{4, 9}, "1.2.0", {MarkupKind::Markdown, "**`cli`** 1.2.0"}}),
            Json::parse(R"({"label": "1.2.0", "paddingLeft": true,
              "position": {"line": 4, "character": 9},
              "tooltip": {"kind": "markdown", "value": "**`cli`** 1.2.0"}})"));
}

} // namespace
} // namespace orvex::lsp::protocol
