// Fuzzes the document notifications in-process: the input bytes pick a
// sequence of didOpen, didChange (ranged and whole, in either position
// encoding) and didClose notifications on two URIs, which go through the
// handler the main loop calls. After each one the server's texts must equal
// a model (plain strings edited by the same position rules, written the
// simple way), every line index must equal a fresh one of its text, and the
// edits of each lint request must turn the text sent before into the one
// sent now. Texts held by earlier lint requests must never change.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/log.hpp"
#include "src/lsp/state/state.hpp"

namespace {

using namespace orvex::lsp;
using orvex::lsp::transport::Json;

[[noreturn]] void broken(const char *what, const std::string &detail) {
  std::fprintf(stderr, "broken document invariant: %s\n%s\n", what, detail.c_str());
  std::abort();
}

// The input as a stream of small choices; zeros once it is used up.
class Choices {
public:
  explicit Choices(std::string_view data) : data_(data) {}
  [[nodiscard]] bool done() const { return at_ >= data_.size(); }
  unsigned next(unsigned bound) {
    const unsigned byte = done() ? 0U : static_cast<unsigned char>(data_[at_++]);
    return bound == 0 ? 0 : byte % bound;
  }

private:
  std::string_view data_;
  std::size_t at_ = 0;
};

constexpr std::string_view kFragments[] = {
    "a", "bc", " ", "\n", "\r\n", "\r", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "x <- 1",
};
constexpr std::string_view kUris[] = {"file:///w/a.R", "untitled:Untitled-1"};

std::string some_text(Choices &choices, unsigned max_fragments) {
  std::string text;
  for (unsigned n = choices.next(max_fragments + 1); n > 0; --n) {
    text += kFragments[choices.next(std::size(kFragments))];
  }
  return text;
}

std::size_t char_length(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// The byte offset of a protocol position, plainly: lines end at "\r\n", "\n"
// and a lone "\r"; a column past the line's content stops before its break;
// a column inside a character (or its surrogate pair) gives its start.
std::size_t model_offset(std::string_view text, std::uint32_t line, std::uint32_t column,
                         bool utf16) {
  std::size_t at = 0;
  for (std::uint32_t l = 0; l < line; ++l) {
    while (at < text.size() && text[at] != '\n' && text[at] != '\r') {
      ++at;
    }
    if (at == text.size()) {
      return text.size();
    }
    at += text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
  }
  std::uint32_t units = 0;
  while (at < text.size() && text[at] != '\n' && text[at] != '\r') {
    if (units == column) {
      return at;
    }
    const std::size_t length = char_length(text, at);
    units += utf16 ? (length == 4 ? 2 : 1) : static_cast<std::uint32_t>(length);
    if (units > column) {
      return at;
    }
    at += length;
  }
  return at;
}

Json position_json(std::uint32_t line, std::uint32_t column) {
  return Json{{"line", line}, {"character", column}};
}

struct Harness {
  state::ServerState state;
  runtime::Receiver<state::LintRequest> lint;
  std::map<std::string, std::string> model;
  // The text of the last lint request per URI, and every request kept
  // with the text it had when it was sent.
  std::map<std::string, std::string> sent;
  std::vector<std::pair<orvex::text::SharedTextBuffer, std::string>> held;

  Harness() {
    auto [sender, receiver] = runtime::channel<state::LintRequest>();
    state.lint_requests = std::move(sender);
    lint = std::move(receiver);
  }

  void notify(const char *method, Json params) {
    state::handle_notification(state, transport::Notification{method, std::move(params), true});
  }

  void check(Choices &choices) {
    if (state.documents.size() != model.size()) {
      broken("the open documents differ from the model", std::to_string(model.size()));
    }
    for (const auto &[uri, text] : model) {
      const auto found = state.documents.find(uri);
      if (found == state.documents.end() || found->second.text.shared()->text().view() != text) {
        broken("a document's text differs from the model", uri + "\n" + Json(text).dump());
      }
      if (found->second.text.index() != *orvex::text::LineIndex::create(text)) {
        broken("a line index differs from a fresh one", Json(text).dump());
      }
    }
    for (;;) {
      auto next = lint.try_recv();
      auto *request = std::get_if<state::LintRequest>(&next);
      if (request == nullptr) {
        break;
      }
      auto *document = std::get_if<std::unique_ptr<state::DocumentLint>>(request);
      if (document == nullptr) {
        continue;
      }
      // As the database owner takes it: with the newest text of its document.
      state::take_newest(**document);
      const state::DocumentLint &lint_request = **document;
      const std::string now(lint_request.text->text().view());
      if (!lint_request.edits.empty()) {
        std::string replayed = sent[lint_request.uri];
        for (const auto &edit : lint_request.edits) {
          if (edit.start > edit.end || edit.end > replayed.size()) {
            broken("an edit lies outside the text it applies to", replayed);
          }
          replayed.replace(edit.start, edit.end - edit.start, edit.text);
        }
        if (replayed != now) {
          broken("the edits do not turn the text sent before into this one", now);
        }
      }
      sent[lint_request.uri] = now;
      if (choices.next(4) == 0) {
        held.emplace_back(lint_request.text, now);
      }
    }
    for (const auto &[buffer, text] : held) {
      if (buffer->text().view() != text ||
          buffer->index() != *orvex::text::LineIndex::create(text)) {
        broken("a text held by a lint request changed", text);
      }
    }
  }

  void step(Choices &choices) {
    const std::string uri(kUris[choices.next(std::size(kUris))]);
    const std::int32_t version = static_cast<std::int32_t>(choices.next(16));
    switch (choices.next(5)) {
    case 0: {
      std::string text = some_text(choices, 12);
      notify("textDocument/didOpen",
             {{"textDocument",
               {{"uri", uri}, {"languageId", "r"}, {"version", version}, {"text", text}}}});
      model[uri] = std::move(text);
      break;
    }
    case 1:
    case 2: {
      state.encoding = choices.next(2) == 0 ? orvex::text::PositionEncoding::Utf16
                                            : orvex::text::PositionEncoding::Utf8;
      const auto open = model.find(uri);
      std::string *text = open == model.end() ? nullptr : &open->second;
      Json changes = Json::array();
      for (unsigned n = 1 + choices.next(3); n > 0; --n) {
        std::string replacement = some_text(choices, 3);
        if (choices.next(6) == 0) {
          changes.push_back(Json{{"text", replacement}});
          if (text != nullptr) {
            *text = replacement;
          }
          continue;
        }
        const std::uint32_t lines[] = {choices.next(5), choices.next(5)};
        const std::uint32_t columns[] = {choices.next(8), choices.next(8)};
        changes.push_back(Json{{"range",
                                {{"start", position_json(lines[0], columns[0])},
                                 {"end", position_json(lines[1], columns[1])}}},
                               {"text", replacement}});
        if (text == nullptr) {
          continue;
        }
        const std::size_t start = model_offset(
            *text, lines[0], columns[0], state.encoding == orvex::text::PositionEncoding::Utf16);
        const std::size_t end = model_offset(
            *text, lines[1], columns[1], state.encoding == orvex::text::PositionEncoding::Utf16);
        if (start <= end) { // a reversed range is refused
          text->replace(start, end - start, replacement);
        }
      }
      notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                        {"contentChanges", std::move(changes)}});
      break;
    }
    case 3:
      notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}});
      model.erase(uri);
      break;
    default:
      // Some lint requests let go of their texts.
      if (!held.empty()) {
        held.erase(held.begin() + static_cast<std::ptrdiff_t>(choices.next(static_cast<unsigned>(
                                      std::min<std::size_t>(held.size(), 255)))));
      }
      break;
    }
    check(choices);
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // Refused ranges are logged; the fuzzer keeps quiet about them.
  static const bool quiet = [] {
    orvex::log::install(orvex::log::Filter::parse("off"), orvex::log::Style::Never);
    return true;
  }();
  (void)quiet;
  Choices choices(std::string_view(reinterpret_cast<const char *>(data), size));
  Harness harness;
  for (int steps = 0; steps < 64 && !choices.done(); ++steps) {
    harness.step(choices);
  }
  return 0;
}
