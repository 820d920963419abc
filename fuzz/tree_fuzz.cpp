// Fuzzes the tree builder and navigation: the input bytes are read as a
// program of open-node, token and close-node steps over a text made of the
// input itself. Every well-formed program must build a tree that holds its
// text byte for byte and verifies (`cst::verify`), and navigation must agree
// with it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/verify.hpp"

namespace {

using namespace orvex::cst;

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string text;
  std::vector<SourceToken> tokens;
  EventList events;
  int depth = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint8_t byte = data[i];
    switch (byte % 4) {
    case 0:
      events.push_back(TreeEvent::enter_raw(static_cast<RawKind>(1 + byte % 106)));
      ++depth;
      break;
    case 1:
      if (depth > 0) {
        events.push_back(TreeEvent::leave());
        --depth;
      }
      break;
    default: {
      // A token of 0 to 3 bytes copied from the input that follows.
      std::size_t length = std::min<std::size_t>(byte % 3 + (byte & 4 ? 1 : 0), size - i - 1);
      auto start = static_cast<std::uint32_t>(text.size());
      text.append(reinterpret_cast<const char *>(data + i + 1), length);
      tokens.push_back(
          {start, static_cast<std::uint32_t>(text.size()), static_cast<RawKind>(byte % 107)});
      events.push_back(TreeEvent::token(tokens.size() - 1));
      i += length;
      break;
    }
    }
  }
  while (depth-- > 0) {
    events.push_back(TreeEvent::leave());
  }
  auto tree = build_tree(orvex::SharedText(text), tokens, events);
  if (const auto verified = verify(*tree); !verified) {
    std::fprintf(stderr, "tree_fuzz: %s\n", verified.error().c_str());
    std::abort();
  }
  // Navigation agrees with the arrays: the walk gives back the text, and
  // sibling links run both ways.
  std::string joined;
  for (WalkEvent event : tree->root().preorder()) {
    if (event.kind == WalkEvent::Kind::Token) {
      CstElement next = event.element.next_sibling();
      require(!next || next.prev_sibling() == event.element);
      joined += event.element.text();
    }
  }
  require(joined == text);
  return 0;
}
