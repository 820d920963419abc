// Moving the offsets a value holds past an edit that replaced [start, end)
// of its text with `end - start + delta` bytes the value reads nothing of:
// an offset at or after `end` moves by `delta`, one before stays, and one
// strictly inside the range means the value did read there, so no move is
// possible.
#pragma once

#include <cstdint>

#include "orvex-parser/cst/text_span.hpp"

namespace orvex::semantic {

class OffsetMove {
public:
  OffsetMove(std::uint32_t start, std::uint32_t end, std::int64_t delta) noexcept
      : start_(start), end_(end), delta_(delta) {}

  [[nodiscard]] std::uint32_t operator()(std::uint32_t offset) noexcept {
    if (offset >= end_) {
      return static_cast<std::uint32_t>(offset + delta_);
    }
    inside_ = inside_ || offset > start_;
    return offset;
  }
  void move(cst::TextSpan &span) noexcept {
    span = cst::TextSpan{(*this)(span.start), (*this)(span.end)};
  }
  /// Marks the move impossible: the value holds something that may not move.
  void refuse() noexcept { inside_ = true; }
  /// Whether some offset lay strictly inside the replaced range.
  [[nodiscard]] bool failed() const noexcept { return inside_; }

private:
  std::uint32_t start_;
  std::uint32_t end_;
  std::int64_t delta_;
  bool inside_ = false;
};

} // namespace orvex::semantic
