#include "src/lsp/protocol/markup.hpp"
#include "src/lsp/protocol/markup_traits.hpp"

namespace orvex::lsp::protocol {

namespace {

std::optional<MarkupKind> markup_kind_named(std::string_view name) {
  if (name == "plaintext") {
    return MarkupKind::PlainText;
  }
  if (name == "markdown") {
    return MarkupKind::Markdown;
  }
  return std::nullopt;
}

} // namespace

Status Codec<MarkupKind>::read(Json &value, MarkupKind &out) {
  std::optional<MarkupKind> kind;
  if (value.is_string()) {
    kind = markup_kind_named(value.get_ref<const std::string &>());
  } else if (value.is_object() && value.size() == 1 && value.begin().value().is_null()) {
    kind = markup_kind_named(value.begin().key());
  } else {
    return decode_failure(DecodeFailure::WrongType);
  }
  if (!kind) {
    return decode_failure(DecodeFailure::UnknownValue);
  }
  out = *kind;
  return {};
}

Json Codec<MarkupKind>::write(MarkupKind kind) {
  switch (kind) {
  case MarkupKind::PlainText:
    return "plaintext";
  case MarkupKind::Markdown:
    return "markdown";
  }
  return "plaintext";
}

Json serialize_code_action(const CodeAction &action) {
  Json out = Json::object();
  out["title"] = action.title;
  if (action.kind) {
    out["kind"] = *action.kind;
  }
  if (action.diagnostics) {
    out["diagnostics"] = Json(*action.diagnostics);
  }
  if (action.edit) {
    out["edit"] = serialize_workspace_edit(action.edit);
  }
  return out;
}

} // namespace orvex::lsp::protocol
