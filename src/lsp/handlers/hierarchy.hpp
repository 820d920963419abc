// The executor's call and type hierarchy answers, as the protocol's JSON.
// Items name their documents by file URI; an item the client sends back
// whose URI is not a `file` URI, or names no registered workspace file,
// answers null, and nothing is read from disk for it. A cancellation of the
// snapshot leaves these as `incremental::Cancelled`, for the executor to
// answer "content modified".
#pragma once

#include <cstdint>

#include "src/ide/type_hierarchy.hpp"
#include "src/incremental/database.hpp"
#include "src/lsp/handlers/handlers.hpp"
#include "src/lsp/protocol/hierarchy.hpp"
#include "src/lsp/transport/message.hpp"
#include "src/text/line_index.hpp"

namespace orvex::lsp::handlers {

/// The items of the function at `offset` of the document: an array, or
/// null.
transport::Json prepare_call_hierarchy_json(incremental::IncrementalDb &snapshot,
                                            text::PositionEncoding encoding,
                                            const Document &document, std::uint32_t offset);

/// `[{"from", "fromRanges"}]` for the item's callers, or null.
transport::Json incoming_calls_json(incremental::IncrementalDb &snapshot,
                                    text::PositionEncoding encoding,
                                    const protocol::CallHierarchyItem &item);

/// `[{"to", "fromRanges"}]` for what the item calls, or null.
transport::Json outgoing_calls_json(incremental::IncrementalDb &snapshot,
                                    text::PositionEncoding encoding,
                                    const protocol::CallHierarchyItem &item);

/// The items of the class at `offset` of the document: an array, or null.
transport::Json prepare_type_hierarchy_json(incremental::IncrementalDb &snapshot,
                                            text::PositionEncoding encoding,
                                            const Document &document, std::uint32_t offset);

/// The items of the direct parents or children of the item's class (found
/// by its name alone): an array, possibly empty; null for an item that
/// names no registered file.
transport::Json type_relatives_json(incremental::IncrementalDb &snapshot,
                                    text::PositionEncoding encoding,
                                    const protocol::TypeHierarchyItem &item,
                                    ide::ClassRelation relation);

} // namespace orvex::lsp::handlers
