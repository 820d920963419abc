// A document highlight as the protocol sends it: its kind as a number (a write is 3).
#include <gtest/gtest.h>

#include "src/lsp/protocol/navigation.hpp"
#include "tests/support/protocol_range.hpp"

namespace orvex::lsp::protocol {
namespace {

using orvex::testing::range;

TEST(DocumentHighlights, TheKindIsWrittenAsItsNumber) {
  EXPECT_EQ(encode(DocumentHighlight{range(0, 0, 0, 1), DocumentHighlightKind::Write})["kind"], 3);
}

} // namespace
} // namespace orvex::lsp::protocol
