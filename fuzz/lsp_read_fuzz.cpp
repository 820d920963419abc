// Fuzzes the request handlers: the first bytes pick the request (hover,
// signature help, formatting, range formatting, definition, references,
// document symbols, completion, resolve of an item read from the rest), a
// position, the encoding,
// the document's kind; the rest is the document, which the database holds
// as the server's does. Every request must be answered, never with an
// error but a failed formatter check, a database holding the editor's very
// text must answer as one holding a copy of its bytes does, and formatting
// edits applied to the text must give the checked formatter's output. A completion list must be
// sorted (by label, or by sort text when it keeps the best items of an empty prefix) with each
// label once, and one of its items, sent back for resolving as it came or with its
// data spoilt, must come back as it was sent but for its help.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/formatter/check/output_check.hpp"
#include "src/incremental/database.hpp"
#include "tests/support/handler_run.hpp"
#include "tests/support/help_index.hpp"

namespace {

using namespace orvex;
using lsp::transport::Json;

[[noreturn]] void broken(const char *what, std::string_view input) {
  std::fprintf(stderr, "broken handler invariant: %s\ninput: %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data());
  std::abort();
}

using lsp::handlers::Answer;
using lsp::protocol::RequestMethod;

// One request: a handler with its input, run on a database for a document.
using Request =
    std::function<Answer(incremental::IncrementalDb &, bool, const lsp::handlers::Document &)>;

template <typename Input>
Request request(RequestMethod method, Answer (*handler)(const lsp::handlers::Context &, Input &),
                Input input) {
  return [method, handler, input](incremental::IncrementalDb &db, bool utf16,
                                  const lsp::handlers::Document &document) {
    return orvex::testing::run_answer(&db, utf16, document, method, handler, input);
  };
}

template <typename Params> Params at(std::uint32_t line, std::uint32_t character) {
  return orvex::testing::at_position<Params>({line, character});
}

// The text after applying `edits` (positions in the encoding) from last to
// first.
std::string apply(const text::TextBuffer &buffer, const Json &edits, bool utf16) {
  std::string text(buffer.text().view());
  const auto encoding = utf16 ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8;
  auto offset = [&](const Json &position) {
    return buffer.index().position_to_offset(
        text::Position{position["line"].get<std::uint32_t>(),
                       position["character"].get<std::uint32_t>()},
        encoding, text::LineBreaks::Protocol);
  };
  for (auto edit = edits.rbegin(); edit != edits.rend(); ++edit) {
    const std::uint64_t start = offset((*edit)["range"]["start"]);
    const std::uint64_t end = offset((*edit)["range"]["end"]);
    text.replace(start, end - start, (*edit)["newText"].get<std::string>());
  }
  return text;
}

// A result written as a JSON value or as text, read back as a value.
Json result_of(const Answer &answer) { return orvex::testing::answer_json(answer); }

// `item` with its data spoilt the way `how` picks; none keeps it whole.
// Every spoilt data must leave the item unchanged.
Json spoil(Json item, std::uint8_t how) {
  Json &data = item["data"];
  switch (how % 6) {
  case 1:
    data["t"] = "member";
    break;
  case 2:
    data["name"] = "../" + data.value("name", std::string("x"));
    data["package"] = "../" + data.value("package", std::string("x"));
    data["t"] = "Member";
    break;
  case 3:
    data = data.dump();
    break;
  case 4:
    data.erase("t");
    break;
  case 5:
    data["t"] = nullptr;
    break;
  default:
    break;
  }
  return item;
}

// The item without the fields resolving may fill in.
Json without_help(Json item) {
  item.erase("documentation");
  item.erase("detail");
  return item;
}

void check_completion(const Json &list, std::uint8_t pick, std::uint8_t how, bool utf16,
                      const lsp::handlers::Document &document, std::string_view input) {
  if (list.is_null()) {
    return;
  }
  const Json &items = list.at("items");
  if (!list.at("isIncomplete").is_boolean()) {
    broken("a completion list without its flag", input);
  }
  // A list is in label order, or, when nothing is typed and the list keeps
  // its best items only, in the order of the sort texts (group, then label).
  const auto in_order = [&](const char *field) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      if (items[i - 1][field].get<std::string>() >= items[i][field].get<std::string>()) {
        return false;
      }
    }
    return true;
  };
  std::set<std::string> labels;
  for (const Json &item : items) {
    labels.insert(item["label"].get<std::string>());
  }
  if (labels.size() != items.size() || !(in_order("label") || in_order("sortText"))) {
    broken("completion labels out of order or given twice", input);
  }
  if (items.empty()) {
    return;
  }
  const Json sent = spoil(items[pick % items.size()], how);
  auto item = lsp::protocol::decode<lsp::protocol::CompletionItem>(Json(sent));
  if (!item) {
    broken("a completion item does not read back", input);
  }
  incremental::IncrementalDatabase db;
  db.set_library_data(orvex::testing::help_test_index());
  const Answer answer =
      request(RequestMethod::CompletionResolve, &lsp::handlers::completion_resolve,
              std::move(*item))(db, utf16, document);
  const Json *resolved = std::get_if<Json>(&answer);
  if (resolved == nullptr) {
    broken("resolving an item of the list failed", input);
  }
  if (how % 6 == 0 ? without_help(*resolved) != sent : *resolved != sent) {
    broken("resolving changed more than the item's help", input);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  if (size < 6) {
    return 0;
  }
  const std::uint8_t kind = data[0] % 10;
  const std::uint32_t line = data[1] % 8;
  const std::uint32_t character = data[2];
  const bool utf16 = (data[3] & 1U) != 0;
  const bool description = (data[3] & 2U) != 0;
  const std::uint32_t end_line = data[4] % 8;
  auto buffer = text::TextBuffer::create(std::string(input.substr(6)));
  if (!buffer) {
    return 0;
  }
  const text::SharedTextBuffer shared(*buffer);
  const Path path("/fuzz/a.R");
  const auto document_kind =
      description ? lsp::handlers::DocumentKind::Description : lsp::handlers::DocumentKind::R;
  const lsp::handlers::Document document{
      "file:///fuzz/a.R", path, document_kind, 1, shared, nullptr};
  Request params;
  switch (kind) {
  case 0:
    params = request(RequestMethod::Hover, &lsp::handlers::hover,
                     at<lsp::protocol::HoverParams>(line, character));
    break;
  case 1:
    params = request(RequestMethod::SignatureHelp, &lsp::handlers::signature_help,
                     at<lsp::protocol::SignatureHelpParams>(line, character));
    break;
  case 2:
    params = request(RequestMethod::Formatting, &lsp::handlers::formatting,
                     lsp::handlers::FormattingInput{});
    break;
  case 3:
    params =
        request(RequestMethod::RangeFormatting, &lsp::handlers::range_formatting,
                lsp::handlers::RangeFormattingInput{{}, {{line, character}, {end_line, data[5]}}});
    break;
  case 4:
    params = request(RequestMethod::Definition, &lsp::handlers::definition,
                     at<lsp::protocol::GotoDefinitionParams>(line, character));
    break;
  case 5: {
    auto references = at<lsp::protocol::ReferenceParams>(line, character);
    references.context.include_declaration = (data[5] & 1U) != 0;
    params = request(RequestMethod::References, &lsp::handlers::references, references);
    break;
  }
  case 6:
    params = request(RequestMethod::DocumentSymbol, &lsp::handlers::document_symbols,
                     lsp::protocol::DocumentSymbolParams{});
    break;
  case 7:
    params = request(RequestMethod::Completion, &lsp::handlers::completion,
                     at<lsp::protocol::CompletionParams>(line, character));
    break;
  case 8: {
    // Any offset, past the end included, and names valid or not.
    static const char *const kNames[] = {"renamed", "...", "..2", "if", "", "x", ".", "\xC3\xA9"};
    params = request(RequestMethod::Rename, &lsp::handlers::rename,
                     lsp::handlers::RenameInput{line * 64U + character, kNames[data[5] % 8]});
    break;
  }
  default: {
    // Any JSON that reads as an item is resolved, and comes back with its
    // label whatever its data holds.
    Json value = Json::parse(input.substr(6), nullptr, false);
    if (value.is_discarded()) {
      return 0;
    }
    auto item = lsp::protocol::decode<lsp::protocol::CompletionItem>(std::move(value));
    if (!item) {
      return 0;
    }
    const std::string label = item->label;
    incremental::IncrementalDatabase db;
    db.set_library_data(orvex::testing::help_test_index());
    const Answer answer =
        request(RequestMethod::CompletionResolve, &lsp::handlers::completion_resolve,
                std::move(*item))(db, utf16, document);
    const Json *resolved = std::get_if<Json>(&answer);
    if (resolved == nullptr || !resolved->is_object() || (*resolved)["label"] != label) {
      broken("a resolved item lost its label", input);
    }
    return 0;
  }
  }

  incremental::IncrementalDatabase fresh_db;
  fresh_db.set_library_data(orvex::testing::help_test_index());
  (void)fresh_db.upsert_source_file(path, SharedText(std::string(shared->text().view())));
  const Answer fresh = params(fresh_db, utf16, document);
  incremental::IncrementalDatabase held_db;
  held_db.set_library_data(orvex::testing::help_test_index());
  (void)held_db.upsert_source_file(path, shared->text());
  const Answer held = params(held_db, utf16, document);
  if (result_of(fresh) != result_of(held)) {
    broken("the very text and a copy of its bytes answer differently", input);
  }
  if (const auto *error = std::get_if<lsp::handlers::ErrorAnswer>(&fresh)) {
    if (error->code != -32803 || (kind != 2 && kind != 3 && kind != 8)) {
      broken("an error reply other than a failed formatter check", input);
    }
    return 0;
  }
  if (kind == 7) {
    check_completion(result_of(fresh), data[5], data[4], utf16, document, input);
    return 0;
  }
  if (kind == 8 && !description) {
    // A rename applied to a text that parses still parses.
    const Json renamed = result_of(fresh);
    const auto own =
        renamed.is_object() ? renamed["changes"].find("file:///fuzz/a.R") : Json::const_iterator();
    if (renamed.is_object() && own != renamed["changes"].end() &&
        parser::core::parse(shared->text().view(), parser::core::ParseOptions{}).ok() &&
        !parser::core::parse(apply(*shared, *own, utf16), parser::core::ParseOptions{}).ok()) {
      broken("a rename made a text that no longer parses", input);
    }
    return 0;
  }
  if (kind != 2 || description) {
    return 0;
  }
  const Json result = result_of(fresh);
  if (result.is_array()) {
    auto formatted =
        formatter::check::format_for_rewrite(shared->text(), formatter::FormatOptions{}, false);
    if (!formatted || apply(*shared, result, utf16) != *formatted) {
      broken("the edits do not give the formatter's output", input);
    }
  }
  return 0;
}
