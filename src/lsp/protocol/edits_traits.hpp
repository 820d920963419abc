// The codec descriptions of the records of edits.hpp. Only the protocol
// library's own units include this: everyone else reads and writes the
// records through the instances that codec_records.cpp compiles once.
#pragma once

#include "src/lsp/protocol/basic_traits.hpp"
#include "src/lsp/protocol/edits.hpp"

namespace orvex::lsp::protocol {

template <> struct RecordTraits<TextEdit> {
  static constexpr std::array fields{field<&TextEdit::range>("range"),
                                     field<&TextEdit::new_text>("newText")};
};

} // namespace orvex::lsp::protocol
