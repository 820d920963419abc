// The kept source texts of formatted output and its line-ending conversion.
#include "orvex-formatter/formatter/line_endings.hpp"

#include <algorithm>

#include "orvex-formatter/formatter/directives.hpp"
#include "orvex-formatter/formatter/engine.hpp"
#include "orvex-formatter/formatter/render.hpp"
#include "orvex-formatter/formatter/rules/helpers.hpp"
#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/parser/lexer.hpp"

namespace orvex::formatter {

namespace {

using cst::CstKind;
using cst::TextSpan;

bool holds_line_break(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

// A string or a quoted name (`` `a b` ``) holding a line break: copied byte
// for byte, and no other token holds one.
bool is_multi_line_token(CstKind kind, std::string_view text) {
  return (kind == CstKind::STRING || kind == CstKind::IDENT) && holds_line_break(text);
}

bool is_roxygen_text_kind(CstKind kind) {
  const auto raw = cst::to_raw(kind);
  return raw > cst::to_raw(CstKind::ROXYGEN_MARKER) &&
         raw <= cst::to_raw(CstKind::ROXYGEN_MD_INDENTED_CODE);
}

// The regions that the format directives of one statement container keep.
void push_region_spans(CstNode container, std::optional<TextSpan> ignored,
                       std::vector<TextSpan> &spans) {
  ElementVec elements;
  if (cst::kind_from_raw(container.raw_kind()) == CstKind::BLOCK_EXPR) {
    FormatResult<ElementVec> inner = render::block_inner_elements(container);
    if (!inner) {
      return;
    }
    elements = std::move(*inner);
  } else {
    elements = rules::children_with_tokens_vec(container);
  }
  FormatResult<std::vector<StatementLine>> lines = split_lines(elements, "root");
  if (!lines) {
    return;
  }
  for (const VerbatimRegion &region : find_verbatim_regions(*lines, lines->size(), ignored)) {
    spans.push_back(TextSpan{region.start, region.end});
  }
}

} // namespace

std::string_view from_first_line_end(CstNode root) {
  const cst::SyntaxTree &tree = *root.tree();
  for (std::uint32_t id = 0; id < tree.token_count(); ++id) {
    const cst::CstToken token = tree.token(cst::TokenId(id));
    const CstKind kind = cst::kind_from_raw(token.raw_kind());
    if (kind == CstKind::STRING || kind == CstKind::IDENT) {
      continue;
    }
    const std::string_view text = token.text();
    if (const std::size_t found = text.find_first_of("\r\n"); found != std::string_view::npos) {
      return tree.text().substr(token.span().start + found);
    }
  }
  return {};
}

std::vector<KeptRun> kept_source_runs(CstNode root, TextSpan within,
                                      std::optional<TextSpan> ignored_directive,
                                      bool roxygen_copied) {
  std::vector<TextSpan> spans;
  std::vector<std::uint32_t> multi_line_starts; // in source order
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      continue;
    }
    const CstKind kind = cst::kind_from_raw(event.element.raw_kind());
    if (event.kind == cst::WalkEvent::Kind::Token) {
      if (is_multi_line_token(kind, event.element.text())) {
        spans.push_back(event.element.span());
        if (within.start <= event.element.span().start) {
          multi_line_starts.push_back(event.element.span().start);
        }
      }
      continue;
    }
    const CstNode node = event.element.as_node();
    if (kind == CstKind::ROOT || kind == CstKind::BLOCK_EXPR) {
      push_region_spans(node, ignored_directive, spans);
    } else if (kind == CstKind::ROXYGEN_BLOCK && roxygen_copied) {
      spans.push_back(node.span());
    }
  }
  std::sort(spans.begin(), spans.end(), [](TextSpan a, TextSpan b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  const std::string_view source = root.tree()->text();
  std::vector<KeptRun> runs;
  std::uint32_t covered_until = 0;
  bool any = false;
  for (const TextSpan span : spans) {
    if (any && span.start < covered_until) {
      continue; // inside a run already kept
    }
    if (span.end <= within.start || within.end <= span.start) {
      continue; // outside the text that was formatted
    }
    const std::string_view text = source.substr(span.start, span.length());
    if (!holds_line_break(text)) {
      continue;
    }
    const auto before =
        std::lower_bound(multi_line_starts.begin(), multi_line_starts.end(), span.start);
    runs.push_back(KeptRun{text, static_cast<std::size_t>(before - multi_line_starts.begin())});
    covered_until = span.end;
    any = true;
  }
  return runs;
}

std::string convert_layout_line_endings(std::string_view printed, std::string_view newline,
                                        std::span<const KeptRun> kept_runs) {
  if (newline == "\n" && printed.find('\r') == std::string_view::npos) {
    return std::string(printed);
  }
  std::string out;
  out.reserve(printed.size() + printed.size() / 16);
  std::size_t position = 0;
  // Outside the kept runs every "\n" is a line break of the layout. A
  // comment keeps the "\r" of a "\r\n" source line in its text, so "\r\n"
  // there is one line break too. After a kept run that ends in "\r" (a
  // kept comment), the layout's "\n" completes that run's own "\r\n".
  const auto convert_up_to = [&](std::size_t stop) {
    while (position < stop) {
      const char c = printed[position];
      if (c == '\r' && position + 1 < stop && printed[position + 1] == '\n') {
        out += newline;
        position += 2;
      } else if (c == '\n') {
        const bool completes_crlf = !out.empty() && out.back() == '\r' && newline != "\r";
        out += completes_crlf ? std::string_view("\n") : newline;
        ++position;
      } else {
        out += c;
        ++position;
      }
    }
  };
  // Where a kept run may start in the printed text: at a token outside
  // roxygen text, with as many multi-line strings and quoted names before it
  // as before the run in the source. A string run is thus found only at its
  // own token; a run found elsewhere cannot hold such a token, so it holds
  // no line break that belongs to a value.
  // Each such start with the number of those tokens before it, in order.
  std::vector<std::pair<std::uint32_t, std::size_t>> starts;
  std::size_t multi_line_before = 0;
  for (const parser::lexer::LexToken token : parser::lexer::lex(printed, false)) {
    const CstKind kind = parser::lexer::lexer_kind_to_syntax(token.kind);
    if (!is_roxygen_text_kind(kind)) {
      starts.emplace_back(token.start, multi_line_before);
    }
    if (is_multi_line_token(kind, token.text())) {
      ++multi_line_before;
    }
  }
  const auto confirms = [&](std::size_t offset, const KeptRun &run) {
    const auto at = std::lower_bound(
        starts.begin(), starts.end(), offset,
        [](const auto &start, std::size_t wanted) { return start.first < wanted; });
    return at != starts.end() && at->first == offset && at->second == run.multi_line_tokens_before;
  };
  for (const KeptRun &run : kept_runs) {
    std::size_t found = printed.find(run.text, position);
    while (found != std::string_view::npos && !confirms(found, run)) {
      found = printed.find(run.text, found + 1);
    }
    if (found == std::string_view::npos) {
      continue; // laid out anew rather than copied
    }
    convert_up_to(found);
    out += run.text;
    position = found + run.text.size();
  }
  convert_up_to(printed.size());
  return out;
}

} // namespace orvex::formatter
