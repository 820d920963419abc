// Giving memory that is still allocated but will not be read again back to
// the operating system, page by page; and faulting in memory that is about
// to be written, many pages at a time.
#pragma once

#include <cstddef>

namespace orvex {

/// Hands the whole pages that lie inside [begin, begin + bytes) back to the
/// operating system; the partial pages at either end are kept. The memory
/// stays allocated and may be written again, but what it held is gone: a
/// discarded page reads as zeros. Returns the bytes discarded (0 where the
/// system has no such call, or when the range holds no whole page).
std::size_t discard_pages(void *begin, std::size_t bytes) noexcept;

/// Makes the pages from the one that holds `begin` up to the one that holds
/// `begin + bytes` (that one left out: it may run past the caller's memory)
/// resident and writable in one call (`MADV_POPULATE_WRITE`, Linux 5.14 and
/// later), so that writing them later takes no page fault each; their
/// contents do not change. Calls over ranges that follow each other so
/// leave no page between them. Returns the bytes populated: 0 where the
/// system has no such call (then it is not tried again), or when the range
/// does not reach the next page.
std::size_t populate_pages(void *begin, std::size_t bytes) noexcept;

/// How far an array's storage has been faulted in ahead of its writes.
struct PopulatedMark {
  const void *data = nullptr;
  std::size_t bytes = 0;
};

/// Keeps the storage of an array that is written from front to back (`data`,
/// `capacity_bytes` allocated, `used_bytes` written) faulted in a stretch
/// ahead of the writes: once less than half a stretch (128 KiB) is left
/// beyond `used_bytes`, the next one is populated in one call. Arrays below
/// 1 MiB are left to fault in page by page. `mark` remembers how far it got
/// and starts over when the array has moved.
void populate_ahead_of_writes(void *data, std::size_t capacity_bytes, std::size_t used_bytes,
                              PopulatedMark &mark) noexcept;

/// Gives back what `populate_ahead_of_writes` faulted in beyond the
/// `used_bytes` written at the array's end, once the array is complete; the
/// page that holds its last bytes stays.
void discard_ahead_of_writes(void *data, std::size_t used_bytes, PopulatedMark &mark) noexcept;

} // namespace orvex
