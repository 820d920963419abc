// The process allocator: outside the sanitizer builds, every allocation goes
// through mimalloc, malloc and operator new alike. And memory handed back
// while it stays allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "orvex-base/discard_pages.hpp"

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

// Whole pages inside the range read as zeros afterwards and can be written
// again; the partial pages at its ends, and everything outside it, keep
// their bytes.
TEST(Allocator, DiscardedPagesReadAsZerosAndTheEdgesAreKept) {
  std::vector<unsigned char> block(std::size_t{4} << 20, 0xAB);
  const std::size_t from = 1000;
  const std::size_t to = block.size() - 3000;
  const std::size_t discarded = orvex::discard_pages(block.data() + from, to - from);
  ASSERT_GT(discarded, std::size_t{1} << 20);
  const auto zero = static_cast<std::size_t>(
      std::find(block.begin() + static_cast<std::ptrdiff_t>(from), block.end(), 0) - block.begin());
  ASSERT_LT(zero, block.size());
  EXPECT_GE(zero, from);
  EXPECT_TRUE(std::all_of(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(zero),
                          [](unsigned char b) { return b == 0xAB; }));
  const auto kept = block.begin() + static_cast<std::ptrdiff_t>(zero + discarded);
  EXPECT_TRUE(std::all_of(block.begin() + static_cast<std::ptrdiff_t>(zero), kept,
                          [](unsigned char b) { return b == 0; }));
  EXPECT_TRUE(std::all_of(kept, block.end(), [](unsigned char b) { return b == 0xAB; }));
  EXPECT_LE(zero + discarded, to);
  block[zero] = 7;
  EXPECT_EQ(block[zero], 7);
  // A range without a whole page in it discards nothing.
  EXPECT_EQ(orvex::discard_pages(block.data() + zero + 1, 100), 0U);
  EXPECT_EQ(block[zero], 7);
}

// Populating keeps every byte as it was, written or not, and the memory can
// be written afterwards; the call is only a hint, so 0 (a kernel without
// it) is a valid answer, and anything else covers whole pages of the range.
TEST(Allocator, PopulatedPagesKeepTheirBytes) {
  std::vector<unsigned char> block(std::size_t{4} << 20);
  block.reserve(std::size_t{8} << 20); // the reserve beyond the size was never written
  std::fill(block.begin(), block.begin() + 5000, 0x5C);
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t populated = orvex::populate_pages(block.data() + 100, block.capacity() - 200);
  if (populated != 0) {
    EXPECT_GT(populated, std::size_t{7} << 20);
    // From the page that holds the start, without the one that holds the end.
    EXPECT_LE(populated, block.capacity() - 200 + page - 1);
    EXPECT_EQ(populated % page, 0U);
  }
  EXPECT_TRUE(
      std::all_of(block.begin(), block.begin() + 5000, [](unsigned char b) { return b == 0x5C; }));
  EXPECT_TRUE(
      std::all_of(block.begin() + 5000, block.end(), [](unsigned char b) { return b == 0; }));
  block.resize(block.capacity(), 0x11);
  EXPECT_EQ(block.back(), 0x11);
  EXPECT_EQ(block[4999], 0x5C);
  // A range within one page reaches no next page.
  const std::size_t to_next_page = page - reinterpret_cast<std::uintptr_t>(block.data()) % page;
  EXPECT_EQ(orvex::populate_pages(block.data() + to_next_page + 1, 100), 0U);
}

// Memory populated stretch by stretch, the stretches not on page bounds:
// no page is left between two of them to fault in on its own.
TEST(Allocator, PopulatingStretchesThatFollowEachOtherLeavesNoPageOut) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = 16;
  void *mapped =
      ::mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  auto *base = static_cast<unsigned char *>(mapped);
  std::size_t at = 100;
  std::size_t populated = 0;
  for (int stretch = 0; stretch < 3; ++stretch) {
    const std::size_t length = 3 * page + 50;
    populated += orvex::populate_pages(base + at, length);
    at += length;
  }
  if (populated != 0) { // the system populates
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(::mincore(mapped, pages * page, resident.data()), 0);
    // Up to the page the last stretch ends inside, which is left out.
    const std::size_t covered = at / page;
    for (std::size_t i = 0; i < pages; ++i) {
      EXPECT_EQ((resident[i] & 1) != 0, i < covered) << "page " << i;
    }
  }
  ::munmap(mapped, pages * page);
}

} // namespace
