/*
 * Translates between the editor's positions and the byte offsets the code actions work in. A
 * request's range goes in through action_place; the resulting actions come back through
 * write_code_actions, which calls protocol_action for each. Offsets and positions must be read
 * against the same line index and encoding, or edits land in the wrong place.
 */
#include "src/lsp/handlers/action_answers.hpp"

#include <string>
#include <utility>

#include "src/lsp/features/diagnostics.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/diagnostics.hpp"
#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/positions.hpp"

namespace orvex::lsp::handlers {

ide::ActionPlace action_place(const text::LineIndex &lines, const protocol::Range &range,
                              text::PositionEncoding encoding) {
  const std::uint32_t cursor = protocol::offset_at(lines, range.start, encoding);
  // The round trip shows whether the client's start was a real place. If the line "ab" begins at
  // byte 0 and character 9 falls back to byte 2, byte 2 reads back as character 2, so start
  // becomes 3 while cursor stays 2.
  const bool named = protocol::position_at(lines, cursor, encoding) == range.start;
  return ide::ActionPlace{named ? cursor : cursor + 1,
                          protocol::offset_at(lines, range.end, encoding), cursor};
}

protocol::CodeAction protocol_action(const ide::CodeAction &action, const text::LineIndex &lines,
                                     std::string_view uri, text::PositionEncoding encoding) {
  protocol::CodeAction out;
  out.title = action.title;
  out.kind = action.kind == ide::ActionKind::QuickFix ? "quickfix" : "refactor";
  // Only an action tied to a finding carries diagnostics; otherwise the member stays unset.
  if (action.fixes) {
    out.diagnostics = std::vector<protocol::Json>{
        protocol::encode(features::to_protocol_diagnostic(*action.fixes, lines, encoding))};
  }
  protocol::WorkspaceEdit edit;
  edit.changes[std::string(uri)].push_back(
      protocol::TextEdit{protocol::range_of(lines, action.edit.start, action.edit.end, encoding),
                         action.edit.new_text});
  out.edit = std::move(edit);
  return out;
}

nlohmann::json write_code_actions(const std::vector<ide::CodeAction> &actions,
                                  const text::LineIndex &lines, std::string_view uri,
                                  text::PositionEncoding encoding) {
  nlohmann::json out = nlohmann::json::array();
  for (const ide::CodeAction &action : actions) {
    out.push_back(protocol::serialize_code_action(protocol_action(action, lines, uri, encoding)));
  }
  return out;
}

} // namespace orvex::lsp::handlers
