// The keyword constructs: `if` with its `else`, the loops `for`, `while` and
// `repeat`, and function definitions written `function` or `\`. Each reads
// its fixed parts itself and calls back into `parse_expr` for conditions,
// sequences, bodies and default values. A missing part raises a message
// (spanning the keyword unless said otherwise) and is marked by an empty
// `ERROR` node or skipped; parsing goes on with the next part.
#include <algorithm>
#include <utility>

#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/expr.hpp"
#include "orvex-parser/parser/roxygen/group.hpp"

namespace orvex::parser::expr {

using cst::CstKind;
using lexer::LexKind;

namespace {

constexpr std::uint32_t kNoMatch = 0xFFFF'FFFFU;

bool is_roxygen_lex_kind(LexKind kind) noexcept {
  return static_cast<std::uint8_t>(kind) >= static_cast<std::uint8_t>(LexKind::RoxygenMarker);
}

} // namespace

// The parenthesised condition of `if` and `while` (or, without `(`, the
// expression where it should have been). Returns the position after it.
Parser::Condition Parser::parse_condition(std::uint64_t keyword, std::string_view missing_paren,
                                          std::string_view missing_condition,
                                          std::string_view missing_close, bool mark_missing_close) {
  const std::uint64_t j = skip_trivia(keyword + 1);
  const bool parenthesised = is(j, LexKind::LParen);
  Condition result{j, 0};
  if (parenthesised) {
    emit_tokens(keyword + 1, j + 1);
    const std::uint64_t c = skip_trivia(j + 1);
    emit_tokens(j + 1, c);
    ++open_parens_;
    std::optional<ParsedExpr> condition = parse_expr(c, 0, true, true);
    --open_parens_;
    if (condition) {
      refuse_bare_equals(*condition);
      result = {condition->next, condition->height};
    } else {
      raise(missing_condition, keyword);
      push_empty_error();
      result.position = c;
    }
    const std::uint64_t close = skip_trivia(result.position);
    if (is(close, LexKind::RParen)) {
      emit_tokens(result.position, close + 1);
      result.position = close + 1;
    } else if (at_end(close)) {
      raise_open_at_end(missing_close, keyword);
      if (mark_missing_close) {
        push_empty_error();
      }
      result.open = true;
    } else {
      raise(missing_close, keyword);
      if (mark_missing_close) {
        push_empty_error();
      }
      result.open = true;
    }
    return result;
  }
  raise(missing_paren, keyword);
  emit_tokens(keyword + 1, j);
  std::optional<ParsedExpr> condition = parse_expr(j, 0, false, false);
  if (condition) {
    result = {condition->next, condition->height};
  } else {
    raise(missing_condition, keyword);
    push_empty_error();
  }
  return result;
}

// While `if (x` is being typed, the line after it is the next statement, not
// the body: a header whose `)` is missing takes a body from a later line only
// when that line is indented deeper than the keyword's (`if (a b` still has
// the body `b`, and so has `if (a\n    b`). Otherwise the construct ends after
// its header with an empty `ERROR` node for the body, and no message of its
// own beside the header's.
bool Parser::body_left_for_next_line(bool header_open, std::uint64_t keyword,
                                     std::uint64_t position) {
  if (!header_open) {
    return false;
  }
  const std::uint64_t b = skip_trivia(position);
  if (at_end(b)) {
    return false;
  }
  std::uint64_t line_start = kNoToken;
  for (std::uint64_t i = b; i > position; --i) {
    if (tokens_.kind(i - 1) == LexKind::Newline) {
      line_start = i;
      break;
    }
  }
  if (line_start == kNoToken) {
    return false;
  }
  // A comment line between the header and the body has its own line break,
  // so the body's line begins after the last one.
  const std::int64_t column = tokens_[b].start - tokens_[line_start].start;
  const std::int64_t keyword_indent = line_indent(keyword);
  return keyword_indent >= 0 && column <= keyword_indent;
}

// A body that is missing because the input ends before it (nothing but
// trivia from `body` on) is what the construct left open at the end; when
// its header already raised a message, as while `if (x` is being typed, that
// message is the construct's one error. The header's messages are those
// after the first `header_errors` of the list.
void Parser::raise_missing_body(std::string_view message, std::uint64_t keyword, std::uint64_t body,
                                std::size_t header_errors) {
  if (!at_end(skip_trivia(body))) {
    raise(message, keyword);
  } else if (errors_.size() > header_errors) {
    end_reported_ = true;
  } else {
    raise_open_at_end(message, keyword);
  }
}

// The body of `for`, `while` and `repeat` at the first significant token from
// `position`. A comment is not a body: `repeat # note` at the end of the
// input lacks one. Returns the body's height and sets `next` after it.
std::uint32_t Parser::parse_loop_body(std::uint64_t keyword, std::uint64_t position, bool bracketed,
                                      std::string_view message, std::size_t header_errors,
                                      std::uint64_t &next) {
  const std::uint64_t b = skip_trivia(position);
  const Mark before = mark();
  emit_tokens(position, b);
  std::optional<ParsedExpr> body = parse_expr(b, kBodyPower, false, bracketed);
  if (body) {
    next = body->next;
    return body->height;
  }
  rollback(before);
  raise_missing_body(message, keyword, b, header_errors);
  const std::uint64_t blanks = skip_blanks(position);
  emit_tokens(position, blanks);
  push_empty_error();
  next = blanks;
  return 0;
}

ParsedExpr Parser::parse_if(std::uint64_t keyword, bool bracketed) {
  // An `else if` chain is read with a loop: each `if` of the chain opens its
  // node inside the previous one's else branch, and all of them close at the
  // end. The chain costs one nesting level however long it is, as R reads
  // it, so neither this parser nor a later pass recurses once per branch.
  const ParsedExpr outer = begin_node(CstKind::IF_EXPR, keyword);
  std::uint32_t open = 1;
  std::uint32_t height = 0;
  std::uint64_t position = keyword;
  for (;;) {
    emit_token(keyword);
    const std::size_t header_errors = errors_.size();
    const Condition condition = parse_condition(keyword, "expected '(' after 'if'",
                                                "expected condition expression after 'if'",
                                                "expected ')' after if condition", false);
    position = condition.position;
    height = std::max(height, condition.height);
    if (body_left_for_next_line(condition.open, keyword, position)) {
      push_empty_error();
      break;
    }

    const std::uint64_t b = skip_trivia(position);
    Mark before = mark();
    emit_tokens(position, b);
    std::optional<ParsedExpr> body = parse_expr(b, kBodyPower, false, false);
    if (body) {
      position = body->next;
      height = std::max(height, body->height);
    } else {
      rollback(before);
      raise_missing_body("expected expression after if condition", keyword, b, header_errors);
      const std::uint64_t blanks = skip_blanks(position);
      emit_tokens(position, blanks);
      push_empty_error();
      position = blanks;
    }

    // An `else` continues the `if` across any line breaks and comments, at
    // every level, the top level included.
    const std::uint64_t e = skip_trivia(position);
    if (!is(e, LexKind::Else)) {
      open_if_end_ = position;
      break;
    }
    emit_tokens(position, e + 1);
    const std::uint64_t branch_start = skip_trivia(e + 1);
    if (is(branch_start, LexKind::If) && !too_deep_) {
      emit_tokens(e + 1, branch_start);
      static_cast<void>(begin_node(CstKind::IF_EXPR, branch_start));
      ++open;
      keyword = branch_start;
      continue;
    }
    before = mark();
    emit_tokens(e + 1, branch_start);
    std::optional<ParsedExpr> branch = parse_expr(branch_start, kBodyPower, false, bracketed);
    if (branch) {
      position = branch->next;
      height = std::max(height, branch->height);
    } else {
      rollback(before);
      raise("expected expression after 'else'", e);
      std::uint64_t s = e + 1;
      while (is(s, LexKind::Whitespace) || is(s, LexKind::Comment)) {
        ++s;
      }
      emit_tokens(e + 1, s);
      push_empty_error();
      position = s;
    }
    break;
  }
  for (; open > 0; --open) {
    leave();
  }
  ParsedExpr node = outer;
  node.next = position;
  node.height = height + 1;
  return node;
}

ParsedExpr Parser::parse_for(std::uint64_t keyword, bool bracketed) {
  ParsedExpr node = begin_node(CstKind::FOR_EXPR, keyword);
  emit_token(keyword);
  const std::size_t errors_before = errors_.size();
  std::uint32_t height = 0;
  const std::uint64_t j = skip_trivia(keyword + 1);
  const bool parenthesised = is(j, LexKind::LParen);
  std::uint64_t position = j;
  if (parenthesised) {
    emit_tokens(keyword + 1, j + 1);
    position = j + 1;
  } else {
    raise("expected '(' after 'for'", keyword);
    emit_tokens(keyword + 1, j);
  }
  // A header broken at one part is reported once: while `for (i` is being
  // typed, the missing `in`, sequence and `)` are one fault, not three.
  bool header_reported = false;
  const auto report_header = [this, keyword, &header_reported](std::string_view message) {
    if (!header_reported) {
      raise(message, keyword);
      header_reported = true;
    }
  };

  const std::uint64_t variable = skip_trivia(position);
  if (is(variable, LexKind::Ident)) {
    emit_tokens(position, variable + 1);
    position = variable + 1;
  } else {
    report_header("expected loop variable after '(' in 'for'");
    emit_tokens(position, variable);
    push_empty_error();
    position = variable;
  }

  const std::uint64_t in = skip_trivia(position);
  if (is(in, LexKind::In)) {
    emit_tokens(position, in + 1);
    position = in + 1;
  } else {
    report_header("expected 'in' after for variable");
    emit_tokens(position, in);
    push_empty_error();
    position = in;
  }

  const std::uint64_t s = skip_trivia(position);
  emit_tokens(position, s);
  open_parens_ += parenthesised ? 1 : 0;
  std::optional<ParsedExpr> sequence = parse_expr(s, 0, parenthesised, parenthesised);
  open_parens_ -= parenthesised ? 1 : 0;
  if (sequence) {
    refuse_bare_equals(*sequence);
    position = sequence->next;
    height = sequence->height;
  } else {
    report_header("expected sequence expression after 'in'");
    push_empty_error();
    position = s;
  }

  bool header_open = false;
  if (parenthesised) {
    const std::uint64_t close = skip_trivia(position);
    if (is(close, LexKind::RParen)) {
      emit_tokens(position, close + 1);
      position = close + 1;
    } else {
      report_header("expected ')' after for clause");
      push_empty_error();
      header_open = true;
    }
  }
  if (body_left_for_next_line(header_open, keyword, position)) {
    push_empty_error();
    node.next = position;
  } else {
    height = std::max(height, parse_loop_body(keyword, position, bracketed,
                                              "expected expression after for clause", errors_before,
                                              node.next));
  }
  leave();
  node.height = height + 1;
  return node;
}

ParsedExpr Parser::parse_while(std::uint64_t keyword, bool bracketed) {
  ParsedExpr node = begin_node(CstKind::WHILE_EXPR, keyword);
  emit_token(keyword);
  const std::size_t errors_before = errors_.size();
  const Condition condition = parse_condition(keyword, "expected '(' after 'while'",
                                              "expected condition expression after 'while'",
                                              "expected ')' after while condition", true);
  std::uint32_t body_height = 0;
  if (body_left_for_next_line(condition.open, keyword, condition.position)) {
    push_empty_error();
    node.next = condition.position;
  } else {
    body_height =
        parse_loop_body(keyword, condition.position, bracketed,
                        "expected expression after while condition", errors_before, node.next);
  }
  leave();
  node.height = std::max(condition.height, body_height) + 1;
  return node;
}

ParsedExpr Parser::parse_repeat(std::uint64_t keyword, bool bracketed) {
  ParsedExpr node = begin_node(CstKind::REPEAT_EXPR, keyword);
  emit_token(keyword);
  const std::uint32_t body_height =
      parse_loop_body(keyword, keyword + 1, bracketed, "expected expression after 'repeat'",
                      errors_.size(), node.next);
  leave();
  node.height = body_height + 1;
  return node;
}

// The `)` that closes the `(` at `open`, counting only parentheses, or
// `kNoMatch`. A parameter list is short, so a forward scan finds it at once;
// once the scans of a parse have passed as many tokens as the file has (many
// unclosed or very long lists), every pair of the file is matched in one pass
// and looked up instead, which keeps the total linear.
std::uint64_t Parser::matching_paren(std::uint64_t open) {
  if (!parens_matched_) {
    std::uint64_t depth = 1;
    for (std::uint64_t i = open + 1; i < end_ && paren_scan_budget_ > 0;
         ++i, --paren_scan_budget_) {
      const LexKind kind = tokens_.kind(i);
      if (kind == LexKind::LParen) {
        ++depth;
      } else if (kind == LexKind::RParen && --depth == 0) {
        return i;
      }
    }
    if (paren_scan_budget_ > 0) {
      return kNoMatch; // the scan reached the end of the input
    }
    parens_matched_ = true;
    paren_matches_.assign(tokens_.size(), kNoMatch);
    // Only lists after the tokens handed over are asked for, and their
    // pairs do not depend on the brackets left open before them.
    std::vector<std::uint32_t> stack;
    for (std::uint64_t i = tokens_done_; i < tokens_.size(); ++i) {
      const LexKind kind = tokens_.kind(i);
      if (kind == LexKind::LParen) {
        stack.push_back(static_cast<std::uint32_t>(i));
      } else if (kind == LexKind::RParen && !stack.empty()) {
        paren_matches_[stack.back()] = static_cast<std::uint32_t>(i);
        stack.pop_back();
      }
    }
  }
  const std::uint32_t match = paren_matches_[open];
  return match == kNoMatch || match >= end_ ? kNoMatch : match;
}

// The parameters strictly between `open` and `close`: names, `=`, default
// values and commas are direct children of the function node. A default is
// parsed as if the input ended at `close`, so that its error recovery (as in
// `function(a = b +) c`) cannot take the `)` or the body.
std::uint32_t Parser::parse_parameters(std::uint64_t open, std::uint64_t close,
                                       std::uint64_t &stop) {
  const std::uint64_t saved_end = end_;
  end_ = close;
  // The `)` stands in for the end of the input while the defaults are
  // parsed; what is left open at it is reported in each list anew.
  const bool saved_end_reported = std::exchange(end_reported_, false);
  std::uint32_t height = 0;
  bool have_param = false;
  bool after_comma = false;
  std::uint64_t i = open + 1;
  while (i < close) {
    const LexKind kind = tokens_.kind(i);
    if (kind == LexKind::Whitespace || kind == LexKind::Newline || kind == LexKind::Comment ||
        is_roxygen_lex_kind(kind)) {
      emit_token(i);
      ++i;
    } else if (kind == LexKind::Ident) {
      if (core::is_reserved_word(tokens_[i].text())) {
        raise("expected a function parameter name", i);
      } else if (have_param) {
        raise("expected ',' between function parameters", i);
      }
      emit_token(i);
      have_param = true;
      ++i;
    } else if (kind == LexKind::AssignEq) {
      if (!have_param) {
        raise("expected a function parameter name", i);
      }
      emit_token(i);
      const std::uint64_t v = skip_blanks_and_comments(i + 1);
      if (at_end(v) || is(v, LexKind::Comma)) {
        raise("expected a default value after '='", i);
        emit_tokens(i + 1, v);
        i = v;
      } else {
        emit_tokens(i + 1, v);
        std::optional<ParsedExpr> value = parse_expr(v, 0, true, true);
        if (value) {
          refuse_bare_equals(*value);
          height = std::max(height, value->height);
          i = value->next;
        } else {
          i = v;
        }
      }
      have_param = true;
    } else if (kind == LexKind::Comma) {
      if (!have_param) {
        raise("expected a function parameter name", i);
      }
      emit_token(i);
      have_param = false;
      after_comma = true;
      ++i;
    } else if (kind == LexKind::LBrace) {
      // A `{` where a parameter should be is the body of a list whose `)` is
      // missing, as in `function(a, b {`: the `)` found further on belongs
      // to something else.
      break;
    } else {
      raise("expected a function parameter name", i);
      emit_token(i);
      have_param = true;
      ++i;
    }
  }
  end_ = saved_end;
  end_reported_ = saved_end_reported;
  stop = i;
  if (i == close && after_comma && !have_param) {
    raise("expected a function parameter name", close);
  }
  return height;
}

ParsedExpr Parser::parse_function(std::uint64_t keyword, bool bracketed) {
  ParsedExpr node = begin_node(CstKind::FUNCTION_EXPR, keyword);
  emit_token(keyword);
  const std::size_t errors_before = errors_.size();
  std::uint32_t height = 0;
  const std::uint64_t p = skip_blanks_and_comments(keyword + 1);
  std::uint64_t body_position = p;
  if (!is(p, LexKind::LParen)) {
    raise("expected '(' after function", keyword);
    emit_tokens(keyword + 1, p);
  } else {
    emit_tokens(keyword + 1, p + 1);
    const std::uint64_t close = matching_paren(p);
    std::uint64_t stop = close;
    if (close != kNoMatch) {
      height = parse_parameters(p, close, stop);
    }
    if (close != kNoMatch && stop == close) {
      emit_token(close);
      body_position = close + 1;
    } else if (close != kNoMatch) {
      raise("expected ')' after function parameters", keyword);
      push_empty_error();
      body_position = stop;
    } else {
      // Without a `)` the rest of the line, up to a `{` that opens the body,
      // stays as plain tokens and the body is sought after it.
      raise("expected ')' after function parameters", keyword);
      std::uint64_t line_end = p + 1;
      while (!at_end(line_end) && tokens_.kind(line_end) != LexKind::Newline &&
             tokens_.kind(line_end) != LexKind::LBrace) {
        ++line_end;
      }
      emit_tokens(p + 1, line_end);
      push_empty_error();
      body_position = line_end;
    }
  }

  const std::uint64_t b = skip_blanks_and_comments(body_position);
  const Mark before = mark();
  emit_tokens(body_position, b);
  std::optional<ParsedExpr> body = parse_expr(b, kBodyPower, bracketed, bracketed);
  if (body) {
    node.next = body->next;
    height = std::max(height, body->height);
  } else {
    rollback(before);
    raise_missing_body("expected expression after function parameters", keyword, b, errors_before);
    const std::uint64_t blanks = skip_blanks(body_position);
    emit_tokens(body_position, blanks);
    push_empty_error();
    node.next = blanks;
  }
  leave();
  node.height = height + 1;
  return node;
}

} // namespace orvex::parser::expr
