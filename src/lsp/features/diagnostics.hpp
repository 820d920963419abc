// Lint findings as the protocol's diagnostics.
#pragma once

#include <span>
#include <string>
#include <vector>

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

/// Every finding converted as `to_protocol_diagnostic` does, in order. The
/// positions are found walking forward from the previous finding's while
/// the findings stay on one line, so 100,000 findings on one line with
/// non-ASCII text before them cost one pass over its characters, not one
/// pass each.
std::vector<protocol::Diagnostic>
to_protocol_diagnostics(std::span<const linter::LintDiagnostic> findings,
                        const text::LineIndex &index, text::PositionEncoding encoding);

/// Appends `diagnostics` as a compact JSON array, the very text the codec's
/// writer makes of the list (keys in byte order, no white space, invalid
/// UTF-8 as U+FFFD), so that a result id hashed over it is the id of what
/// the client receives. The empty list is "[]".
void append_diagnostics(std::string &out, std::span<const protocol::Diagnostic> diagnostics);

} // namespace orvex::lsp::features
