/*
 * Maps a notification's method text to its enum value and decides whether a document is a package
 * DESCRIPTION file.
 */
#include "src/lsp/protocol/sync.hpp"
#include "src/lsp/protocol/sync_traits.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvex::lsp::protocol {

namespace {

// Expands the same list as NotificationMethod, in the same order, so the index of a match is the
// enumerator's value.
constexpr std::array kNotificationMethods{
#define ORVEX_LSP_NOTIFICATION(name, method, handler) std::string_view(method),
#include "src/lsp/protocol/notification_methods.def"
#undef ORVEX_LSP_NOTIFICATION
};

} // namespace

std::optional<NotificationMethod> find_notification_method(std::string_view method) {
  const auto *found = std::ranges::find(kNotificationMethods, method);
  if (found == kNotificationMethods.end()) {
    return std::nullopt;
  }
  return static_cast<NotificationMethod>(found - kNotificationMethods.begin());
}

bool is_description_document(const TextDocumentItem &item) {
  const std::string_view language = item.language_id;
  if (language == "dcf" || language == "debian-control" || language == "r-description") {
    return true;
  }
  // The path is still percent-encoded and leaves out query and fragment: "pkg/DESCRIPTION?x"
  // matches, "pkg/DESCRIPTIO%4E" does not.
  const std::string_view path = item.uri.path();
  const std::size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return last == "DESCRIPTION";
}

} // namespace orvex::lsp::protocol
