// Fuzzes the protocol readers: the input is parsed as JSON and handed to
// every reader of a client message's parameters, each on its own copy, and
// also parsed as a URI. A reader may accept or refuse any value, but it must
// not crash, and what it accepts must write back to JSON that reads again
// to the same JSON; an accepted URI keeps the input byte for byte with its
// component bounds inside it. A broken invariant prints what broke and
// aborts. A list of text edits that reads is also built into a workspace
// edit, which must come out sorted and free of overlaps, or be refused.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "src/lsp/protocol/editing.hpp"
#include "src/lsp/protocol/edits.hpp"
#include "src/lsp/protocol/markup.hpp"
#include "src/lsp/protocol/params.hpp"
#include "src/lsp/protocol/server_messages.hpp"
#include "src/lsp/protocol/signature_help.hpp"
#include "src/lsp/protocol/sync.hpp"
#include "src/lsp/protocol/workspace.hpp"
#include "src/lsp/server.hpp"

namespace {

using namespace orvex::lsp::protocol;

[[noreturn]] void broken(const char *what, std::string_view input) {
  std::fprintf(stderr, "broken protocol invariant: %s\ninput: %.*s\n", what,
               static_cast<int>(input.size()), input.data());
  std::abort();
}

template <typename T> void check_reader(const Json &value, std::string_view input) {
  auto first = decode<T>(Json(value));
  if (!first) {
    return;
  }
  const Json written = encode(*first);
  auto second = decode<T>(Json(written));
  if (!second) {
    broken("a decoded record does not read back from its own JSON", input);
  }
  if (encode(*second) != written) {
    broken("a record written, read and written again changed", input);
  }
}

void check_uri(std::string_view input) {
  const auto uri = Uri::parse(std::string(input));
  if (!uri) {
    return;
  }
  if (uri->text() != input) {
    broken("a parsed URI does not keep its text", input);
  }
  const std::string_view text = uri->text();
  const auto inside = [text](std::optional<std::string_view> part) {
    return !part || (part->data() >= text.data() &&
                     part->data() + part->size() <= text.data() + text.size());
  };
  if (!inside(uri->scheme()) || !inside(uri->authority()) || !inside(uri->path()) ||
      !inside(uri->query()) || !inside(uri->fragment())) {
    broken("a URI component lies outside the text", input);
  }
}

bool before(const Position &a, const Position &b) {
  return a.line < b.line || (a.line == b.line && a.character < b.character);
}

void check_workspace_edit(const Json &value, std::string_view input) {
  auto edits = decode<std::vector<TextEdit>>(Json(value));
  if (!edits) {
    return;
  }
  const auto built =
      workspace_edit_from_changes({{*Uri::parse("file:///fuzz.R"), std::move(*edits)}});
  if (!built || !*built) {
    return;
  }
  const std::vector<TextEdit> &kept = (*built)->changes.begin()->second;
  for (std::size_t i = 1; i < kept.size(); ++i) {
    if (before(kept[i].range.start, kept[i - 1].range.start)) {
      broken("a built workspace edit is not sorted", input);
    }
    if (before(kept[i].range.start, kept[i - 1].range.end)) {
      broken("a built workspace edit holds overlapping edits", input);
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  check_uri(input);
  Json value = Json::parse(input, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) {
    return 0;
  }
  // A whole message is fed to the readers through its params too.
  if (value.is_object() && value.contains("params")) {
    value = Json(value["params"]);
  }
  check_reader<DidOpenTextDocumentParams>(value, input);
  check_reader<DidChangeTextDocumentParams>(value, input);
  check_reader<DidCloseTextDocumentParams>(value, input);
  check_reader<DidChangeConfigurationParams>(value, input);
  check_reader<DidChangeWatchedFilesParams>(value, input);
  check_reader<DidChangeWorkspaceFoldersParams>(value, input);
  check_reader<DidRenameFilesParams>(value, input);
  check_reader<RenameFilesParams>(value, input);
  check_reader<CompletionParams>(value, input);
  check_reader<HoverParams>(value, input);
  check_reader<GotoDefinitionParams>(value, input);
  check_reader<ReferenceParams>(value, input);
  check_reader<DocumentHighlightParams>(value, input);
  check_reader<DocumentParams>(value, input);
  check_reader<WorkspaceSymbolParams>(value, input);
  check_reader<InlayHintParams>(value, input);
  check_reader<SelectionRangeParams>(value, input);
  check_reader<TextDocumentPositionParams>(value, input);
  check_reader<RenameParams>(value, input);
  check_reader<DocumentFormattingParams>(value, input);
  check_reader<DocumentRangeFormattingParams>(value, input);
  check_reader<SignatureHelpParams>(value, input);
  check_reader<CodeActionParams>(value, input);
  check_reader<ColorPresentationParams>(value, input);
  check_reader<std::vector<TextEdit>>(value, input);
  check_reader<Command>(value, input);
  check_reader<Documentation>(value, input);
  check_workspace_edit(value, input);
  check_reader<Location>(value, input);
  check_reader<NumberOrString>(value, input);
  check_reader<WorkDoneProgress>(value, input);
  // The initialize parameters are looked at, never decoded.
  (void)orvex::lsp::server::initialize_result(orvex::lsp::server::read_client_facts(value));
  return 0;
}
