// The JSON of completion answers: the items of a list, and the data each
// item carries so that resolving it finds its help again.
#pragma once

#include <optional>

#include "src/ide/completion.hpp"
#include "src/lsp/protocol/basic.hpp"
#include "src/lsp/protocol/json_text.hpp"
#include "src/lsp/transport/message.hpp"

namespace orvex::lsp::features {

/// The tag under "t" and the variant's fields beside it.
transport::Json completion_data_json(const ide::CompletionData &data);

/// Reads a copy of an item's data: an object with the tag under "t" (a key
/// given twice keeps its last value) and the variant's string fields, other
/// keys ignored; or an array of the tag and the fields in order. Anything
/// else is none.
std::optional<ide::CompletionData> read_completion_data(const transport::Json &value);

/// One item of a list; `replace` is the identifier's range in the client's
/// units, which the item's text edit replaces with its label.
transport::Json completion_item_json(const ide::CompletionEntry &entry,
                                     const protocol::Range &replace);

/// The whole answer `{"isIncomplete":…,"items":[…]}` written straight into
/// text, each item as `completion_item_json` gives it: an answer of the
/// general context holds thousands of items, asked for on every keystroke.
protocol::WrittenJson write_completion_list(const ide::CompletionAnswer &answer,
                                            const protocol::Range &replace);

} // namespace orvex::lsp::features
