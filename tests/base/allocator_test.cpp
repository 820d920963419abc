// The process allocator: outside the sanitizer builds, every allocation goes
// through mimalloc, malloc and operator new alike.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#ifdef ORVEX_USE_MIMALLOC
#include <mimalloc.h>
#endif

namespace {

TEST(Allocator, MallocAndNewComeFromMimalloc) {
#ifdef ORVEX_USE_MIMALLOC
  void *block = std::malloc(64);
  auto object = std::make_unique<int[]>(1000);
  EXPECT_TRUE(mi_is_in_heap_region(block));
  EXPECT_TRUE(mi_is_in_heap_region(object.get()));
  std::free(block);
#else
  GTEST_SKIP() << "sanitizer builds keep the system allocator";
#endif
}

} // namespace
