// Fuzzes the call and type hierarchy requests of the executor. The first
// bytes give a position and the encoding; the rest is an R text and, after
// the first NUL byte, a JSON value. The text is a workspace file beside a
// fixed one; both prepare requests run at the position, and their items go
// back through the four item requests as they came, then patched with the
// JSON value (a mutated item); the JSON value read as an item goes too (a
// random one). Every request must be answered exactly once, never with an
// error, with null or an array; every item the server makes reads back as
// an item.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/incremental/database.hpp"
#include "src/lsp/executor/executor.hpp"
#include "src/lsp/protocol/codec.hpp"

namespace {

using namespace orvex;
using lsp::protocol::RequestMethod;
using lsp::transport::Json;

[[noreturn]] void broken(const char *what, std::string_view input) {
  std::fprintf(stderr, "broken hierarchy invariant: %s\ninput: %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data());
  std::abort();
}

Json run(incremental::IncrementalDb &db, bool utf16,
         std::optional<lsp::state::ReadDocument> document, lsp::state::ReadParams params,
         std::string_view input) {
  auto [sender, receiver] = lsp::runtime::channel<lsp::state::ServerEvent>();
  lsp::executor::execute_read_request(
      &db, utf16,
      lsp::state::ReadRequest{lsp::state::ReplyGuard(sender, lsp::transport::RequestId(1), 1),
                              std::move(document), std::move(params)});
  std::vector<lsp::transport::Response> replies;
  for (;;) {
    auto event = receiver.try_recv();
    auto *taken = std::get_if<lsp::state::ServerEvent>(&event);
    if (taken == nullptr) {
      break;
    }
    replies.push_back(std::get<lsp::state::Reply>(*taken).response);
  }
  if (replies.size() != 1) {
    broken("a request was not answered exactly once", input);
  }
  const Json *result = std::get_if<Json>(&replies.front().outcome);
  if (result == nullptr) {
    broken("an error reply", input);
  }
  if (!result->is_null() && !result->is_array()) {
    broken("a result that is neither null nor an array", input);
  }
  return *result;
}

// The items of an answer: the answer's own (prepare, supertypes, subtypes)
// or those under `key` of each entry (incoming and outgoing calls).
std::vector<Json> items_of(const Json &answer, const char *key, std::string_view input) {
  std::vector<Json> items;
  if (!answer.is_array()) {
    return items;
  }
  for (const Json &element : answer) {
    const Json &item = key == nullptr ? element : element.value(key, Json());
    if (key != nullptr && !element.value("fromRanges", Json()).is_array()) {
      broken("a call entry without its ranges", input);
    }
    if (!lsp::protocol::decode<lsp::protocol::HierarchyItem>(Json(item))) {
      broken("an item the server made does not read back", input);
    }
    items.push_back(item);
  }
  return items;
}

void follow(incremental::IncrementalDb &db, bool utf16, const Json &item, bool call,
            std::string_view input) {
  auto decoded = lsp::protocol::decode<lsp::protocol::HierarchyItem>(Json(item));
  if (!decoded) {
    return;
  }
  const RequestMethod methods[] = {RequestMethod::IncomingCalls, RequestMethod::OutgoingCalls,
                                   RequestMethod::Supertypes, RequestMethod::Subtypes};
  for (const RequestMethod method : methods) {
    const Json answer =
        run(db, utf16, std::nullopt, lsp::state::HierarchyItemRead{method, *decoded}, input);
    if (call) {
      const char *key = method == RequestMethod::IncomingCalls   ? "from"
                        : method == RequestMethod::OutgoingCalls ? "to"
                                                                 : nullptr;
      (void)items_of(answer, key, input);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  if (size < 4) {
    return 0;
  }
  const std::uint32_t line = data[0] % 16;
  const std::uint32_t character = data[1];
  const bool utf16 = (data[2] & 1U) != 0;
  const std::string_view rest = input.substr(4);
  const std::size_t nul = rest.find('\0');
  const std::string_view r_text = rest.substr(0, nul);
  const Json patch =
      nul == std::string_view::npos ? Json() : Json::parse(rest.substr(nul + 1), nullptr, false);
  auto buffer = text::TextBuffer::create(std::string(r_text));
  if (!buffer) {
    return 0;
  }
  const text::SharedTextBuffer shared(*buffer);
  incremental::IncrementalDatabase db;
  const Path path("/fuzz/a.R");
  const incremental::SourceFile own = db.upsert_source_file(path, shared->text());
  const incremental::SourceFile other = db.upsert_source_file(
      Path("/fuzz/b.R"),
      std::string("f <- function() g()\ng <- function() f()\nsetClass(\"B\", contains = \"A\")\n"));
  db.set_workspace({own, other}, {});

  for (const RequestMethod method :
       {RequestMethod::PrepareCallHierarchy, RequestMethod::PrepareTypeHierarchy}) {
    const Json prepared = run(
        db, utf16,
        lsp::state::ReadDocument{"file:///fuzz/a.R", path, lsp::state::DocumentKind::R, 1, shared},
        lsp::state::HierarchyPrepareRead{method, {line, character}}, input);
    const bool call = method == RequestMethod::PrepareCallHierarchy;
    for (Json &item : items_of(prepared, nullptr, input)) {
      follow(db, utf16, item, call, input);
      if (patch.is_object()) {
        item.merge_patch(patch);
        follow(db, utf16, item, call, input);
      }
    }
  }
  if (!patch.is_discarded()) {
    follow(db, utf16, patch, true, input);
  }
  return 0;
}
