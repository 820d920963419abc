// Rd macros over several lines: the tests for a macro that opens a block or
// stays open at the end of its line, and the builder that cuts the macro's
// name, option, braces and arguments out of the tokens, nesting the macros
// and the fenced code and lists inside it.
#include <algorithm>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-parser/parser/roxygen/build.hpp"
#include "orvex-parser/parser/roxygen/build/internal.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"
#include "orvex-parser/parser/roxygen/rd_macro.hpp"
#include "orvex-parser/parser/roxygen/tables.hpp"

namespace orvex::parser::roxygen::build {

using cst::CstKind;
using group::RoxygenLineClass;
using lexer::LexKind;

namespace {

// The text starts with `{` and that group does not close inside it.
bool has_open_brace_group(std::string_view text) noexcept {
  return !text.empty() && text[0] == '{' && !find_close(text, 0, '{', '}');
}

// `group_index` counts from zero, so for `href` the first argument is verbatim and the second is
// parsed for nested macros.
bool is_verbatim_argument(std::string_view name, int group_index) noexcept {
  return tables::is_verbatim_rd_macro(name) || name == "figure" ||
         (name == "href" && group_index == 0);
}

} // namespace

// The macro token holds the name and the groups that close on the line; the group still open is a
// text token right after it. `\item{a}` followed by `{b` passes when the table gives `\item` more
// than one argument.
bool Builder::is_open_multi_arg_macro(std::uint64_t index) const noexcept {
  if (kind_at(index) != LexKind::RoxygenRdMacro) {
    return false;
  }
  const std::string_view name = macro_name(tokens_[index].text());
  return !name.empty() && tables::rd_macro_arg_count(name) > 1 &&
         kind_at(index + 1) == LexKind::RoxygenText &&
         has_open_brace_group(tokens_[index + 1].text());
}

bool Builder::starts_block_rd_macro(std::uint64_t marker) const noexcept {
  if (!has_content(marker)) {
    return false;
  }
  const std::uint64_t first = first_content(marker);
  const lexer::LexToken &token = tokens_[first];
  if (token.kind == LexKind::RoxygenText) {
    const std::string_view text = token.text();
    const std::string_view name = macro_name(text);
    // `name` leaves out the backslash, so `name.size() + 1` is the index of the byte after it. The
    // size test must come first, since a bare name ends the text there.
    if (name.empty() || name.size() + 1 == text.size() || text[name.size() + 1] != '{') {
      return false;
    }
    if (find_close(text, name.size() + 1, '{', '}')) {
      return false;
    }
    return tables::is_block_rd_macro(name);
  }
  if (is_open_multi_arg_macro(first)) {
    return tables::is_block_rd_macro(macro_name(token.text()));
  }
  return false;
}

// Opens the node that `push_line_body` leaves. The comment marker and the blanks before the macro
// become children of that node.
MacroEnd Builder::push_block_rd_macro(std::uint64_t marker) {
  enter(CstKind::ROXYGEN_RD_MACRO);
  token(marker);
  std::uint64_t j = marker + 1;
  while (j < count_ && tokens_[j].kind == LexKind::Whitespace) {
    token(j);
    ++j;
  }
  return push_line_body(j);
}

// Cuts a text token from `from` up to the `}` that closes the current argument, and returns the
// offset after that brace, or the text's size when the argument stays open. `brace_stack` outlives
// the call, because a nested macro may close in a later token: 0 stands for a brace that opened a
// macro node, 1 for a plain one. With an empty stack, `a \emph{c} d}` gives the text `a `, a macro
// node around `c`, the text ` d` and the closing brace, and returns offset 13.
Builder::SplitResult Builder::split_macro_text(std::uint64_t index, std::size_t from,
                                               std::vector<std::uint8_t> &brace_stack) {
  const lexer::LexToken &token = tokens_[index];
  const std::string_view text = token.text();
  const std::uint64_t base = token.start;
  const std::size_t n = text.size();
  // Start of the text not yet appended. Plain braces and escapes stay in this run, which is
  // flushed before each piece that gets a node or token of its own.
  std::size_t pending = from;
  std::size_t p = from;
  auto flush = [&](std::size_t to) {
    synthesized(CstKind::ROXYGEN_TEXT, base + pending, base + to);
  };
  while (p < n) {
    const char c = text[p];
    if (c == '\\') {
      if (p + 1 < n && is_letter(static_cast<unsigned char>(text[p + 1]))) {
        std::size_t q = p + 2;
        while (q < n && is_alnum(static_cast<unsigned char>(text[q]))) {
          ++q;
        }
        if (q < n && text[q] == '{') {
          if (depth_ >= kMaxDepth) {
            // Too deep to nest: the brace counts as a plain one and the
            // name stays text.
            brace_stack.push_back(1);
            p = q + 1;
            continue;
          }
          flush(p);
          enter(CstKind::ROXYGEN_RD_MACRO);
          synthesized(CstKind::ROXYGEN_RD_MACRO_NAME, base + p, base + q);
          synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, base + q, base + q + 1);
          brace_stack.push_back(0);
          // Counted by hand and not with a `DepthGuard`, since the node can stay open after this
          // call returns. Each 0 on the stack owes one `leave()` and one decrement, paid at its
          // `}` or at the end of `push_line_body`.
          ++depth_;
          p = pending = q + 1;
          continue;
        }
        // A name without a brace is a complete macro node. The blanks after it are split off as
        // white space, so the next text run starts at a non-blank byte.
        flush(p);
        enter(CstKind::ROXYGEN_RD_MACRO);
        synthesized(CstKind::ROXYGEN_RD_MACRO_NAME, base + p, base + q);
        leave();
        std::size_t w = q;
        while (w < n && is_blank(text[w])) {
          ++w;
        }
        synthesized(CstKind::WHITESPACE, base + q, base + w);
        p = pending = w;
        continue;
      }
      // An escape takes two bytes, so `\}` closes nothing; the bound handles a backslash that ends
      // the token.
      p = std::min(p + 2, n);
      continue;
    }
    if (c == '{') {
      brace_stack.push_back(1);
      ++p;
      continue;
    }
    if (c == '}') {
      // The argument's own opening brace is never pushed, so a `}` on an empty stack is the one
      // that closes the argument.
      if (brace_stack.empty()) {
        flush(p);
        synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, base + p, base + p + 1);
        return {true, p + 1};
      }
      const std::uint8_t top = brace_stack.back();
      brace_stack.pop_back();
      if (top == 0) {
        flush(p);
        synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, base + p, base + p + 1);
        leave();
        --depth_;
        pending = p + 1;
      }
      ++p;
      continue;
    }
    ++p;
  }
  flush(n);
  return {false, n};
}

// Looks ahead, without appending anything, for the `}` that closes the argument, to bound a block
// starting on this line. `depth` is the number of braces already open inside the argument. If the
// brace is on this same line, `found` is false and no block is built. For the lines `- a` and `-
// b}`, the region ends at the newline before `- b}`. When a tag or the end of the tokens comes
// first, the region runs to `count_`.
Builder::BodyEnd Builder::find_macro_body_end(std::uint64_t marker, std::uint64_t depth) const {
  std::uint64_t open = depth;
  bool crossed_line = false;
  std::uint64_t region_end = count_;
  std::uint64_t i = first_content(marker);
  while (i < count_) {
    const lexer::LexToken &token = tokens_[i];
    if (token.kind == LexKind::RoxygenText) {
      const std::string_view text = token.text();
      for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] == '\\') {
          ++k;
        } else if (text[k] == '{') {
          ++open;
        } else if (text[k] == '}') {
          if (open == 0) {
            return {crossed_line, region_end};
          }
          --open;
        }
      }
      ++i;
    } else if (is_content_kind(token.kind)) {
      ++i;
    } else if (token.kind == LexKind::Newline) {
      const std::uint64_t next = next_line_marker(i);
      if (next == count_ || group::classify_line(tokens_, count_, next) == RoxygenLineClass::Tag) {
        return {true, count_};
      }
      crossed_line = true;
      region_end = i;
      i = first_content(next);
    } else {
      break;
    }
  }
  return {true, count_};
}

// Builds the macro whose head is at `start`, over as many lines as it needs. The caller must
// already have entered the macro node, which is left here. The result gives the next token to read
// and, when the macro closed inside a text token, the range after its last brace, which the caller
// must still append.
MacroEnd Builder::push_line_body(std::uint64_t start) {
  const DepthGuard guard(depth_);
  const std::uint32_t depth_on_entry = depth_;
  std::vector<std::uint8_t> brace_stack;
  int n_args = 1;
  int n_opened = 1;
  bool closed = false;
  MacroEnd result;
  // Splits a text token inside the open argument; an argument that closes
  // is followed directly by the next one while the macro takes more.
  auto split_text = [&](std::uint64_t index, std::size_t from) {
    const lexer::LexToken &token = tokens_[index];
    const std::string_view text = token.text();
    // With two arguments and `a}{b} c`, the first split stops at offset 2, the `{` there opens the
    // second argument, and the next split stops at 5, leaving ` c` as the rest.
    SplitResult split = split_macro_text(index, from, brace_stack);
    while (split.closed && n_opened < n_args && split.rest < text.size() &&
           text[split.rest] == '{') {
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, token.start + split.rest,
                  token.start + split.rest + 1);
      ++n_opened;
      split = split_macro_text(index, split.rest + 1, brace_stack);
    }
    if (split.closed) {
      result.rest_start = token.start + split.rest;
      result.rest_end = token.end();
    }
    return split.closed;
  };

  std::uint64_t i = start;
  if (i < count_ && tokens_[i].kind == LexKind::RoxygenRdMacro) {
    const lexer::LexToken &head = tokens_[i];
    const std::string_view text = head.text();
    const std::string_view name = macro_name(text);
    std::size_t j = 1 + name.size();
    synthesized(CstKind::ROXYGEN_RD_MACRO_NAME, head.start, head.start + j);
    n_args = tables::rd_macro_arg_count(name);
    if (j < text.size() && text[j] == '[') {
      // An option that does not close in the token runs to the token's end.
      const std::size_t option_end = find_close(text, j, '[', ']').value_or(text.size());
      synthesized(CstKind::ROXYGEN_RD_MACRO_OPT, head.start + j, head.start + option_end);
      j = option_end;
    }
    int n_groups = 0;
    while (j < text.size() && text[j] == '{') {
      const auto close = find_close(text, j, '{', '}');
      if (!close) {
        break;
      }
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, head.start + j, head.start + j + 1);
      // `*close` is one past the closing brace, so for `{ab}` at offset 0 it is 4 and the content
      // is the 2 bytes from offset 1.
      const std::string_view content = text.substr(j + 1, *close - 1 - (j + 1));
      if (is_verbatim_argument(name, n_groups)) {
        synthesized(CstKind::ROXYGEN_RD_MACRO_VERB, head.start + j + 1, head.start + *close - 1);
      } else {
        rd_macro::push_rd_macro_events(events_, content, head.start + j + 1);
      }
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, head.start + *close - 1, head.start + *close);
      ++n_groups;
      j = *close;
    }
    synthesized(CstKind::ROXYGEN_TEXT, head.start + j, head.end());
    // Counts the groups closed in the head plus the one that the next text token opens, so that
    // `split_text` knows how many arguments may still follow.
    n_opened = n_groups + 1;
    ++i;
    if (i < count_ && tokens_[i].kind == LexKind::RoxygenText &&
        tokens_[i].text().starts_with('{')) {
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, tokens_[i].start, tokens_[i].start + 1);
      closed = split_text(i, 1);
      ++i;
    }
  } else if (i < count_ && tokens_[i].kind == LexKind::RoxygenText &&
             tokens_[i].text().starts_with('\\')) {
    const lexer::LexToken &head = tokens_[i];
    const std::string_view name = macro_name(head.text());
    const std::size_t brace = 1 + name.size();
    synthesized(CstKind::ROXYGEN_RD_MACRO_NAME, head.start, head.start + brace);
    n_args = tables::rd_macro_arg_count(name);
    if (brace < head.length) {
      synthesized(CstKind::ROXYGEN_RD_MACRO_DELIM, head.start + brace, head.start + brace + 1);
      closed = split_text(i, brace + 1);
    }
    ++i;
  }

  // Passed to `starts_list` as an open paragraph. It starts true because the macro's own line
  // counts as text, under which `2. x` on the next line starts no list while `1. x` can.
  bool previous_line_has_content = true;
  while (!closed && i < count_) {
    const LexKind kind = tokens_[i].kind;
    if (kind == LexKind::RoxygenRdMacro && depth_ < kMaxDepth && is_open_multi_arg_macro(i)) {
      enter(CstKind::ROXYGEN_RD_MACRO);
      const MacroEnd nested = push_line_body(i);
      i = nested.next;
      if (nested.has_rest()) {
        // The nested macro closed inside the token before `next`. What follows its last brace
        // there belongs to this argument and may hold the brace that closes it, so splitting
        // resumes in the middle of that token.
        const std::uint64_t index = nested.next - 1;
        closed =
            split_text(index, static_cast<std::size_t>(nested.rest_start - tokens_[index].start));
      }
      continue;
    }
    if (kind == LexKind::RoxygenText) {
      closed = split_text(i, 0);
      ++i;
      continue;
    }
    if (is_content_kind(kind)) {
      token(i);
      ++i;
      continue;
    }
    if (kind != LexKind::Newline || i + 1 >= count_) {
      break;
    }
    const std::uint64_t next = next_line_marker(i);
    // A tag line ends the macro even when its braces are still open.
    if (next == count_ || group::classify_line(tokens_, count_, next) == RoxygenLineClass::Tag) {
      break;
    }
    const bool fence = has_content(next) && tokens_[first_content(next)].kind == LexKind::MdFence;
    if (depth_ < kMaxDepth && (fence || starts_list(next, previous_line_has_content))) {
      const BodyEnd body_end = find_macro_body_end(next, brace_stack.size());
      if (body_end.found) {
        // The block may not run past the line that closes the macro: it is
        // built as if the tokens ended before that line.
        tokens_between(i, next);
        // The block builders use `count_` both as the end of the tokens and as their "none" value,
        // so lowering it bounds them, nested calls included. It must be restored before the loop
        // goes on to the closing line.
        const std::uint64_t saved_count = count_;
        count_ = body_end.region_end;
        i = fence ? push_fenced_code(next, 1) : push_list(next, ListStartMode::AtMarker, 1);
        count_ = saved_count;
        previous_line_has_content = false;
        continue;
      }
    }
    // Takes only the newline, the marker and the blanks of a plain line. Its text is left to the
    // next pass of the loop, which has to look for braces in it.
    tokens_between(i, next + 1);
    previous_line_has_content =
        group::classify_line(tokens_, count_, next) != RoxygenLineClass::Blank;
    i = next + 1;
    while (i < count_ && tokens_[i].kind == LexKind::Whitespace) {
      token(i);
      ++i;
    }
  }
  // The stack is empty when the macro closed. Otherwise the nested nodes still open are left here,
  // innermost first; plain braces opened no node.
  for (auto entry = brace_stack.rbegin(); entry != brace_stack.rend(); ++entry) {
    if (*entry == 0) {
      leave();
      --depth_;
    }
  }
  check_invariant(depth_ == depth_on_entry, "multi-line Rd macro nesting is balanced");
  leave();
  result.next = i;
  return result;
}

} // namespace orvex::parser::roxygen::build
