// Lint findings as the protocol's diagnostics.
#pragma once

#include "src/linter/diagnostic.hpp"
#include "src/lsp/protocol/diagnostics.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::features {

/// `finding` placed in the text that `index` describes, with positions in
/// `encoding` and lines counted as the protocol counts them (a lone CR ends
/// one). A span past the end of the text is placed at its end. The message
/// is the finding's body alone: the rule id goes in `code`, and the
/// suggestion is left out. `source` is "orvex".
protocol::Diagnostic to_protocol_diagnostic(const linter::LintDiagnostic &finding,
                                            const text::LineIndex &index,
                                            text::PositionEncoding encoding);

} // namespace orvex::lsp::features
