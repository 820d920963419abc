// The answers of rename and willRenameFiles: the workspace edit, null, or
// the text of a refusal (answered -32803).
#pragma once

#include <expected>
#include <string>

#include "src/ide/rename.hpp"
#include "src/incremental/database.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::handlers {

/// The text of a refused rename or prepareRename: "cannot rename: ", the
/// reason, and the place it names ("(file:///p/R/b.R line 3, character
/// 5)"; nothing where the file has no URI).
std::string refusal_message(incremental::IncrementalDb *snapshot, text::PositionEncoding encoding,
                            const Document &document, const ide::RenameRefusal &refusal);

/// The workspace edit of a rename of the document's identifier, or JSON
/// null; a refusal or edits that overlap give the error text.
std::expected<Json, std::string> answer_rename(incremental::IncrementalDb *snapshot,
                                               text::PositionEncoding encoding,
                                               const Document &document, const RenameInput &read);

/// The edits that keep every workspace file's `source()` calls pointing at
/// the renamed files, or JSON null when none changes.
std::expected<Json, std::string> answer_will_rename_files(incremental::IncrementalDb *snapshot,
                                                          text::PositionEncoding encoding,
                                                          const WillRenameFilesInput &read);

} // namespace orvex::lsp::handlers
