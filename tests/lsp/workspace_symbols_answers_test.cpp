// A workspace symbol as the protocol sends it: its kind as a number (a
// function is 12).
#include <gtest/gtest.h>

#include "src/lsp/protocol/navigation.hpp"
#include "tests/support/protocol_range.hpp"

namespace orvex::lsp::protocol {
namespace {

using orvex::testing::range;

TEST(WorkspaceSymbols, TheKindIsWrittenAsItsNumber) {
  EXPECT_EQ(
      encode(WorkspaceSymbol{"f", SymbolKind::Function,
                             Location{*Uri::parse("file:///a.R"), range(1, 0, 1, 1)}})["kind"],
      12);
}

} // namespace
} // namespace orvex::lsp::protocol
