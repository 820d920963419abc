// The replaceable forms of operator new and delete, on mimalloc, compiled
// into every executable that links the allocator (see `orvex_use_allocator`).
//
// mimalloc's own operator new aborts the process when an allocation fails,
// since the C library cannot see the program's new-handler. These follow the
// language's rule instead: on failure call the new-handler if there is one,
// else throw `std::bad_alloc` (the nothrow forms return null). A run can then
// fail the one file whose work ran out of memory and carry on with the rest.
#include <cstddef>
#include <new>

#include <mimalloc.h>

namespace {

void *allocate(std::size_t size, std::size_t alignment) {
  for (;;) {
    void *block = alignment == 0 ? mi_malloc(size) : mi_malloc_aligned(size, alignment);
    if (block != nullptr) {
      return block;
    }
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) {
      throw std::bad_alloc();
    }
    handler();
  }
}

void *allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
  try {
    return allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

std::size_t alignment_of(std::align_val_t alignment) noexcept {
  return static_cast<std::size_t>(alignment);
}

} // namespace

void *operator new(std::size_t size) { return allocate(size, 0); }
void *operator new[](std::size_t size) { return allocate(size, 0); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
  return allocate_or_null(size, 0);
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
  return allocate_or_null(size, 0);
}
void *operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, alignment_of(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, alignment_of(alignment));
}
void *operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t &) noexcept {
  return allocate_or_null(size, alignment_of(alignment));
}
void *operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t &) noexcept {
  return allocate_or_null(size, alignment_of(alignment));
}

void operator delete(void *block) noexcept { mi_free(block); }
void operator delete[](void *block) noexcept { mi_free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { mi_free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { mi_free(block); }
void operator delete(void *block, std::size_t) noexcept { mi_free(block); }
void operator delete[](void *block, std::size_t) noexcept { mi_free(block); }
void operator delete(void *block, std::align_val_t) noexcept { mi_free(block); }
void operator delete[](void *block, std::align_val_t) noexcept { mi_free(block); }
void operator delete(void *block, std::size_t, std::align_val_t) noexcept { mi_free(block); }
void operator delete[](void *block, std::size_t, std::align_val_t) noexcept { mi_free(block); }
void operator delete(void *block, std::align_val_t, const std::nothrow_t &) noexcept {
  mi_free(block);
}
void operator delete[](void *block, std::align_val_t, const std::nothrow_t &) noexcept {
  mi_free(block);
}
