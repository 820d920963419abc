#include "src/lsp/protocol/sync.hpp"
#include "src/lsp/protocol/sync_traits.hpp"

#include <string_view>

namespace orvex::lsp::protocol {

bool is_description_document(const TextDocumentItem &item) {
  const std::string_view language = item.language_id;
  if (language == "dcf" || language == "debian-control" || language == "r-description") {
    return true;
  }
  const std::string_view path = item.uri.path();
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last == "DESCRIPTION";
}

} // namespace orvex::lsp::protocol
