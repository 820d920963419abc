// The code actions as the protocol has them: the client's range placed in
// the text's bytes, and each action written with positions in the client's
// encoding and its one edit of the requesting document.
#pragma once

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/ide/code_actions.hpp"
#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::handlers {

/// The bytes of `range` in the text `lines` describes. A start that names
/// no byte (past its line's end, or inside a character) begins after the
/// byte it falls back to, so that a finding touches the place in bytes
/// exactly when its positions touch `range`; the documentation action
/// looks at that byte all the same.
ide::ActionPlace action_place(const text::LineIndex &lines, const protocol::Range &range,
                              text::PositionEncoding encoding);

/// `action` as the protocol's: its edit of the document `uri` and the
/// finding it fixes, placed in the text `lines` describes.
protocol::CodeAction protocol_action(const ide::CodeAction &action, const text::LineIndex &lines,
                                     std::string_view uri, text::PositionEncoding encoding);

/// The answer of a code action request: `actions` written in order.
nlohmann::json write_code_actions(const std::vector<ide::CodeAction> &actions,
                                  const text::LineIndex &lines, std::string_view uri,
                                  text::PositionEncoding encoding);

} // namespace orvex::lsp::handlers
