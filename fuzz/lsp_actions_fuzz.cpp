// Fuzzes code actions and the DESCRIPTION features on any text. The first
// bytes pick the request (code actions over findings made from the bytes,
// code actions after a lint of the text, DESCRIPTION hover, completion or
// inlay hints), a range, the encoding and, for the made-up findings, their
// fix spans; the rest is the document. Every edit must lie inside the text
// and on character boundaries, apply to valid UTF-8 and name only the
// requesting document; every DESCRIPTION answer's ranges must lie inside
// the text, and completion items must all replace one range.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/utf8.hpp"
#include "src/ide/code_actions.hpp"
#include "src/ide/description_features.hpp"
#include "src/lsp/handlers/action_answers.hpp"
#include "src/lsp/handlers/description_answers.hpp"
#include "src/lsp/protocol/codec.hpp"
#include "src/text/buffer.hpp"
#include "tests/support/help_index.hpp"

namespace {

using namespace orvex;
using lsp::transport::Json;

// The key under which an action's edit must be filed; check_actions compares the edit's document
// with it.
constexpr std::string_view kUri = "file:///fuzz/a.R";

// Cuts the echoed input to 2000 bytes so a huge case doesn't flood the log, then aborts, which is
// how the fuzzer learns that the input failed.
[[noreturn]] void broken(const char *what, std::string_view input) {
  std::fprintf(stderr, "broken code action invariant: %s\ninput: %.*s\n", what,
               static_cast<int>(std::min<std::size_t>(input.size(), 2000)), input.data());
  std::abort();
}

// The byte offset of a position, which must name a place in the text.
std::uint64_t checked_offset(const text::TextBuffer &buffer, const lsp::protocol::Position &at,
                             text::PositionEncoding encoding, std::string_view input) {
  const std::uint64_t offset = buffer.index().position_to_offset(
      text::Position{at.line, at.character}, encoding, text::LineBreaks::Protocol);
  // Converting back exposes a position that had to be moved to fit. With UTF-8 columns and the
  // text "é", character 1 falls inside the two-byte character and resolves to offset 0, which
  // reads back as character 0 and so differs.
  const text::Position back =
      buffer.index().offset_to_position(offset, encoding, text::LineBreaks::Protocol);
  if (offset > buffer.text().size() || back.line != at.line || back.column != at.character) {
    broken("a range lies outside the text or inside a character", input);
  }
  return offset;
}

// Each action is judged on its own against the unedited buffer, because a client applies one
// chosen action, not the whole list.
void check_actions(const text::TextBuffer &buffer, const std::vector<ide::CodeAction> &found,
                   text::PositionEncoding encoding, std::string_view input) {
  bool documentation_seen = false;
  for (const ide::CodeAction &found_action : found) {
    const lsp::protocol::CodeAction action =
        lsp::handlers::protocol_action(found_action, buffer.index(), kUri, encoding);
    // The flag is tested before this action updates it, so a "refactor" action passes as the last
    // one, but anything after it fails, even a second "refactor".
    if (documentation_seen) {
      broken("an action follows the documentation action", input);
    }
    documentation_seen = action.kind == "refactor";
    // The order of these tests matters: the edit must exist before its changes are read, and the
    // size must be 1 before begin() is dereferenced. The code below relies on both.
    if (!action.edit || action.edit->changes.size() != 1 ||
        action.edit->changes.begin()->first != kUri ||
        action.edit->changes.begin()->second.size() != 1) {
      broken("an action does not hold one edit of its document", input);
    }
    if (action.kind == "quickfix" && (!action.diagnostics || action.diagnostics->size() != 1)) {
      broken("a quick fix does not name its one finding", input);
    }
    (void)lsp::protocol::serialize_code_action(action);
    const lsp::protocol::TextEdit &edit = action.edit->changes.begin()->second.front();
    const std::uint64_t start = checked_offset(buffer, edit.range.start, encoding, input);
    const std::uint64_t end = checked_offset(buffer, edit.range.end, encoding, input);
    // Must come before the replacement below: both offsets are unsigned, so a reversed pair would
    // wrap to a huge length and wipe the rest of the text.
    if (end < start) {
      broken("an edit ends before it starts", input);
    }
    // A fresh copy for each action keeps the offsets valid, since they refer to the original text.
    std::string applied(buffer.text().view());
    applied.replace(start, end - start, edit.new_text);
    if (!utf8::is_valid(applied)) {
      broken("an applied edit is not UTF-8", input);
    }
  }
}

// The position a JSON object of "line" and "character" names.
lsp::protocol::Position position(const Json &at) {
  // at() throws on a missing key and get() on a value that is not a number. Nothing here catches
  // that, so a malformed answer also ends the run.
  return lsp::protocol::Position{at.at("line").get<std::uint32_t>(),
                                 at.at("character").get<std::uint32_t>()};
}

void check_range(const text::TextBuffer &buffer, const Json &range, text::PositionEncoding encoding,
                 std::string_view input) {
  const std::uint64_t start = checked_offset(buffer, position(range.at("start")), encoding, input);
  const std::uint64_t end = checked_offset(buffer, position(range.at("end")), encoding, input);
  if (end < start) {
    broken("a range ends before it starts", input);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  constexpr std::size_t kHeader = 8;
  // Bytes 0 to 7 are read below without further checks. An input of exactly 8 bytes goes on with
  // an empty document.
  if (size < kHeader) {
    return 0;
  }
  // 0 and 1 ask for code actions, 2 for hover, 3 for completion and 4 for inlay hints.
  const std::uint8_t kind = data[0] % 5;
  const auto encoding =
      (data[1] & 1U) != 0 ? text::PositionEncoding::Utf16 : text::PositionEncoding::Utf8;
  // Lines run from 0 to 7 and characters from 0 to 255, with no ordering, so the range may be
  // reversed or reach past the text.
  const lsp::protocol::Range range{{data[2] % 8U, data[3]}, {data[4] % 8U, data[5]}};
  auto created = text::TextBuffer::create(std::string(input.substr(kHeader)));
  if (!created) {
    return 0;
  }
  const text::TextBuffer &buffer = *created;
  const ide::ActionPlace place = lsp::handlers::action_place(buffer.index(), range, encoding);
  const auto text_size = static_cast<std::uint32_t>(buffer.text().size());
  // Gives an offset from 0 to text_size inclusive, so the end of the text can be hit: with 10
  // bytes of text, byte 25 gives 25 % 11 = 3. The result may fall inside a character.
  const auto offset_of = [&](std::uint8_t byte) {
    return text_size == 0 ? 0 : byte % (text_size + 1);
  };

  switch (kind) {
  case 0: {
    // Findings with fixes anywhere, fitting or not, safe and unsafe.
    linter::Diagnostics findings;
    for (std::size_t i = 0; i < 3; ++i) {
      // The sum is narrowed back to a byte, so it wraps: with data[6] = 250 and i = 2, 250 + 74 =
      // 324 becomes 68.
      const std::uint32_t a = offset_of(data[6] + static_cast<std::uint8_t>(i * 37));
      const std::uint32_t b = offset_of(data[7] + static_cast<std::uint8_t>(i * 53));
      // Bits 0 to 2 of data[6] choose the kind of fix: 5 makes findings 0 and 2 unsafe and 1 safe.
      // Unsafe spans stay unsorted, and the third one's end is moved 300 bytes further, often
      // beyond the text. Safe spans are sorted and insert a two-byte character.
      linter::Fix fix = (data[6] & (1U << i)) != 0
                            ? linter::Fix::unsafe_edit(a, b + (i == 2 ? 300 : 0), "x", "fix")
                            : linter::Fix::safe(std::min(a, b), std::max(a, b), "\xc3\xa9", "fix");
      findings.push_back(linter::make_diagnostic("rule",
                                                 cst::TextSpan{std::min(a, b), std::max(a, b)},
                                                 "finding", std::nullopt, std::move(fix)));
    }
    check_actions(buffer, ide::code_actions(findings, buffer.text().view(), place), encoding,
                  input);
    return 0;
  }
  case 1:
    check_actions(buffer,
                  ide::code_actions_for_text(buffer.text().view(), Path("untitled.R"),
                                             config::LintConfig{}, ide::LintReach::Nothing, place),
                  encoding, input);
    return 0;
  default:
    break;
  }

  const auto index = orvex::testing::help_test_index();
  const std::string_view document = buffer.text().view();
  // The limit is applied in 64 bits, before narrowing, so the offset handed to the features never
  // exceeds the text size.
  const auto offset = static_cast<std::uint32_t>(std::min<std::uint64_t>(
      buffer.index().position_to_offset(text::Position{range.start.line, range.start.character},
                                        encoding, text::LineBreaks::Protocol),
      text_size));
  if (kind == 2) {
    const Json hover = lsp::handlers::description_hover_json(
        ide::description_hover(document, offset, *index), buffer.index(), encoding);
    if (!hover.is_null()) {
      check_range(buffer, hover.at("range"), encoding, input);
    }
  } else if (kind == 3) {
    const Json list = lsp::handlers::description_completion_json(
        ide::description_completion(document, offset, *index, nullptr), buffer.index(), encoding);
    if (!list.is_null()) {
      // Points into `list`, which outlives the loop. Checking the first range is enough, as the
      // others must equal it.
      const Json *first_range = nullptr;
      for (const Json &item : list.at("items")) {
        const Json &edit_range = item.at("textEdit").at("range");
        if (first_range == nullptr) {
          check_range(buffer, edit_range, encoding, input);
          first_range = &edit_range;
        } else if (edit_range != *first_range) {
          broken("completion items replace different ranges", input);
        }
      }
    }
  } else {
    const auto end = static_cast<std::uint32_t>(std::min<std::uint64_t>(
        buffer.index().position_to_offset(text::Position{range.end.line, range.end.character},
                                          encoding, text::LineBreaks::Protocol),
        text_size));
    // The requested range may be reversed, so the two offsets are put in order first.
    const Json hints = lsp::handlers::description_inlay_hints_json(
        ide::description_inlay_hints(document, std::min(offset, end), std::max(offset, end),
                                     *index),
        buffer.index(), encoding);
    for (const Json &hint : hints) {
      (void)checked_offset(buffer, position(hint.at("position")), encoding, input);
    }
  }
  return 0;
}
