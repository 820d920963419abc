#include "orvex-base/shared_text.hpp"

#include <cstring>
#include <new>

namespace orvex {

SharedText SharedText::adopt(std::string &&text) {
  SharedText shared;
  if (text.empty()) {
    return shared;
  }
  const std::size_t size = text.size();
  auto *block = new Adopted{{{1}, true, size}, std::move(text)};
  shared.block_ = block;
  return shared;
}

SharedText::SharedText(std::string_view text) {
  if (text.empty()) {
    return;
  }
  // One allocation holds the header, the bytes and a terminating NUL.
  void *memory = ::operator new(sizeof(Block) + text.size() + 1);
  block_ = new (memory) Block{{1}, false, text.size()};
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
    if (block_->adopted) {
      delete static_cast<Adopted *>(block_);
    } else {
      block_->~Block();
      ::operator delete(block_);
    }
  }
  block_ = nullptr;
}

} // namespace orvex
