// Checks every invariant of a DCF parse, for the unit tests, the randomized
// test and the fuzz target alike: the tree verifies (`cst::verify`) and holds
// the text byte for byte in the documented line shape, the diagnostics match
// the malformed lines, and the field, dependency and directive readers stay
// within their spans.
// `dump_dcf_tree` writes a tree on one line, e.g.
// ROOT[RECORD[FIELD[FIELD_NAME"A" COLON":" VALUE_LINE[WHITESPACE" " VALUE_TEXT"b"]]]].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/verify.hpp"
#include "orvex-parser/dcf/deps.hpp"
#include "orvex-parser/dcf/fields.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "orvex-parser/directive.hpp"

namespace orvex::dcf::testing {

/// `text` with line feeds, carriage returns, tabs, quotes, backslashes and
/// non-ASCII bytes escaped, so a dump stays on one line and shows every byte.
inline std::string escape_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // The cast matters where `char` is signed: byte 0xC3 would be negative, pass for a control
    // character and index `kHex` below its start.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte >= 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      // Each escaped byte takes exactly two hex digits, high half first: 0xC3 gives `kHex[12]` and
      // `kHex[3]`, so `\xc3`.
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

/// The subtree below `node` on one line: a node as KIND[children], a token
/// as KIND"text", siblings separated by a space.
inline std::string dump_dcf_tree(cst::CstNode node) {
  std::string out;
  // True once a token or a closed node has been written, so the next sibling gets a space. An
  // opening bracket clears it, which keeps the first child tight against `[`.
  bool need_space = false;
  for (const cst::WalkEvent event : node.preorder()) {
    switch (event.kind) {
    case cst::WalkEvent::Kind::Enter:
      out += need_space ? " " : "";
      out += dcf_kind_name(dcf_kind(event.element));
      out += '[';
      need_space = false;
      break;
    case cst::WalkEvent::Kind::Token:
      out += need_space ? " " : "";
      out += dcf_kind_name(dcf_kind(event.element));
      out += '"' + escape_text(event.element.text()) + '"';
      need_space = true;
      break;
    case cst::WalkEvent::Kind::Leave:
      out += ']';
      need_space = true;
      break;
    }
  }
  return out;
}

namespace detail {

// Empty text counts as white space too.
inline bool is_all_white_space(std::string_view text) { return trim(text).empty(); }

// Trimming can only shorten a text, so equal sizes mean nothing was cut. Empty text is refused,
// which lets callers demand "present and trimmed" in one test.
inline bool is_trimmed(std::string_view text) {
  return !text.empty() && trim(text).size() == text.size();
}

// The nodes that may own a line end. ROOT, RECORD and FIELD are left out, so `check_dcf_parse`
// refuses a NEWLINE token placed directly under one of them.
inline bool is_line_node(DcfKind kind) {
  return kind == DcfKind::VALUE_LINE || kind == DcfKind::COMMENT_LINE ||
         kind == DcfKind::BLANK_LINE || kind == DcfKind::MALFORMED_LINE;
}

// Both ends are inclusive, so an empty span at the edge of `outer` passes. The last comparison
// refuses reversed spans: within 0..10, the span 8..3 passes the first two tests and fails only
// there.
inline bool contains(cst::TextSpan outer, cst::TextSpan inner) {
  return outer.start <= inner.start && inner.end <= outer.end && inner.start <= inner.end;
}

// The kinds of a node's children in order, one letter each, so the shape of
// a child list can be checked against a pattern in a few lines.
inline std::string child_letters(cst::CstNode node) {
  std::string letters;
  for (const cst::CstElement child : node.children()) {
    letters += static_cast<char>('a' + static_cast<int>(dcf_kind(child)));
  }
  return letters;
}

// Must use the same mapping as `child_letters`, since the shape checks compare the results of the
// two directly.
inline char letter(DcfKind kind) { return static_cast<char>('a' + static_cast<int>(kind)); }

// Checks one node's own child list against the line grammar.
inline std::optional<std::string> check_node_shape(cst::CstNode node) {
  const DcfKind kind = dcf_kind(node);
  const std::string letters = child_letters(node);
  const std::string where =
      std::string(dcf_kind_name(kind)) + " at " + std::to_string(node.span().start) + ": ";
  // True for an empty child list as well. ROOT relies on that, as empty input has no children;
  // RECORD has to test for emptiness itself.
  auto only = [&](std::initializer_list<DcfKind> allowed) -> bool {
    for (const char c : letters) {
      bool ok = false;
      for (const DcfKind k : allowed) {
        ok = ok || c == letter(k);
      }
      if (!ok) {
        return false;
      }
    }
    return true;
  };
  // Matches `letters` against a sequence of optional single kinds.
  auto optional_sequence = [&](std::initializer_list<DcfKind> sequence) -> bool {
    // Walks the sequence once, taking at most one letter per step and skipping the kinds that are
    // absent; it matches only if no letter is left over. For WHITESPACE NEWLINE against the four
    // kinds of a value line, step one takes the first letter, steps two and three take nothing,
    // and step four takes the second, so `at` ends at 2. An empty list matches too, hence the
    // callers' `letters.empty()` tests.
    std::size_t at = 0;
    for (const DcfKind k : sequence) {
      if (at < letters.size() && letters[at] == letter(k)) {
        ++at;
      }
    }
    return at == letters.size();
  };
  switch (kind) {
  case DcfKind::ROOT:
    if (!only({DcfKind::RECORD, DcfKind::BLANK_LINE, DcfKind::COMMENT_LINE})) {
      return where + "unexpected child " + letters;
    }
    return std::nullopt;
  case DcfKind::RECORD: {
    if (letters.empty() ||
        !only({DcfKind::FIELD, DcfKind::MALFORMED_LINE, DcfKind::COMMENT_LINE})) {
      return where + "bad children " + letters;
    }
    // A comment reaches a record only while no field is open: after a
    // malformed line (and the comments after it).
    char previous = 0;
    // `previous` starts as 0, which is no kind's letter, so a record that opens with a comment
    // fails. MALFORMED_LINE COMMENT_LINE COMMENT_LINE passes, while FIELD COMMENT_LINE does not:
    // that comment belongs inside the field.
    for (const char c : letters) {
      if (c == letter(DcfKind::COMMENT_LINE) && previous != letter(DcfKind::MALFORMED_LINE) &&
          previous != letter(DcfKind::COMMENT_LINE)) {
        return where + "comment line not after a malformed line";
      }
      previous = c;
    }
    return std::nullopt;
  }
  case DcfKind::FIELD: {
    // The list is walked by hand because its tail repeats, which `optional_sequence` cannot
    // express: an optional name, optional white space, a required colon, then any number of lines.
    std::size_t at = 0;
    if (at < letters.size() && letters[at] == letter(DcfKind::FIELD_NAME)) {
      ++at;
    }
    if (at < letters.size() && letters[at] == letter(DcfKind::WHITESPACE)) {
      ++at;
    }
    if (at >= letters.size() || letters[at] != letter(DcfKind::COLON)) {
      return where + "no colon in " + letters;
    }
    ++at;
    // The first child after the colon is the rest of the field's own line, so a comment line
    // cannot stand there; it may only follow a value line. A field that ends at its colon is
    // accepted.
    if (at < letters.size() && letters[at] != letter(DcfKind::VALUE_LINE)) {
      return where + "the field line's rest is not a value line";
    }
    for (; at < letters.size(); ++at) {
      if (letters[at] != letter(DcfKind::VALUE_LINE) &&
          letters[at] != letter(DcfKind::COMMENT_LINE)) {
        return where + "bad children " + letters;
      }
    }
    const cst::CstToken name = dcf_token_of_kind(node, DcfKind::FIELD_NAME);
    if (name) {
      const std::string_view name_text = name.text();
      const auto n_bytes = static_cast<std::uint32_t>(name_text.size());
      // White space after the name belongs to the separate WHITESPACE token, so `trim_end` must
      // not move the end. A line that starts with a space or tab is a continuation and one that
      // starts with `#` is a comment, so neither can open a name.
      if (trim_end(name_text, {0, n_bytes}).end != n_bytes || name_text[0] == ' ' ||
          name_text[0] == '\t' || name_text[0] == '#') {
        return where + "bad field name \"" + escape_text(name_text) + "\"";
      }
    }
    const cst::CstToken space = dcf_token_of_kind(node, DcfKind::WHITESPACE);
    if (space && !is_all_white_space(space.text())) {
      return where + "white space before the colon holds text";
    }
    if (dcf_token_of_kind(node, DcfKind::COLON).text() != ":") {
      return where + "colon token is not \":\"";
    }
    return std::nullopt;
  }
  case DcfKind::VALUE_LINE: {
    if (letters.empty() || !optional_sequence({DcfKind::WHITESPACE, DcfKind::VALUE_TEXT,
                                               DcfKind::WHITESPACE, DcfKind::NEWLINE})) {
      return where + "bad children " + letters;
    }
    const cst::CstToken text = dcf_token_of_kind(node, DcfKind::VALUE_TEXT);
    if (text && (!is_trimmed(text.text()) || text.text().find('\n') != std::string_view::npos)) {
      return where + "value text is not trimmed";
    }
    // `find` and `rfind` differ only when the letter occurs twice; with no white space both give
    // `npos`. The sequence test above lets two white-space tokens through without a text between
    // them, since it merely skips the missing VALUE_TEXT.
    if (!text &&
        letters.find(letter(DcfKind::WHITESPACE)) != letters.rfind(letter(DcfKind::WHITESPACE))) {
      return where + "two white-space tokens without a value text";
    }
    // Loops over the children because a value line can hold two white-space tokens, one on each
    // side of the text.
    for (const cst::CstElement child : node.children()) {
      if (dcf_kind(child) == DcfKind::WHITESPACE && !is_all_white_space(child.text())) {
        return where + "white space token holds text";
      }
    }
    return std::nullopt;
  }
  case DcfKind::COMMENT_LINE:
    // The sequence alone would accept a lone NEWLINE, so the first letter is tested as well. The
    // order of the conditions matters: `letters[0]` is read only after the emptiness test, and the
    // `#` only once the first child is known to be the comment text.
    if (!optional_sequence({DcfKind::COMMENT_TEXT, DcfKind::NEWLINE}) || letters.empty() ||
        letters[0] != letter(DcfKind::COMMENT_TEXT) || node.first_token().text()[0] != '#') {
      return where + "bad children " + letters;
    }
    return std::nullopt;
  case DcfKind::MALFORMED_LINE:
    if (!optional_sequence({DcfKind::MALFORMED_TEXT, DcfKind::NEWLINE}) || letters.empty() ||
        letters[0] != letter(DcfKind::MALFORMED_TEXT)) {
      return where + "bad children " + letters;
    }
    return std::nullopt;
  case DcfKind::BLANK_LINE:
    // Either part may be missing, but not both: white space at the very end of the input has no
    // line end.
    if (letters.empty() || !optional_sequence({DcfKind::WHITESPACE, DcfKind::NEWLINE})) {
      return where + "bad children " + letters;
    }
    if (letters[0] == letter(DcfKind::WHITESPACE) &&
        !is_all_white_space(node.first_token().text())) {
      return where + "blank line holds text";
    }
    return std::nullopt;
  // The token kinds are spelled out instead of using `default`, so a compiler's switch warning can
  // point at a kind added later without a rule here.
  case DcfKind::FIELD_NAME:
  case DcfKind::COLON:
  case DcfKind::VALUE_TEXT:
  case DcfKind::COMMENT_TEXT:
  case DcfKind::MALFORMED_TEXT:
  case DcfKind::WHITESPACE:
  case DcfKind::NEWLINE:
    return where + "a token kind on a node";
  }
  return where + "unknown kind";
}

inline std::optional<std::string> check_field_readers(std::string_view source, DcfField field) {
  const cst::TextSpan field_span = field.syntax().span();
  // Has to come before the `substr` calls below, which throw when a start lies past the end of
  // `source`. The field's own span is a sound bound because the caller has already compared the
  // tree's text with the input.
  if (!contains(field_span, field.name_range()) || !contains(field_span, field.value_range())) {
    return "field spans leave the field at " + std::to_string(field_span.start);
  }
  if (source.substr(field.name_range().start, field.name_range().length()) != field.name()) {
    return "field name span does not hold the name";
  }
  const std::string value = field.value();
  // Only the two ends are tested; line feeds between the lines of a value are allowed.
  if (!value.empty() && (value.front() == '\n' || value.back() == '\n')) {
    return "field value starts or ends with a line feed";
  }
  // Runs on every field whatever its name, so the dependency reader also meets values that were
  // never meant as dependency lists.
  for (const deps::Dependency &entry : deps::dependencies(field)) {
    const std::string where = "entry \"" + escape_text(entry.name.view()) + "\": ";
    if (!is_trimmed(entry.name.view())) {
      return where + "name empty or not trimmed";
    }
    if (!contains(field.value_range(), entry.range) || !contains(entry.range, entry.name_range)) {
      return where + "spans out of place";
    }
    // The text comparison covers names on a single line. A name with a line feed in it is checked
    // only for trimming and for the place of its span.
    if (entry.name.view().find('\n') == std::string_view::npos &&
        source.substr(entry.name_range.start, entry.name_range.length()) != entry.name.view()) {
      return where + "name span does not hold the name";
    }
    // Together with the next test this allows the dereference of `constraint_range` in the loop
    // below: constraints imply a constraint text, and a text implies a range.
    if (entry.constraint_text.has_value() != entry.constraint_range.has_value()) {
      return where + "constraint text without span or the reverse";
    }
    if (!entry.constraint_text && !entry.constraints.empty()) {
      return where + "constraints without constraint text";
    }
    if (entry.constraint_range && !contains(entry.range, *entry.constraint_range)) {
      return where + "constraint span outside the entry";
    }
    // A constraint's range must begin at its operator, so the source from `range.start` on has to
    // start with the operator's text. Containment is tested first, which keeps that `substr`
    // within the source.
    for (const deps::VersionConstraint &constraint : entry.constraints) {
      if (!is_trimmed(constraint.version.view()) ||
          !contains(*entry.constraint_range, constraint.range) ||
          !source.substr(constraint.range.start)
               .starts_with(deps::version_op_text(constraint.op))) {
        return where + "bad constraint";
      }
    }
  }
  return std::nullopt;
}

inline std::optional<std::string> check_directive(std::string_view comment) {
  const auto parsed = directive::parse_directive(comment);
  if (!parsed) {
    return std::nullopt;
  }
  // Directive spans count from the comment's `#`, not from the start of the file, so the enclosing
  // span begins at 0.
  const cst::TextSpan whole{0, static_cast<std::uint32_t>(comment.size())};
  if (const auto *found = std::get_if<directive::Directive>(&*parsed)) {
    if (!contains(whole, found->span) ||
        (found->rule.kind == directive::DirectiveRuleKind::Named &&
         comment.substr(found->rule_span.start, found->rule_span.length()) != found->rule.id)) {
      return "directive spans out of place in \"" + escape_text(comment) + "\"";
    }
    // The reason must point into `comment` itself, so its address range is tested and not just its
    // characters. Since `is_trimmed` refuses empty text, a directive without a reason has to
    // report none rather than an empty view.
    if (found->reason &&
        (found->reason->data() < comment.data() ||
         found->reason->data() + found->reason->size() > comment.data() + comment.size() ||
         !is_trimmed(*found->reason))) {
      return "directive reason is not a trimmed view of \"" + escape_text(comment) + "\"";
    }
  } else {
    const auto &error = std::get<directive::DirectiveError>(*parsed);
    if (!contains(whole, error.span) || error.text.empty()) {
      return "directive error out of place in \"" + escape_text(comment) + "\"";
    }
  }
  return std::nullopt;
}

} // namespace detail

/// Checks the parse of `text`; returns a description of the first broken
/// invariant, or none when all hold.
inline std::optional<std::string> check_dcf_parse(std::string_view text,
                                                  const cst::ParseResult &result) {
  using namespace detail;
  if (!result.tree || result.tree->language() != cst::Language::Dcf ||
      dcf_kind(result.root()) != DcfKind::ROOT) {
    return std::string("the root is not a DCF ROOT");
  }
  const cst::SyntaxTree &tree = *result.tree;
  // Runs before the walk, so the checks below work on a tree whose structure has already been
  // verified.
  if (const auto verified = cst::verify(tree); !verified) {
    return verified.error();
  }
  if (tree.text() != text) {
    return std::string("the tree's source differs from the input");
  }

  // Lossless and in order: the preorder walk meets tokens 0, 1, 2, … whose
  // texts, none empty, join up to the input.
  std::string joined;
  // Serves as the expected id of the next token and, after the walk, as the count of tokens met.
  // Comparing it with `token_count()` then exposes tokens the walk from the root never reached.
  std::uint32_t next_token = 0;
  std::size_t n_malformed = 0;
  std::size_t n_unnamed_fields = 0;
  for (const cst::WalkEvent event : result.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token) {
      const cst::CstToken token = event.element.as_token();
      if (token.id() != cst::TokenId(next_token++) || token.text().empty()) {
        return "token " + std::to_string(token.id().value()) + " out of order or empty";
      }
      if (dcf_kind(token) == DcfKind::NEWLINE) {
        const cst::CstNode line = token.parent();
        if (token.text() != "\n" && token.text() != "\r\n") {
          return std::string("a line end that is not \\n or \\r\\n");
        }
        // Being the last child means nothing follows a line end within its line.
        if (!is_line_node(dcf_kind(line)) || line.last_child() != cst::CstElement(token)) {
          return std::string("a line end that does not close a line node");
        }
      } else if (token.text().find('\n') != std::string_view::npos) {
        // Only the line feed is refused here; a carriage return on its own may be part of a
        // token's text.
        return "a line feed inside token " + std::to_string(token.id().value());
      }
      joined += token.text();
    } else if (event.kind == cst::WalkEvent::Kind::Enter) {
      const cst::CstNode node = event.element.as_node();
      // A node's shape is checked on entry, before its children are visited. The readers below
      // depend on it, for instance on a comment line's first token being its COMMENT_TEXT.
      if (auto problem = check_node_shape(node)) {
        return problem;
      }
      const DcfKind kind = dcf_kind(node);
      if (kind == DcfKind::MALFORMED_LINE) {
        ++n_malformed;
      } else if (kind == DcfKind::FIELD) {
        if (!dcf_token_of_kind(node, DcfKind::FIELD_NAME)) {
          ++n_unnamed_fields;
        }
        if (auto problem = check_field_readers(text, *DcfField::cast(node))) {
          return problem;
        }
      } else if (kind == DcfKind::COMMENT_LINE) {
        if (auto problem = check_directive(node.first_token().text())) {
          return problem;
        }
      }
    }
  }
  if (joined != text || next_token != tree.token_count()) {
    return std::string("the tokens do not join up to the input");
  }

  // One diagnostic per malformed line and per field without a name, in line
  // order, each within one line and short of its line end.
  if (result.errors.size() != n_malformed + n_unnamed_fields) {
    return "expected " + std::to_string(n_malformed + n_unnamed_fields) + " diagnostics, got " +
           std::to_string(result.errors.size());
  }
  // In invalid UTF-8 a stray continuation byte can stand anywhere, so the split-character test
  // below would reject correct spans.
  const bool valid_utf8 = utf8::is_valid(text);
  std::uint64_t previous_start = 0;
  for (const cst::ParseError &error : result.errors) {
    if (error.message != parser::kContinuationAtRecordStart &&
        error.message != parser::kEmptyFieldName && error.message != parser::kMalformedLine) {
      return "unknown diagnostic \"" + error.message + "\"";
    }
    // Empty spans are refused, which makes `covered.back()` below valid. Two diagnostics may share
    // a start, but none may begin before its predecessor.
    if (error.span.start >= error.span.end || error.span.end > text.size() ||
        error.span.start < previous_start) {
      return "diagnostic span " + std::to_string(error.span.start) + ".." +
             std::to_string(error.span.end) + " out of place";
    }
    const std::string_view covered =
        text.substr(error.span.start, error.span.end - error.span.start);
    // The second half catches a span that ends between the two bytes of `\r\n`. In "ab\r\n" the
    // span 0..3 covers "ab\r" with a line feed next and fails, while 0..2 passes. A carriage
    // return without a line feed after it is ordinary content.
    if (covered.find('\n') != std::string_view::npos ||
        (covered.back() == '\r' && error.span.end < text.size() && text[error.span.end] == '\n')) {
      return "diagnostic span covers a line end";
    }
    // A boundary splits a character when the byte right at it is a continuation byte. For the two
    // bytes C3 A9 at 0..2, an end of 1 lands on A9 and fails; an end at the size of the text has
    // no byte to test.
    if (valid_utf8 &&
        ((error.span.start < text.size() &&
          utf8::is_continuation(static_cast<unsigned char>(text[error.span.start]))) ||
         (error.span.end < text.size() &&
          utf8::is_continuation(static_cast<unsigned char>(text[error.span.end]))))) {
      return std::string("diagnostic span splits a character");
    }
    previous_start = error.span.start;
  }
  return std::nullopt;
}

} // namespace orvex::dcf::testing
