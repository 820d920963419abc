// The formatter's entry points: a file's text or tree to formatted text.
//
// `format_tree` checks the file first (an `ERROR` token fails it, a
// skip-file directive keeps it as written), hands the root's statement lines
// to the engine, prints the layout and converts its line endings; finding
// the unused directives formats the file once more without each candidate.
#include "orvex-formatter/formatter/format.hpp"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "orvex-formatter/formatter/directives.hpp"
#include "orvex-formatter/formatter/engine.hpp"
#include "orvex-formatter/formatter/line_endings.hpp"
#include "orvex-formatter/formatter/printer.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/ast/quoting.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/directive.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::formatter {

namespace {

using cst::CstKind;
using rules::is_token_of;

// True when `comment` stands on a line of its own among its siblings: only
// white space between it and the line breaks (or the container's ends)
// before and after it.
bool stands_on_own_line(CstToken comment) {
  for (CstElement before = comment.prev_sibling(); before; before = before.prev_sibling()) {
    if (is_token_of(before, CstKind::NEWLINE)) {
      break;
    }
    if (!is_token_of(before, CstKind::WHITESPACE)) {
      return false;
    }
  }
  for (CstElement after = comment.next_sibling(); after; after = after.next_sibling()) {
    if (is_token_of(after, CstKind::NEWLINE)) {
      break;
    }
    if (!is_token_of(after, CstKind::WHITESPACE)) {
      return false;
    }
  }
  return true;
}

// Whether ignoring the directive in `comment` could change the output: a
// skip-file anywhere, a skip or off that stands as a statement line of its
// own in the file's or a block's statement list.
bool is_unused_directive_candidate(CstToken comment) {
  const auto parsed = ::orvex::directive::parse_directive(comment.text());
  if (!parsed) {
    return false;
  }
  const auto *found = std::get_if<::orvex::directive::Directive>(&*parsed);
  if (found == nullptr || found->scope == ::orvex::directive::DirectiveScope::Lint) {
    return false;
  }
  switch (found->action) {
  case ::orvex::directive::DirectiveAction::SkipFile:
    return true;
  case ::orvex::directive::DirectiveAction::On:
    return false;
  case ::orvex::directive::DirectiveAction::Skip:
  case ::orvex::directive::DirectiveAction::Off:
    break;
  }
  const CstNode parent = comment.parent();
  const CstKind parent_kind = parent ? cst::kind_from_raw(parent.raw_kind()) : CstKind::ERROR;
  return (parent_kind == CstKind::ROOT || parent_kind == CstKind::BLOCK_EXPR) &&
         stands_on_own_line(comment);
}

} // namespace

// Lays out the file and prints it, a piece of about `piece_nodes` layout
// nodes at a time (0: all at once); each piece's layout is freed once it is
// printed, so a large file never holds the layout of all its statements.
// The pieces end before a blank line between top-level statements, where
// printing them apart and joining them with a line break prints the same
// text. The layout lives only here: it is freed before the caller converts
// line endings, so that a large file never holds its layout and two copies
// of its output at once.
FormatResult<std::string> detail::print_layout(CstNode root, const FormatOptions &options,
                                               std::optional<cst::TextSpan> ignored_directive,
                                               std::size_t piece_nodes) {
  const ElementVec children = rules::children_with_tokens_vec(root);
  FormatResult<std::vector<StatementLine>> lines = split_lines(children, "root");
  if (!lines) {
    return std::unexpected(std::move(lines.error()));
  }
  const std::vector<VerbatimRegion> regions =
      find_verbatim_regions(*lines, lines->size(), ignored_directive);
  // A layout has up to about 1.75 nodes and child slots per token; reserving
  // that once spares the copies of growing by doubling, and pages reserved
  // but never used cost nothing. A piece stops soon after its limit, unless
  // one statement is larger.
  const std::size_t tokens = root.tree()->token_count();
  std::size_t reserved = tokens * 7 / 4 + 64;
  if (piece_nodes != 0) {
    reserved = std::min(reserved, piece_nodes + piece_nodes / 2);
  }
  // The output is about as long as the source; indentation can add some.
  const std::size_t source_size = root.tree()->text().size();
  std::string output;
  output.reserve(source_size + source_size / 8);
  const ast::QuotedCode quoted = ast::QuotedCode::of_file(root);
  std::size_t next = 0;
  while (next < lines->size()) {
    IrArena arena;
    arena.reserve(reserved, reserved);
    // Nearly every text is a token's, kept as a view of the tree's text.
    arena.set_source(root.tree()->text());
    const FormatContext ctx{options, ignored_directive, arena, &quoted};
    FormatResult<StatementListPiece> piece =
        format_statement_list_piece(*lines, next, lines->size(), 0, regions, piece_nodes, ctx);
    if (!piece) {
      return std::unexpected(std::move(piece.error()));
    }
    if (next != 0) {
      output.push_back('\n');
    }
    output += printer::print(piece->output.ir, options.line_width, options.indent_width, 0, 0,
                             printer::PrintMode::Break);
    next = piece->next_line;
  }
  return output;
}

FormatResult<std::string> format_source(std::string_view text, const FormatOptions &options,
                                        const parser::core::ParseOptions &parse_options) {
  const cst::ParseResult parsed = parser::core::parse(text, parse_options);
  if (!parsed.ok()) {
    return std::unexpected(parse_failure(text, parsed.errors));
  }
  return format_tree(parsed.root(), options, text);
}

FormatResult<std::string> format_tree(CstNode root, const FormatOptions &options,
                                      std::string_view source,
                                      std::optional<cst::TextSpan> ignored_directive) {
  FormatResult<bool> leave_as_written = preflight_check(root, ignored_directive);
  if (!leave_as_written) {
    return std::unexpected(std::move(leave_as_written.error()));
  }
  if (*leave_as_written) {
    return std::string(source);
  }
  FormatResult<std::string> printed =
      detail::print_layout(root, options, ignored_directive, detail::kLayoutPieceNodes);
  if (!printed) {
    return std::unexpected(std::move(printed.error()));
  }
  // A final line break is kept, whether "\n", "\r\n" or a lone "\r".
  const bool ends_with_line_break =
      !source.empty() && (source.back() == '\n' || source.back() == '\r');
  if (ends_with_line_break && (printed->empty() || printed->back() != '\n')) {
    *printed += '\n';
  } else if (!ends_with_line_break && printed->ends_with('\r')) {
    // A comment on a "\r\n" line holds the "\r" of its line ending. When
    // that line break goes with the blank text after it, its "\r" goes
    // too: left at the end, it would be a line break of its own.
    printed->pop_back();
  }
  const std::string_view newline =
      printer::resolve_line_ending(options.line_ending, from_first_line_end(root));
  if (newline == "\n" && printed->find('\r') == std::string::npos) {
    return std::move(*printed);
  }
  const std::vector<KeptRun> kept =
      kept_source_runs(root, root.span(), ignored_directive, !options.roxygen);
  return convert_layout_line_endings(*printed, newline, kept);
}

FormatResult<std::pair<std::string, std::vector<cst::TextSpan>>>
format_and_find_unused_directives(std::string_view text, const FormatOptions &options,
                                  const parser::core::ParseOptions &parse_options) {
  const cst::ParseResult parsed = parser::core::parse(text, parse_options);
  if (!parsed.ok()) {
    return std::unexpected(parse_failure(text, parsed.errors));
  }
  return format_tree_and_find_unused_directives(parsed.root(), options, text);
}

FormatResult<std::pair<std::string, std::vector<cst::TextSpan>>>
format_tree_and_find_unused_directives(CstNode root, const FormatOptions &options,
                                       std::string_view text) {
  FormatResult<std::string> formatted = format_tree(root, options, text);
  if (!formatted) {
    return std::unexpected(std::move(formatted.error()));
  }
  std::vector<cst::TextSpan> unused;
  const cst::SyntaxTree &tree = *root.tree();
  for (std::uint32_t id = 0; id < tree.token_count(); ++id) {
    const CstToken token = tree.token(cst::TokenId(id));
    if (cst::kind_from_raw(token.raw_kind()) != CstKind::COMMENT ||
        !is_unused_directive_candidate(token)) {
      continue;
    }
    const cst::TextSpan span{token.span().start,
                             token.span().start + static_cast<std::uint32_t>(token.text().size())};
    // When the file no longer formats without the directive, the directive
    // protects something and is in use.
    const FormatResult<std::string> without = format_tree(root, options, text, span);
    if (without && *without == *formatted) {
      unused.push_back(span);
    }
  }
  return std::pair{std::move(*formatted), std::move(unused)};
}

FormatResult<bool> preflight_check(CstNode root, std::optional<cst::TextSpan> ignored_directive) {
  const CstToken first = root.first_token();
  const CstToken last = root.last_token();
  if (!first) {
    return false;
  }
  const cst::SyntaxTree &tree = *root.tree();
  bool skip_file = false;
  for (std::uint32_t id = first.id().value(); id <= last.id().value(); ++id) {
    const CstToken token = tree.token(cst::TokenId(id));
    const CstKind kind = cst::kind_from_raw(token.raw_kind());
    if (kind == CstKind::ERROR) {
      return std::unexpected(FormatError::Unsupported{CstKind::ERROR, std::string(token.text())});
    }
    if (skip_file || kind != CstKind::COMMENT) {
      continue;
    }
    if (ignored_directive && token.span() == *ignored_directive) {
      continue;
    }
    skip_file = is_skip_file_directive(token.text());
  }
  return skip_file;
}

std::string apply_line_ending(std::string_view text, std::string_view newline) {
  std::string lf;
  lf.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    lf += text[i];
  }
  if (newline == "\n") {
    return lf;
  }
  std::string out;
  out.reserve(lf.size() + lf.size() / 16);
  for (const char c : lf) {
    if (c == '\n') {
      out += newline;
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace orvex::formatter
