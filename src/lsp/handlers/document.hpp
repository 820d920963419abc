// The open document a request works on, as the main loop saw it when the
// request came in: shared handles on immutable text, safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/text/buffer.hpp"

namespace orvex::lsp::handlers {

enum class DocumentKind : std::uint8_t { R, Description };

/// The outline of one text, computed at most once by whoever needs it
/// first. A document holds its cell through a shared handle and gets a fresh
/// cell whenever its text changes, so a cell never describes two texts and
/// is never cleared while a job reads it.
class DocumentOutline {
public:
  /// The symbols, computing them with `compute` when nobody has yet.
  /// Concurrent callers wait for the one that computes.
  template <typename Compute>
  const std::vector<protocol::DocumentSymbol> &get_or_fill(Compute compute) {
    std::call_once(once_, [&] { symbols_.emplace(compute()); });
    return *symbols_;
  }

private:
  std::once_flag once_;
  std::optional<std::vector<protocol::DocumentSymbol>> symbols_;
};

using SharedOutline = std::shared_ptr<DocumentOutline>;

/// The document a request names.
struct Document {
  /// As the client sent it.
  std::string uri;
  /// The local path of a `file` URI; "untitled.R", or "DESCRIPTION" for a
  /// DESCRIPTION document, for any other URI.
  Path path;
  /// How the document was opened: its kind, not its file name, decides
  /// which formatter and which hover serve it.
  DocumentKind kind = DocumentKind::R;
  std::uint64_t revision = 0;
  /// The text with its line index, shared with the open document.
  text::SharedTextBuffer buffer;
  /// The outline cell of this text.
  SharedOutline outline;
};

} // namespace orvex::lsp::handlers
