#include "src/lsp/protocol/navigation.hpp"
#include "src/lsp/protocol/navigation_traits.hpp"

#include <algorithm>
#include <charconv>

namespace orvex::lsp::protocol {

DocumentSymbol::~DocumentSymbol() {
  // Moves the descendants into one list and drops them from there, each
  // with no children left, so no destructor runs inside another.
  if (children.empty()) {
    return;
  }
  std::vector<DocumentSymbol> pending = std::move(children);
  while (!pending.empty()) {
    std::vector<DocumentSymbol> grandchildren = std::move(pending.back().children);
    pending.pop_back();
    for (DocumentSymbol &child : grandchildren) {
      pending.push_back(std::move(child));
    }
  }
}

namespace {

void append_symbol_kind(std::string &out, SymbolKind kind) {
  append_unsigned(out, static_cast<std::uint32_t>(kind));
}

// The keys after `children`, in byte order, and the closing brace.
void append_symbol_tail(std::string &out, const DocumentSymbol &symbol) {
  out += R"("kind":)";
  append_symbol_kind(out, symbol.kind);
  out += R"(,"name":)";
  append_string(out, symbol.name);
  out += R"(,"range":)";
  append_range(out, symbol.range);
  out += R"(,"selectionRange":)";
  append_range(out, symbol.selection_range);
  out.push_back('}');
}

} // namespace

WrittenJson write_document_symbols(std::span<const DocumentSymbol> symbols) {
  // `children` sorts before the other keys, so a symbol's children are
  // written before its own fields. The stack holds, per open symbol, the
  // list being written and the index of the next element; its bottom is the
  // top-level list.
  struct Frame {
    const DocumentSymbol *owner; // none for the top-level list
    std::span<const DocumentSymbol> list;
    std::size_t next_idx;
  };
  WrittenJson written;
  std::string &out = written.text;
  out.push_back('[');
  std::vector<Frame> stack{{nullptr, symbols, 0}};
  while (!stack.empty()) {
    Frame &frame = stack.back();
    if (frame.next_idx == frame.list.size()) {
      out.push_back(']');
      if (frame.owner != nullptr) {
        out.push_back(',');
        append_symbol_tail(out, *frame.owner);
      }
      stack.pop_back();
      continue;
    }
    if (frame.next_idx > 0) {
      out.push_back(',');
    }
    const DocumentSymbol &symbol = frame.list[frame.next_idx++];
    out.push_back('{');
    if (symbol.children.empty()) {
      append_symbol_tail(out, symbol);
    } else {
      out += R"("children":[)";
      stack.push_back({&symbol, symbol.children, 0});
    }
  }
  return written;
}

WrittenJson write_selection_ranges(std::span<const SelectionRange> ranges) {
  // `parent` sorts before `range`: a chain r0, r1, r2 is written as
  // {"parent":{"parent":{"range":r2},"range":r1},"range":r0}, opening every
  // link first and closing them outermost last.
  WrittenJson written;
  std::string &out = written.text;
  out.push_back('[');
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) {
      out.push_back(',');
    }
    const std::vector<Range> &chain = ranges[i].chain;
    if (chain.empty()) {
      out += "null";
      continue;
    }
    for (std::size_t link = 0; link + 1 < chain.size(); ++link) {
      out += R"({"parent":)";
    }
    for (std::size_t link = chain.size(); link-- > 0;) {
      out += link + 1 == chain.size() ? R"({"range":)" : R"(,"range":)";
      append_range(out, chain[link]);
      out.push_back('}');
    }
  }
  out.push_back(']');
  return written;
}

namespace {

std::size_t decimal_digits(std::uint32_t value) {
  std::size_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

// The five integers of each token that is written, in order, to `emit`.
template <typename Emit>
void for_each_token_integer(std::span<const SemanticToken> tokens, Emit &&emit) {
  std::uint32_t previous_line = 0;
  std::uint32_t previous_start = 0;
  for (const SemanticToken &token : tokens) {
    const Range &range = token.range;
    if (range.start.line != range.end.line || range.end.character <= range.start.character) {
      continue;
    }
    const std::uint32_t line_delta = range.start.line - previous_line;
    emit(line_delta);
    emit(line_delta == 0 ? range.start.character - previous_start : range.start.character);
    emit(range.end.character - range.start.character);
    emit(static_cast<std::uint32_t>(token.type));
    emit(token.modifiers);
    previous_line = range.start.line;
    previous_start = range.start.character;
  }
}

} // namespace

WrittenJson write_semantic_tokens(std::span<const SemanticToken> tokens) {
  // Two passes: the first counts the bytes, the second writes them through
  // a pointer into text of exactly that size. Appending character by
  // character, or sizing for the longest possible token (55 bytes against
  // about 10 in practice), spent more time growing and faulting in fresh
  // pages than writing: three quarters of a millisecond for the 30,000
  // tokens of a 5,000-line file, a quarter of its parse.
  constexpr std::string_view kOpen = R"({"data":[)";
  constexpr std::string_view kClose = "]}";
  std::size_t size = kOpen.size() + kClose.size();
  std::size_t n_integers = 0;
  for_each_token_integer(tokens, [&](std::uint32_t value) {
    size += decimal_digits(value);
    ++n_integers;
  });
  if (n_integers > 0) {
    size += n_integers - 1; // the commas
  }
  WrittenJson written;
  std::string &out = written.text;
  out.resize(size);
  char *cursor = std::copy(kOpen.begin(), kOpen.end(), out.data());
  char *const limit = out.data() + out.size();
  bool first = true;
  for_each_token_integer(tokens, [&](std::uint32_t value) {
    if (!first) {
      *cursor++ = ',';
    }
    first = false;
    cursor = std::to_chars(cursor, limit, value).ptr;
  });
  std::copy(kClose.begin(), kClose.end(), cursor);
  return written;
}

Json serialize_definition(std::span<const Location> definitions) {
  if (definitions.empty()) {
    return nullptr;
  }
  if (definitions.size() == 1) {
    return encode(definitions.front());
  }
  Json array = Json::array();
  for (const Location &location : definitions) {
    array.push_back(encode(location));
  }
  return array;
}

Json serialize_locations(const std::optional<std::vector<Location>> &locations) {
  return locations ? encode(*locations) : Json(nullptr);
}

Status Codec<FoldingRangeKind>::read(Json &value, FoldingRangeKind &out) {
  if (!value.is_string()) {
    return decode_failure(DecodeFailure::WrongType);
  }
  if (value.get_ref<const std::string &>() != "comment") {
    return decode_failure(DecodeFailure::UnknownValue);
  }
  out = FoldingRangeKind::Comment;
  return {};
}

Json serialize_prepare_rename(const std::optional<PrepareRenameResult> &result) {
  return result ? encode(*result) : Json(nullptr);
}

} // namespace orvex::lsp::protocol
