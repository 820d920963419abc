#include "orvex-base/discard_pages.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace orvex {

namespace {

struct PageRange {
  std::uintptr_t first = 0;
  std::uintptr_t last = 0;
};

// The pages between `begin` and `begin + bytes`, both ends rounded down to
// a page bound; with `whole`, the start is rounded up instead, so that only
// the whole pages inside the range are left. Empty when there is none.
PageRange pages_of(void *begin, std::size_t bytes, bool whole) noexcept {
  static const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) {
    return {};
  }
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + (whole ? page - 1 : 0)) / page * page;
  const std::uintptr_t last = (start + bytes) / page * page;
  return last <= first ? PageRange{} : PageRange{first, last};
}

} // namespace

std::size_t discard_pages(void *begin, std::size_t bytes) noexcept {
  const auto [first, last] = pages_of(begin, bytes, true);
  if (last <= first) {
    return 0;
  }
  // Private anonymous memory read after MADV_DONTNEED is zero-filled; the
  // pages cost no resident memory until then.
  if (::madvise(reinterpret_cast<void *>(first), last - first, MADV_DONTNEED) != 0) {
    return 0;
  }
  return last - first;
}

std::size_t populate_pages(void *begin, std::size_t bytes) noexcept {
#ifdef MADV_POPULATE_WRITE
  // Older kernels answer EINVAL to the unknown advice: one refusal is enough
  // to know, and the pages are then faulted in one by one as they are
  // written.
  static std::atomic<bool> refused{false};
  const auto [first, last] = pages_of(begin, bytes, false);
  if (last <= first || refused.load(std::memory_order_relaxed)) {
    return 0;
  }
  if (::madvise(reinterpret_cast<void *>(first), last - first, MADV_POPULATE_WRITE) != 0) {
    if (errno == EINVAL) {
      refused.store(true, std::memory_order_relaxed);
    }
    return 0;
  }
  return last - first;
#else
  (void)begin;
  (void)bytes;
  return 0;
#endif
}

void populate_ahead_of_writes(void *data, std::size_t capacity_bytes, std::size_t used_bytes,
                              PopulatedMark &mark) noexcept {
  constexpr std::size_t kPopulateFrom = std::size_t{1} << 20;
  constexpr std::size_t kStretch = std::size_t{128} << 10;
  if (capacity_bytes < kPopulateFrom) {
    return;
  }
  if (mark.data != data) {
    // New storage: what has been written is resident, the rest is not.
    mark = {data, used_bytes};
  }
  if (mark.bytes >= used_bytes + kStretch / 2) {
    return;
  }
  const std::size_t target = std::min(capacity_bytes, used_bytes + kStretch);
  if (target > mark.bytes) {
    populate_pages(static_cast<unsigned char *>(data) + mark.bytes, target - mark.bytes);
    mark.bytes = target;
  }
}

void discard_ahead_of_writes(void *data, std::size_t used_bytes, PopulatedMark &mark) noexcept {
  if (mark.data != data || mark.bytes <= used_bytes) {
    return;
  }
  discard_pages(static_cast<unsigned char *>(data) + used_bytes, mark.bytes - used_bytes);
  mark.bytes = used_bytes;
}

} // namespace orvex
