/*
 * Converts markup kinds to and from JSON, builds code action objects, and settles the text format
 * a client gets. `read_markup_formats` looks up one capability list per feature through
 * `preferred_format`, and `markup_in` turns Markdown text into content of a given kind. The
 * functions share no state.
 */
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

// Takes the name from the string itself or from the object's only key, then looks it up the same
// way. So `{"other": null}` is `UnknownValue`, while `{"markdown": 1}` is `WrongType`. `out` is
// left untouched on failure.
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
  // Reached only by a value outside the enumeration; it gives the function a result on every path.
  return "plaintext";
}

Json serialize_code_action(const CodeAction &action) {
  Json out = Json::object();
  out["title"] = action.title;
  // An unset member leaves its key out altogether instead of writing null.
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

namespace {

// The first of the formats listed at `path` that the server writes.
MarkupKind preferred_format(const Json &params, std::initializer_list<const char *> path) {
  // Walks down by pointer, so no part of the params is copied. A missing key or a value that is
  // not an object ends the walk with the default.
  const Json *formats = &params;
  for (const char *key : path) {
    if (!formats->is_object()) {
      return MarkupKind::Markdown;
    }
    const auto found = formats->find(key);
    if (found == formats->end()) {
      return MarkupKind::Markdown;
    }
    formats = &*found;
  }
  if (formats->is_array()) {
    // The client's order decides, and unknown names are passed over: `["other", "plaintext",
    // "markdown"]` gives plain text.
    for (const Json &format : *formats) {
      if (format == "markdown") {
        return MarkupKind::Markdown;
      }
      if (format == "plaintext") {
        return MarkupKind::PlainText;
      }
    }
  }
  return MarkupKind::Markdown;
}

// One line of Markdown outside a code fence as plain text: backticks and
// bold markers dropped.
void append_plain_line(std::string_view line, std::string &out) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '`') {
      continue;
    }
    // Only a pair of asterisks is dropped, so `**x** * 2` becomes `x * 2`. The extra step skips
    // the second one.
    if (line[i] == '*' && i + 1 < line.size() && line[i + 1] == '*') {
      ++i;
      continue;
    }
    out += line[i];
  }
}

} // namespace

MarkupFormats read_markup_formats(const Json &initialize_params) {
  MarkupFormats formats;
  formats.hover = preferred_format(initialize_params,
                                   {"capabilities", "textDocument", "hover", "contentFormat"});
  formats.completion =
      preferred_format(initialize_params, {"capabilities", "textDocument", "completion",
                                           "completionItem", "documentationFormat"});
  formats.signature =
      preferred_format(initialize_params, {"capabilities", "textDocument", "signatureHelp",
                                           "signatureInformation", "documentationFormat"});
  return formats;
}

MarkupContent markup_in(MarkupKind kind, std::string markdown) {
  if (kind == MarkupKind::Markdown) {
    return MarkupContent{MarkupKind::Markdown, std::move(markdown)};
  }
  std::string plain;
  plain.reserve(markdown.size());
  bool in_fence = false;
  // The views point into `markdown`, which must stay unmodified until the loop ends.
  std::string_view rest = markdown;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    // On a last line without a newline `end` is `npos`, and `substr` then takes all that is left.
    const std::string_view line = rest.substr(0, end);
    const bool last = end == std::string_view::npos;
    rest = last ? std::string_view() : rest.substr(end + 1);
    if (line.starts_with("```")) {
      in_fence = !in_fence;
      // Skips the newline below as well, so a fence line leaves no blank line behind. With `x **
      // y` fenced after a first line "Use `f`:", the result is "Use f:", a newline, then `x ** y`
      // with its asterisks and its newline.
      continue;
    }
    if (in_fence) {
      plain += line;
    } else {
      append_plain_line(line, plain);
    }
    if (!last) {
      plain += '\n';
    }
  }
  return MarkupContent{MarkupKind::PlainText, std::move(plain)};
}

} // namespace orvex::lsp::protocol
