/*
 * Logs one warning per list element that the tolerant list reader drops; the index counts from
 * zero within the received array.
 */
#include "src/lsp/protocol/workspace.hpp"
#include "src/lsp/protocol/workspace_traits.hpp"

#include "orvex-base/log.hpp"

namespace orvex::lsp::protocol::detail {

void log_skipped_element(std::string_view list, std::size_t index, const DecodeError &error) {
  ORVEX_WARN("orvex::lsp::protocol", "{}: skipping list element {} that does not decode ({})", list,
             index, error.to_string());
}

} // namespace orvex::lsp::protocol::detail
