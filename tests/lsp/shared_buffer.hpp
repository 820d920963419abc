#pragma once

// A document's text as the server's requests hold it.

#include <string>
#include <utility>

#include "src/text/buffer.hpp"

namespace orvex::lsp {

inline text::SharedTextBuffer buffer_of(std::string text) {
  return text::SharedTextBuffer(*text::TextBuffer::create(std::move(text)));
}

} // namespace orvex::lsp
