/*
 * Builds the JSON for hover, completion and inlay hints in DESCRIPTION documents. Each function
 * takes a finished result with byte offsets and converts them with the line index, which must
 * belong to the text the result was computed from. Absent hover and completion results become
 * null, while hints always give an array, empty when there are none.
 */
#include "src/lsp/handlers/description_answers.hpp"

#include <string>
#include <utility>

#include "src/lsp/features/completion_items.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/protocol/positions.hpp"

namespace orvex::lsp::handlers {

using transport::Json;

Json description_hover_json(const std::optional<ide::HoverHelp> &hover,
                            const text::LineIndex &lines, text::PositionEncoding encoding,
                            protocol::MarkupKind format) {
  if (!hover) {
    return Json();
  }
  return protocol::encode(
      protocol::Hover{protocol::markup_in(format, hover->markdown),
                      protocol::range_of(lines, hover->range.start, hover->range.end, encoding)});
}

Json description_completion_json(const std::optional<ide::DescriptionCompletion> &list,
                                 const text::LineIndex &lines, text::PositionEncoding encoding) {
  if (!list) {
    return Json();
  }
  // Encoded once and copied into each item, since all of them replace the same span.
  const Json range =
      protocol::encode(protocol::range_of(lines, list->replace.start, list->replace.end, encoding));
  Json items = Json::array();
  // get_ref reaches the underlying vector to reserve space; it works only because items was just
  // created as an array, and throws for another JSON type.
  items.get_ref<Json::array_t &>().reserve(list->items.size());
  for (const ide::DescriptionCompletionItem &entry : list->items) {
    Json details = Json::object();
    if (entry.detail) {
      details["detail"] = *entry.detail;
    }
    details["description"] = entry.description;
    Json item = Json::object();
    item["label"] = entry.label;
    item["labelDetails"] = std::move(details);
    // The enumerator's number is sent unchanged, so its values must agree with the protocol's
    // completion kinds.
    item["kind"] = static_cast<std::uint32_t>(entry.kind);
    item["sortText"] = entry.sort_text;
    // Filtering and the inserted text both use the label, so what the user types is matched
    // against exactly what will be written.
    item["filterText"] = entry.label;
    item["textEdit"] = Json{{"range", range}, {"newText", entry.label}};
    item["data"] = features::completion_data_json(entry.data);
    items.push_back(std::move(item));
  }
  return Json{{"isIncomplete", list->is_incomplete}, {"items", std::move(items)}};
}

Json description_inlay_hints_json(const std::vector<ide::DescriptionInlayHint> &hints,
                                  const text::LineIndex &lines, text::PositionEncoding encoding) {
  std::vector<protocol::InlayHint> written;
  written.reserve(hints.size());
  for (const ide::DescriptionInlayHint &hint : hints) {
    // The tooltip is sent as Markdown whatever the client prefers, unlike the hover, whose format
    // the caller chooses.
    written.push_back(protocol::InlayHint{
        protocol::position_at(lines, hint.offset, encoding), hint.label,
        protocol::MarkupContent{protocol::MarkupKind::Markdown, hint.tooltip_markdown}, true});
  }
  return protocol::encode(written);
}

} // namespace orvex::lsp::handlers
