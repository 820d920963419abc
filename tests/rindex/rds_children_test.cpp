// Objects of the code-database reader walked by the help view's raw cursor:
// each element of a list in order, as a reference to the element itself.
#include <span>

#include <gtest/gtest.h>

#include "quillon/view/rd_children.hpp"
#include "src/rindex/rds.hpp"

namespace orvex::rindex {
namespace {

TEST(RawChildrenTest, ARawCursorYieldsEachObjectOfAList) {
  const RObject list = RObject::list(
      {RObject::str({"a"}), RObject::marker(RObjectKind::Null), RObject::integer({1, 2})});
  const RObjects &elements = *list.elements();
  quillon::RdChildren cursor =
      quillon::RdChildren::raw(quillon::RawObjects(std::span<const RObject>(elements)));
  for (const RObject &element : elements) {
    const auto item = quillon::rd_children_next(cursor);
    ASSERT_TRUE(item);
    const auto *raw = item->as<quillon::RdRawValueItem>();
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(raw->object, &element);
    EXPECT_EQ(item->macro_source(), nullptr);
  }
  EXPECT_FALSE(quillon::rd_children_next(cursor));

  quillon::RdChildren empty = quillon::RdChildren::raw(quillon::RawObjects());
  EXPECT_FALSE(quillon::rd_children_next(empty));
}

} // namespace
} // namespace orvex::rindex
