// The parse entry point, the closing-bracket pre-pass, and the reserved
// words shared by the expression parser and the language server.
#include "orvex-parser/parser/core.hpp"

#include <algorithm>
#include <array>

#include "orvex-base/error.hpp"

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/verify.hpp"
#include "orvex-parser/parser/escapes.hpp"
#include "orvex-parser/parser/expr.hpp"
#include "orvex-parser/parser/tree_builder.hpp"

namespace orvex::parser::core {

using lexer::LexKind;
using lexer::LexToken;

namespace {

cst::ParseResult refuse_too_large(std::uint64_t size) {
  cst::ParseResult refused;
  refused.tree = cst::TreeBuilder(SharedText(), cst::Language::R).finish();
  push_parse_error(refused.errors, too_large_message(size), {0, 0});
  return refused;
}

} // namespace

cst::ParseResult parse(std::string_view text, const ParseOptions &options) {
  // A text too large is refused before a byte of it is copied.
  if (!fits_in_tree(text.size())) {
    return refuse_too_large(text.size());
  }
  return parse(SharedText(text), options);
}

cst::ParseResult parse(SharedText source, const ParseOptions &options) {
  const std::string_view text = source.view();
  if (!fits_in_tree(text.size())) {
    return refuse_too_large(text.size());
  }
  lexer::TokenList tokens = split_closing_brackets(lexer::lex(text, options.roxygen_markdown));
  cst::EventList events;
  // Typical code has 1.6 events per token (each token, and the Enter and
  // Leave of one node per three tokens); reserving two per token avoids
  // regrowing, and copying, a large list.
  events.reserve(2 * tokens.size() + 16);
  cst::ParseResult result;
  escapes::push_nul_escape_errors(tokens, result.errors);
  escapes::push_unterminated_error(tokens, result.errors);
  expr::Parser(tokens, events, result.errors, options.roxygen_markdown).parse_file();
  result.tree = tree_builder::build_tree(std::move(source), tokens, events);
#ifdef ORVEX_VERIFY_TREES
  cst::verify_or_throw(*result.tree);
#endif
  return result;
}

std::string too_large_message(std::uint64_t size) {
  return "input of " + std::to_string(size) + " bytes is too large to parse (at most " +
         std::to_string(kMaxTextBytes) + " bytes)";
}

std::string reconstruct_text(std::string_view text) {
  cst::ParseResult result = parse(text, ParseOptions{});
  std::string out;
  out.reserve(text.size());
  for (cst::WalkEvent event : result.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token) {
      out += event.element.text();
    }
  }
  return out;
}

bool is_reserved_constant(std::string_view text) noexcept {
  static constexpr std::array<std::string_view, 10> kConstants = {
      "NA",    "Inf",      "NaN",         "NULL",        "TRUE",
      "FALSE", "NA_real_", "NA_integer_", "NA_complex_", "NA_character_"};
  for (std::string_view constant : kConstants) {
    if (text == constant) {
      return true;
    }
  }
  return false;
}

bool is_reserved_word(std::string_view text) noexcept {
  return is_reserved_constant(text) || text == "next" || text == "break";
}

lexer::TokenList split_closing_brackets(lexer::TokenList tokens) {
  // One forward pass re-cuts every run of closing brackets by the open
  // brackets; only the runs that come out differently are kept aside, and
  // the list is then widened in place from the back. Most runs (`x[[1]]`,
  // `f(x[1])`) come out as they went in, so the list is rarely touched.
  struct Recut {
    std::size_t first;     // index of the run's first token
    std::size_t count_in;  // its tokens before
    std::size_t out_begin; // its new tokens in `replacements`
    std::size_t count_out;
  };
  std::vector<Recut> recuts;
  lexer::TokenList replacements;
  lexer::TokenList run;
  // The open brackets; a `[[` after the first of its two `]` is half closed.
  enum class Open : std::uint8_t { Bracket, Bracket2, HalfClosed };
  std::vector<Open> open;
  bool has_open = false;
  bool has_half_close = false;
  bool has_double_close = false;
  const std::size_t n = tokens.size();
  std::size_t growth = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const LexToken &token = tokens[i];
    if (token.kind == LexKind::LBrack || token.kind == LexKind::LBrack2) {
      has_open = has_open || token.kind == LexKind::LBrack;
      open.push_back(token.kind == LexKind::LBrack ? Open::Bracket : Open::Bracket2);
      continue;
    }
    if (token.kind != LexKind::RBrack && token.kind != LexKind::RBrack2) {
      continue;
    }
    std::size_t j = i;
    while (j < n && (tokens[j].kind == LexKind::RBrack || tokens[j].kind == LexKind::RBrack2)) {
      has_double_close = has_double_close || tokens[j].kind == LexKind::RBrack2;
      ++j;
    }
    const std::uint32_t run_end = tokens[j - 1].end();
    const char *base = token.data - token.start; // the source text
    auto push = [&run, base](std::uint32_t start, std::uint32_t length, LexKind kind) {
      run.push_back({start, length, base + start, kind});
    };
    run.clear();
    std::uint32_t p = token.start;
    while (p < run_end) {
      const Open top = open.empty() ? Open::Bracket : open.back();
      if (!open.empty() && top == Open::Bracket2 && run_end - p >= 2) {
        push(p, 2, LexKind::RBrack2);
        open.pop_back();
        p += 2;
        continue;
      }
      // One `]`: it closes a `[` or the second half of a `[[`, starts closing
      // a `[[` whose run ends here (`x[[1] ]`), or closes nothing.
      push(p, 1, LexKind::RBrack);
      p += 1;
      if (!open.empty() && top == Open::Bracket2) {
        open.back() = Open::HalfClosed;
        has_half_close = true;
      } else if (!open.empty()) {
        open.pop_back();
      }
    }
    if (!std::equal(run.begin(), run.end(), tokens.begin() + static_cast<std::ptrdiff_t>(i),
                    tokens.begin() + static_cast<std::ptrdiff_t>(j))) {
      // The lexer cuts a run into the fewest tokens, so a re-cut never has
      // fewer; a list that is not the lexer's is re-cut the same way.
      if (run.size() < j - i) {
        throw InvariantError("split_closing_brackets: a run of closing brackets shrank");
      }
      recuts.push_back({i, j - i, replacements.size(), run.size()});
      replacements.append(run.begin(), run.end());
      growth += run.size() - (j - i);
    }
    i = j - 1;
  }
  // Without a `]]`, or without both a `[` and a half-closed `[[` anywhere,
  // the list stays as the lexer made it.
  if (recuts.empty() || !(has_open || has_half_close) || !has_double_close) {
    return tokens;
  }
  // The re-cut runs are spliced in with one forward copy.
  lexer::TokenList out;
  out.reserve(n + growth);
  std::size_t read = 0;
  for (const Recut &recut : recuts) {
    out.append(tokens.begin() + static_cast<std::ptrdiff_t>(read),
               tokens.begin() + static_cast<std::ptrdiff_t>(recut.first));
    const auto first = replacements.begin() + static_cast<std::ptrdiff_t>(recut.out_begin);
    out.append(first, first + static_cast<std::ptrdiff_t>(recut.count_out));
    read = recut.first + recut.count_in;
  }
  out.append(tokens.begin() + static_cast<std::ptrdiff_t>(read), tokens.end());
  return out;
}

void push_parse_error(std::vector<cst::ParseError> &errors, std::string_view message,
                      cst::TextSpan span) {
  errors.push_back({std::string(message), span});
}

} // namespace orvex::parser::core
