// One pass over the lines of a DCF text. Each line is cut at the next line
// feed with memchr, classified (blank, comment, continuation, field,
// malformed) and turned into one line node of tokens made directly from byte
// ranges; the open record and field are the only state carried between lines.
#include "orvex-parser/dcf/parser.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "orvex-base/error.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/cst/builder.hpp"
#include "orvex-parser/cst/verify.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::dcf {

std::string_view dcf_kind_name(DcfKind kind) noexcept {
  // A covering switch: a kind added to dcf_kinds.def without a name fails here.
  switch (kind) {
#define DCF_KIND(name, number)                                                                     \
  case DcfKind::name:                                                                              \
    return #name;
#include "orvex-parser/dcf/dcf_kinds.def"
  }
  return "UNKNOWN";
}

namespace {

void check_dcf_tree(const cst::SyntaxTree *tree) {
  check_invariant(tree != nullptr && tree->language() == cst::Language::Dcf,
                  "a DCF kind was read from a handle that is not in a DCF tree");
}

} // namespace

DcfKind dcf_kind(cst::CstNode node) {
  check_dcf_tree(node.tree());
  return static_cast<DcfKind>(node.raw_kind());
}

DcfKind dcf_kind(cst::CstToken token) {
  check_dcf_tree(token.tree());
  return static_cast<DcfKind>(token.raw_kind());
}

DcfKind dcf_kind(cst::CstElement element) {
  check_dcf_tree(element.as_node() ? element.as_node().tree() : element.as_token().tree());
  return static_cast<DcfKind>(element.raw_kind());
}

cst::CstToken dcf_token_of_kind(cst::CstNode node, DcfKind kind) {
  check_dcf_tree(node.tree());
  for (const cst::CstElement child : node.children()) {
    if (child.is_token() && child.raw_kind() == to_raw(kind)) {
      return child.as_token();
    }
  }
  return {};
}

cst::CstNode dcf_document(const cst::ParseResult &result) {
  const bool is_dcf_root = result.tree != nullptr &&
                           result.tree->language() == cst::Language::Dcf &&
                           result.root().raw_kind() == to_raw(DcfKind::ROOT);
  check_invariant(is_dcf_root, "the DCF parser always roots the tree at ROOT");
  return result.root();
}

namespace parser {

namespace {

// The parse state: the builder's open-node stack, the two flags that say
// which of RECORD and FIELD are open on it, and the diagnostics so far.
class LineParser {
public:
  explicit LineParser(SharedText text)
      : builder_(std::move(text), cst::Language::Dcf), text_(builder_.source().view()) {}

  cst::ParseResult run() {
    reserve();
    const auto size = static_cast<std::uint32_t>(text_.size());
    std::uint32_t offset = 0;
    while (offset < size) {
      offset = parse_line(offset, size);
    }
    close_record();
    cst::ParseResult result{builder_.finish(), std::move(errors_)};
#ifdef ORVEX_VERIFY_TREES
    cst::verify_or_throw(*result.tree);
#endif
    return result;
  }

private:
  // A line holds at most seven tokens (a field line with white space on every
  // side) and opens at most three nodes (record, field, value line). A plain
  // field line has five tokens and two nodes, a continuation line three and
  // one, so four and two a line cover typical files; the rare rest grows.
  void reserve() {
    const auto n_lines = static_cast<std::size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
    builder_.reserve(4 * n_lines, 2 * n_lines);
  }

  // Cuts the line at `offset`, handles it, and returns the next line's offset.
  std::uint32_t parse_line(std::uint32_t offset, std::uint32_t size) {
    const void *found = std::memchr(text_.data() + offset, '\n', size - offset);
    std::uint32_t content_end = size;
    std::uint32_t next = size;
    if (found != nullptr) {
      const auto line_feed =
          static_cast<std::uint32_t>(static_cast<const char *>(found) - text_.data());
      next = line_feed + 1;
      content_end = line_feed;
      // A carriage return belongs to the line end only directly before the
      // line feed; anywhere else it is ordinary content.
      if (line_feed > offset && text_[line_feed - 1] == '\r') {
        content_end = line_feed - 1;
      }
    }
    classify_line(offset, content_end, next);
    return next;
  }

  void classify_line(std::uint32_t start, std::uint32_t end, std::uint32_t next) {
    if (trim(text_, {start, end}).empty()) {
      close_record();
      builder_.start_node(to_raw(DcfKind::BLANK_LINE));
      push_token(DcfKind::WHITESPACE, start, end);
      push_token(DcfKind::NEWLINE, end, next);
      builder_.finish_node();
      return;
    }
    const char first = text_[start];
    if (first == '#') {
      // Into the innermost open node, opening and closing nothing: a comment
      // between two value lines leaves the field open.
      builder_.start_node(to_raw(DcfKind::COMMENT_LINE));
      push_token(DcfKind::COMMENT_TEXT, start, end);
      push_token(DcfKind::NEWLINE, end, next);
      builder_.finish_node();
      return;
    }
    // Only a space or a tab indents a continuation; other white space at the
    // start of a line is part of a field name or a malformed line.
    if (first == ' ' || first == '\t') {
      if (field_open_) {
        push_value_line(start, end, next);
        return;
      }
      report(kContinuationAtRecordStart, start, end);
      open_record();
      push_malformed_line(start, end, next);
      return;
    }
    const void *colon_found = std::memchr(text_.data() + start, ':', end - start);
    if (colon_found != nullptr) {
      const auto colon =
          static_cast<std::uint32_t>(static_cast<const char *>(colon_found) - text_.data());
      // Names are not validated: `Two words:` is a field named "Two words".
      const std::uint32_t name_end = trim_end(text_, {start, colon}).end;
      if (name_end == start) {
        report(kEmptyFieldName, colon, colon + 1);
      }
      close_field();
      open_record();
      builder_.start_node(to_raw(DcfKind::FIELD));
      field_open_ = true;
      push_token(DcfKind::FIELD_NAME, start, name_end);
      push_token(DcfKind::WHITESPACE, name_end, colon);
      push_token(DcfKind::COLON, colon, colon + 1);
      push_value_line(colon + 1, end, next);
      return;
    }
    report(kMalformedLine, start, end);
    close_field();
    open_record();
    push_malformed_line(start, end, next);
  }

  // Appends a token over [start, end) to the innermost open node; an empty
  // range makes no token.
  void push_token(DcfKind kind, std::uint32_t start, std::uint32_t end) {
    if (start < end) {
      builder_.token(to_raw(kind), start, end);
    }
  }

  // A VALUE_LINE over [start, next): white space, the trimmed text and white
  // space, then the line end. Nothing at all when the range is empty, as for
  // a field line that ends at its colon at the end of the text.
  void push_value_line(std::uint32_t start, std::uint32_t end, std::uint32_t next) {
    if (start == next) {
      return;
    }
    builder_.start_node(to_raw(DcfKind::VALUE_LINE));
    const ByteRange value = trim(text_, {start, end});
    if (!value.empty()) {
      push_token(DcfKind::WHITESPACE, start, value.start);
      push_token(DcfKind::VALUE_TEXT, value.start, value.end);
      push_token(DcfKind::WHITESPACE, value.end, end);
    } else {
      push_token(DcfKind::WHITESPACE, start, end);
    }
    push_token(DcfKind::NEWLINE, end, next);
    builder_.finish_node();
  }

  void push_malformed_line(std::uint32_t start, std::uint32_t end, std::uint32_t next) {
    builder_.start_node(to_raw(DcfKind::MALFORMED_LINE));
    push_token(DcfKind::MALFORMED_TEXT, start, end);
    push_token(DcfKind::NEWLINE, end, next);
    builder_.finish_node();
  }

  void open_record() {
    if (!record_open_) {
      builder_.start_node(to_raw(DcfKind::RECORD));
      record_open_ = true;
    }
  }

  void close_field() {
    if (field_open_) {
      builder_.finish_node();
      field_open_ = false;
    }
  }

  void close_record() {
    close_field();
    if (record_open_) {
      builder_.finish_node();
      record_open_ = false;
    }
  }

  void report(std::string_view message, std::uint32_t start, std::uint32_t end) {
    errors_.push_back({std::string(message), {start, end}});
  }

  cst::TreeBuilder builder_;
  std::string_view text_; // the builder's source
  bool record_open_ = false;
  bool field_open_ = false;
  std::vector<cst::ParseError> errors_;
};

} // namespace

namespace {

// A text too long for a tree gets the R parser's refusal: an empty tree and
// one diagnostic, decided before a byte is read or copied.
cst::ParseResult refuse_too_large(std::uint64_t size) {
  cst::ParseResult refused;
  refused.tree = cst::TreeBuilder(SharedText(), cst::Language::Dcf).finish();
  orvex::parser::core::push_parse_error(refused.errors,
                                        orvex::parser::core::too_large_message(size), {0, 0});
  return refused;
}

} // namespace

cst::ParseResult parse(SharedText text) {
  if (!orvex::parser::core::fits_in_tree(text.size())) {
    return refuse_too_large(text.size());
  }
  return LineParser(std::move(text)).run();
}

cst::ParseResult parse(std::string_view text) {
  if (!orvex::parser::core::fits_in_tree(text.size())) {
    return refuse_too_large(text.size());
  }
  return parse(SharedText(text));
}

} // namespace parser

} // namespace orvex::dcf
