#include "orvex-base/discard_pages.hpp"

#include <cstdint>

#include <sys/mman.h>
#include <unistd.h>

namespace orvex {

std::size_t discard_pages(void *begin, std::size_t bytes) noexcept {
  static const long page_size = ::sysconf(_SC_PAGESIZE);
  if (page_size <= 0) {
    return 0;
  }
  const auto page = static_cast<std::uintptr_t>(page_size);
  const auto start = reinterpret_cast<std::uintptr_t>(begin);
  const std::uintptr_t first = (start + page - 1) / page * page;
  const std::uintptr_t last = (start + bytes) / page * page;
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

} // namespace orvex
