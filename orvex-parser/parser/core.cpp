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
  // The lexer notes the brackets and the quoted tokens with escapes, so
  // that the checks after it read only those.
  lexer::LexNotes notes;
  lexer::TokenList tokens = lexer::lex(text, options.roxygen_markdown, &notes);
  cst::ParseResult result;
  escapes::push_nul_escape_errors(tokens, notes.escaped, result.errors);
  tokens = split_closing_brackets(std::move(tokens), notes.brackets);
  escapes::push_unterminated_error(tokens, result.errors);
  notes = {};

  // The parser builds the tree as it reads the tokens.
  cst::TreeBuilder builder(std::move(source), cst::Language::R);
  builder.set_roxygen_markdown(options.roxygen_markdown);
  // The exact sizes are known only at the end. Real code has about 1.03
  // tree tokens per lexer token (roxygen lines are split and Rd macros
  // expand) and 0.25 to 0.40 nodes. Memory reserved but never written costs
  // no resident memory, small arrays give back what they did not use, and
  // an estimate that falls short only regrows.
  const std::size_t n_lexed = tokens.size();
  builder.reserve(n_lexed + n_lexed / 8 + 16, n_lexed / 5 * 2 + 16);
  // Tokens the tree holds already go back to the system as the parse moves
  // on: the tree and the token list of a large file are not both resident.
  struct Sink final : expr::ProgressSink {
    cst::TreeBuilder &builder;
    lexer::TokenList &lexed;
    Sink(cst::TreeBuilder &into, lexer::TokenList &from) : builder(into), lexed(from) {}
    void reached(std::uint64_t tokens_done) override {
      builder.populate_ahead();
      lexed.release_before(tokens_done);
    }
  } sink(builder, tokens);
  expr::Parser(tokens, builder, result.errors, options.roxygen_markdown, &sink).parse_file();
  // The tree's arrays are at their largest when the root closes: nothing of
  // the token list is resident by then.
  tokens.release_before(tokens.size());
  result.tree = builder.finish();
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
  std::vector<std::uint32_t> brackets;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const LexKind kind = tokens.kind(i);
    if (kind == LexKind::LBrack || kind == LexKind::LBrack2 || kind == LexKind::RBrack ||
        kind == LexKind::RBrack2) {
      brackets.push_back(static_cast<std::uint32_t>(i));
    }
  }
  return split_closing_brackets(std::move(tokens), brackets);
}

lexer::TokenList split_closing_brackets(lexer::TokenList tokens,
                                        std::span<const std::uint32_t> brackets) {
  // One forward pass over the brackets re-cuts every run of closing brackets
  // by the open brackets; only the runs that come out differently are kept
  // aside, and the list is then widened in place from the back. Most runs
  // (`x[[1]]`, `f(x[1])`) come out as they went in, so the list is rarely
  // touched.
  std::vector<lexer::TokenList::Splice> recuts;
  lexer::TokenList replacements;
  lexer::TokenList run;
  // The open brackets; a `[[` after the first of its two `]` is half closed.
  enum class Open : std::uint8_t { Bracket, Bracket2, HalfClosed };
  std::vector<Open> open;
  bool has_open = false;
  bool has_half_close = false;
  bool has_double_close = false;
  const std::size_t n_brackets = brackets.size();
  auto is_closer = [&tokens](std::size_t index) {
    const LexKind kind = tokens.kind(index);
    return kind == LexKind::RBrack || kind == LexKind::RBrack2;
  };
  for (std::size_t k = 0; k < n_brackets; ++k) {
    const std::size_t i = brackets[k];
    const LexKind kind = tokens.kind(i);
    if (kind == LexKind::LBrack || kind == LexKind::LBrack2) {
      has_open = has_open || kind == LexKind::LBrack;
      open.push_back(kind == LexKind::LBrack ? Open::Bracket : Open::Bracket2);
      continue;
    }
    if (!is_closer(i)) {
      throw InvariantError("split_closing_brackets: a noted bracket is not a bracket");
    }
    // A run is closing brackets at consecutive token indices.
    std::size_t last = k;
    while (last + 1 < n_brackets && brackets[last + 1] == brackets[last] + 1 &&
           is_closer(brackets[last + 1])) {
      ++last;
    }
    const std::size_t j = brackets[last] + 1;
    for (std::size_t m = i; m < j; ++m) {
      has_double_close = has_double_close || tokens.kind(m) == LexKind::RBrack2;
    }
    const LexToken token = tokens[i];
    const std::uint32_t run_end = tokens[j - 1].end();
    const char *base = token.data - token.start; // the source text
    auto push = [&run, base](std::uint32_t start, std::uint32_t length, LexKind run_kind) {
      run.push_back({start, length, base + start, run_kind});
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
    }
    k = last;
  }
  // Without a `]]`, or without both a `[` and a half-closed `[[` anywhere,
  // the list stays as the lexer made it.
  if (recuts.empty() || !(has_open || has_half_close) || !has_double_close) {
    return tokens;
  }
  tokens.widen(recuts, replacements);
  return tokens;
}

void push_parse_error(std::vector<cst::ParseError> &errors, std::string_view message,
                      cst::TextSpan span) {
  errors.push_back({std::string(message), span});
}

} // namespace orvex::parser::core
