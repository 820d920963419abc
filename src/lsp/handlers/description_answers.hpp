// The protocol answers of the DESCRIPTION features: their byte offsets
// become positions in the client's units and their results JSON.
#pragma once

#include <optional>
#include <vector>

#include "src/ide/description_features.hpp"
#include "src/ide/help.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/lsp/transport/message.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::handlers {

/// The Hover of a package entry in `format`, or null for none.
transport::Json
description_hover_json(const std::optional<ide::HoverHelp> &hover, const text::LineIndex &lines,
                       text::PositionEncoding encoding,
                       protocol::MarkupKind format = protocol::MarkupKind::Markdown);

/// The completion list, or null where no package name belongs. Every item
/// edits the answer's replaced span into its label.
transport::Json description_completion_json(const std::optional<ide::DescriptionCompletion> &list,
                                            const text::LineIndex &lines,
                                            text::PositionEncoding encoding);

/// The array of inlay hints, each padded on its left.
transport::Json description_inlay_hints_json(const std::vector<ide::DescriptionInlayHint> &hints,
                                             const text::LineIndex &lines,
                                             text::PositionEncoding encoding);

} // namespace orvex::lsp::handlers
