// Rd macro expansion. Macros nest as deep as their braces, which a line of
// user text can make arbitrarily deep, so the walk keeps its own stack of
// open macros instead of recursing.
#include "orvex-parser/parser/roxygen/rd_macro.hpp"
#include "orvex-base/ascii.hpp"

#include <optional>
#include <vector>

#include "orvex-parser/parser/expr.hpp"
#include "orvex-parser/parser/roxygen/lex.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::parser::roxygen::rd_macro {

using cst::CstKind;

namespace {

// Rd macros nested deeper than this stay text inside the innermost macro
// taken: half the parser's nesting limit, as for the other roxygen nesting.
constexpr std::size_t kMaxMacroDepth = expr::kMaxNestingDepth / 2;

using ascii::is_alnum;
using ascii::is_letter;

// The position just after the bracket closing the one at `position`, or none
// before `end`; a backslash skips the byte after it.
std::optional<std::size_t> find_close(std::string_view text, std::size_t position, std::size_t end,
                                      char open, char close) {
  std::size_t depth = 0;
  for (std::size_t j = position; j < end; ++j) {
    if (text[j] == '\\') {
      ++j;
    } else if (text[j] == open) {
      ++depth;
    } else if (text[j] == close && --depth == 0) {
      return j + 1;
    }
  }
  return std::nullopt;
}

struct TreeSink {
  cst::TreeBuilder &builder;
  std::uint64_t offset;
  void enter() { builder.start_node(CstKind::ROXYGEN_RD_MACRO); }
  void token(CstKind kind, std::size_t from, std::size_t to) {
    builder.token(kind, static_cast<std::uint32_t>(offset + from),
                  static_cast<std::uint32_t>(offset + to));
  }
  void leave() { builder.finish_node(); }
};

struct EventSink {
  BlockSink &events;
  std::uint64_t offset;
  void enter() { events.push_back(cst::TreeEvent::enter(CstKind::ROXYGEN_RD_MACRO)); }
  void token(CstKind kind, std::size_t from, std::size_t to) {
    events.push_back(cst::TreeEvent::synthesized(kind, offset + from, offset + to));
  }
  void leave() { events.push_back(cst::TreeEvent::leave()); }
};

struct CountSink {
  MacroSize &size;
  void enter() { ++size.n_nodes; }
  void token(CstKind, std::size_t, std::size_t) { ++size.n_tokens; }
  void leave() {}
};

// One open macro, or the top-level text (`is_macro` false), with the state
// of the walk over the content it is in.
struct Frame {
  bool is_macro = false;
  std::size_t end = 0;     // end of the macro's text
  std::size_t cursor = 0;  // next unread byte of the macro outside content
  std::string_view name;   // without the backslash
  int n_taken = 0;         // arguments taken so far
  bool in_content = false; // walking the content of an argument
  std::size_t content_begin = 0;
  std::size_t content_end = 0; // position of the content's closing `}`
  std::size_t walk = 0;        // next byte of the content to examine
  std::size_t piece = 0;       // start of the pending text piece
};

template <typename Sink>
void open_macro(Sink &sink, std::string_view text, std::size_t begin, std::size_t end,
                std::vector<Frame> &stack) {
  sink.enter();
  std::size_t j = begin + 1;
  if (j < end && is_letter(static_cast<unsigned char>(text[j]))) {
    while (j < end && is_alnum(static_cast<unsigned char>(text[j]))) {
      ++j;
    }
  }
  sink.token(CstKind::ROXYGEN_RD_MACRO_NAME, begin, j);
  Frame frame;
  frame.is_macro = true;
  frame.end = end;
  frame.name = text.substr(begin + 1, j - begin - 1);
  if (j < end && text[j] == '[') {
    const std::size_t option_end = find_close(text, j, end, '[', ']').value_or(end);
    sink.token(CstKind::ROXYGEN_RD_MACRO_OPT, j, option_end);
    j = option_end;
  }
  frame.cursor = j;
  stack.push_back(frame);
}

bool is_verbatim_argument(std::string_view name, int n_taken) noexcept {
  return tables::is_verbatim_rd_macro(name) || name == "figure" || (name == "href" && n_taken == 0);
}

template <typename Sink> void expand(Sink &sink, std::string_view text, bool whole_text_is_macro) {
  std::vector<Frame> stack;
  if (whole_text_is_macro) {
    open_macro(sink, text, 0, text.size(), stack);
  } else {
    Frame top;
    top.in_content = true;
    top.content_end = text.size();
    stack.push_back(top);
  }
  while (!stack.empty()) {
    Frame &frame = stack.back();
    if (frame.in_content) {
      // Look for the next macro in the content: at a backslash preceded by
      // an even number of backslashes that the scanner accepts.
      const std::string_view content =
          text.substr(frame.content_begin, frame.content_end - frame.content_begin);
      std::size_t n_backslashes = 0;
      std::optional<std::size_t> macro_at;
      std::optional<std::size_t> macro_end;
      for (std::size_t k = frame.walk - frame.content_begin; k < content.size(); ++k) {
        if (content[k] != '\\') {
          n_backslashes = 0;
          continue;
        }
        // Past the parser's nesting limit a nested macro stays plain text,
        // so the tree's depth stays bounded for every later pass.
        if (n_backslashes % 2 == 0 && stack.size() < kMaxMacroDepth) {
          if (auto end = lex::scan_rd_macro(content, k)) {
            macro_at = k;
            macro_end = *end;
            break;
          }
        }
        ++n_backslashes;
      }
      if (macro_at) {
        const std::size_t begin = frame.content_begin + *macro_at;
        const std::size_t end = frame.content_begin + *macro_end;
        if (begin > frame.piece) {
          sink.token(CstKind::ROXYGEN_TEXT, frame.piece, begin);
        }
        frame.walk = frame.piece = end;
        open_macro(sink, text, begin, end, stack); // invalidates `frame`
        continue;
      }
      if (frame.content_end > frame.piece) {
        sink.token(CstKind::ROXYGEN_TEXT, frame.piece, frame.content_end);
      }
      if (!frame.is_macro) {
        stack.pop_back();
        continue;
      }
      sink.token(CstKind::ROXYGEN_RD_MACRO_DELIM, frame.content_end, frame.content_end + 1);
      frame.in_content = false;
      frame.cursor = frame.content_end + 1;
      ++frame.n_taken;
      continue;
    }
    // Between arguments: the first brace group is always taken, further
    // ones up to the macro's argument count.
    const bool wants_argument =
        frame.n_taken == 0 || frame.n_taken < tables::rd_macro_arg_count(frame.name);
    if (wants_argument && frame.cursor < frame.end && text[frame.cursor] == '{') {
      if (auto close = find_close(text, frame.cursor, frame.end, '{', '}')) {
        const std::size_t open = frame.cursor;
        sink.token(CstKind::ROXYGEN_RD_MACRO_DELIM, open, open + 1);
        if (is_verbatim_argument(frame.name, frame.n_taken)) {
          if (*close - 1 > open + 1) {
            sink.token(CstKind::ROXYGEN_RD_MACRO_VERB, open + 1, *close - 1);
          }
          sink.token(CstKind::ROXYGEN_RD_MACRO_DELIM, *close - 1, *close);
          frame.cursor = *close;
          ++frame.n_taken;
        } else {
          frame.in_content = true;
          frame.content_begin = frame.walk = frame.piece = open + 1;
          frame.content_end = *close - 1;
        }
        continue;
      }
    }
    if (frame.cursor < frame.end) {
      sink.token(CstKind::ROXYGEN_TEXT, frame.cursor, frame.end);
    }
    sink.leave();
    stack.pop_back();
  }
}

} // namespace

void build_rd_macro(cst::TreeBuilder &builder, std::string_view text, std::uint64_t offset) {
  TreeSink sink{builder, offset};
  expand(sink, text, true);
}

MacroSize count_rd_macro(std::string_view text) {
  MacroSize size;
  CountSink sink{size};
  expand(sink, text, true);
  return size;
}

void push_rd_macro_events(BlockSink events, std::string_view text, std::uint64_t offset) {
  EventSink sink{events, offset};
  expand(sink, text, false);
}

} // namespace orvex::parser::roxygen::rd_macro
