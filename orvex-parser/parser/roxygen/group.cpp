// The grouping of `#'` lines into roxygen blocks.
#include "orvex-parser/parser/roxygen/group.hpp"

namespace orvex::parser::roxygen::group {

using lexer::LexKind;

namespace {

bool is_line_token(LexKind kind) noexcept {
  return kind == LexKind::Whitespace ||
         static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(LexKind::RoxygenAt);
}

} // namespace

std::uint64_t next_roxygen_line(const lexer::TokenList &tokens, std::uint64_t count,
                                std::uint64_t index) {
  std::uint64_t i = index + 1;
  while (i < count) {
    const LexKind kind = tokens[i].kind;
    if (kind == LexKind::Whitespace) {
      ++i;
    } else if (kind == LexKind::Comment && i + 1 < count &&
               tokens[i + 1].kind == LexKind::Newline) {
      i += 2;
    } else if (kind == LexKind::RoxygenMarker) {
      return i;
    } else {
      break;
    }
  }
  return count;
}

std::uint64_t parse_roxygen_block(const lexer::TokenList &tokens, std::uint64_t count,
                                  std::uint64_t first, cst::EventList &events,
                                  bool default_markdown) {
  // The markdown mode decides how the text of the lines is split into
  // inline nodes; one section of text tokens looks the same either way.
  static_cast<void>(default_markdown);
  events.push_back(cst::TreeEvent::enter(cst::CstKind::ROXYGEN_BLOCK));
  events.push_back(cst::TreeEvent::enter(cst::CstKind::ROXYGEN_SECTION));
  std::uint64_t i = first;
  for (;;) {
    events.push_back(cst::TreeEvent::token(i)); // the marker
    ++i;
    while (i < count && is_line_token(tokens[i].kind)) {
      events.push_back(cst::TreeEvent::token(i));
      ++i;
    }
    if (i >= count || tokens[i].kind != LexKind::Newline) {
      break;
    }
    const std::uint64_t marker = next_roxygen_line(tokens, count, i);
    if (marker == count) {
      break;
    }
    lexer::push_token_events(events, i, marker);
    i = marker;
  }
  events.push_back(cst::TreeEvent::leave());
  events.push_back(cst::TreeEvent::leave());
  return i;
}

} // namespace orvex::parser::roxygen::group
