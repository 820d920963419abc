/*
 * Keeps one table of request methods and looks it up both ways: from the method's text to its
 * enumerator, and from an enumerator to its text or error message. An enumerator's value is its
 * row number, because the enum in params.hpp and the table expand the same list in the same order.
 */
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/params_traits.hpp"

#include <array>

namespace orvex::lsp::protocol {

namespace {

struct MethodEntry {
  std::string_view method;
  std::string_view message;
};

constexpr std::array kMethods{
#define ORVEX_LSP_REQUEST(name, method, message, ...) MethodEntry{method, message},
#include "src/lsp/protocol/request_methods.def"
#undef ORVEX_LSP_REQUEST
};

} // namespace

std::optional<RequestMethod> find_request_method(std::string_view method) {
  for (std::size_t i = 0; i < kMethods.size(); ++i) {
    if (kMethods[i].method == method) {
      return static_cast<RequestMethod>(i);
    }
  }
  return std::nullopt;
}

std::string_view method_name(RequestMethod method) {
  return kMethods[static_cast<std::size_t>(method)].method;
}

std::string_view invalid_params_message(RequestMethod method) {
  return kMethods[static_cast<std::size_t>(method)].message;
}

} // namespace orvex::lsp::protocol
