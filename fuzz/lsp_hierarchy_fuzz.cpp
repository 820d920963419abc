// Fuzzes the call and type hierarchy request handlers. The first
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
#include "src/lsp/protocol/codec.hpp"
#include "tests/support/handler_run.hpp"

namespace {

using namespace orvex;
using lsp::protocol::RequestMethod;
using lsp::transport::Json;

[[noreturn]] void broken(const char *what, std::string_view input) {
  std::fprintf(stderr, "broken hierarchy invariant: %s\ninput: %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data());
  std::abort();
}

// A result the client can read: null or an array, never an error.
Json checked(Json answer, std::string_view input) {
  if (answer.is_object() && answer.contains("code")) {
    broken("an error reply", input);
  }
  if (!answer.is_null() && !answer.is_array()) {
    broken("a result that is neither null nor an array", input);
  }
  return answer;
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
    const Json answer = checked(orvex::testing::follow_item(&db, utf16, method, *decoded), input);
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
    const Json prepared =
        checked(orvex::testing::prepare_hierarchy(
                    &db, utf16,
                    lsp::handlers::Document{"file:///fuzz/a.R", path,
                                            lsp::handlers::DocumentKind::R, 1, shared, nullptr},
                    method, {line, character}),
                input);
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
