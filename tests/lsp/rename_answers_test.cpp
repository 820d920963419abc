// The answer to a prepareRename as the protocol sends it: the range with the
// name as its placeholder, or null where nothing can be renamed.
#include <gtest/gtest.h>

#include "src/lsp/protocol/navigation.hpp"
#include "tests/support/protocol_range.hpp"

namespace orvex::lsp::protocol {
namespace {

using orvex::testing::range;

TEST(PrepareRename, ThePlaceholderOrNull) {
  EXPECT_EQ(serialize_prepare_rename(PrepareRenameResult{range(0, 0, 0, 3), "foo"})["placeholder"],
            "foo");
  EXPECT_EQ(serialize_prepare_rename(std::nullopt), Json(nullptr));
}

} // namespace
} // namespace orvex::lsp::protocol
