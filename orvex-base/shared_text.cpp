#include "orvex-base/shared_text.hpp"

#include <cstring>
#include <new>

namespace orvex {

SharedText::SharedText(std::string_view text) {
  if (text.empty()) {
    return;
  }
  // One allocation holds the header, the bytes and a terminating NUL.
  void *memory = ::operator new(sizeof(Block) + text.size() + 1);
  block_ = new (memory) Block{{1}, text.size()};
  std::memcpy(block_->bytes(), text.data(), text.size());
  block_->bytes()[text.size()] = '\0';
}

void SharedText::release() noexcept {
  if (block_ == nullptr) {
    return;
  }
  // acq_rel: the thread that frees the block must see every other thread's
  // reads of it finished.
  if (block_->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block_->~Block();
    ::operator delete(block_);
  }
  block_ = nullptr;
}

} // namespace orvex
