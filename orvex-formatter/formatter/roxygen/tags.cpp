// Roxygen tags: their layout classes, their words and first-line text, and
// the writer of the tags that are never reflowed.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/utf8.hpp"
#include "orvex-formatter/formatter/roxygen/internal.hpp"
#include "orvex-parser/ast/elements.hpp"

namespace orvex::formatter::roxygen {

namespace {

// Classifies a roxygen tag by looking its name up in a fixed table, and turns the tag's children
// into words, first-line text, a header or finished output lines. The functions that gather a
// tag's text share one cut-off: they read its children only up to the stop, so a block that begins
// there stays out of the text. A refill needs the header and the words first, since
// glue_first_word_to_arg moves a word from one to the other. emit_simple_tag needs no word list:
// it writes the tag straight to the output, on one line or with its existing line breaks. No state
// is kept between calls.
struct TagClassEntry {
  std::string_view name;
  TagClass cls;
};

// `rawNamespace` and `rawRd` hold NAMESPACE and Rd code: they are written
// as code tags, never joined or refilled.
constexpr std::array kTagClasses{
    TagClassEntry{"param", TagClass::NameDescription},
    TagClassEntry{"field", TagClass::NameDescription},
    TagClassEntry{"slot", TagClass::NameDescription},
    TagClassEntry{"prop", TagClass::NameDescription},
    TagClassEntry{"eval", TagClass::Code},
    TagClassEntry{"usage", TagClass::Code},
    TagClassEntry{"evalRd", TagClass::Code},
    TagClassEntry{"examples", TagClass::Code},
    TagClassEntry{"examplesIf", TagClass::Code},
    TagClassEntry{"evalNamespace", TagClass::Code},
    TagClassEntry{"rawNamespace", TagClass::Code},
    TagClassEntry{"rawRd", TagClass::Code},
    TagClassEntry{"name", TagClass::Value},
    TagClassEntry{"rdname", TagClass::Value},
    TagClassEntry{"family", TagClass::Value},
    TagClassEntry{"docType", TagClass::Value},
    TagClassEntry{"concept", TagClass::Value},
    TagClassEntry{"backref", TagClass::Value},
    TagClassEntry{"encoding", TagClass::Value},
    TagClassEntry{"R6method", TagClass::Value},
    TagClassEntry{"exportClass", TagClass::Value},
    TagClassEntry{"exportMethod", TagClass::Value},
    TagClassEntry{"inheritParams", TagClass::Value},
    TagClassEntry{"exportPattern", TagClass::Value},
    TagClassEntry{"import", TagClass::WordList},
    TagClassEntry{"aliases", TagClass::WordList},
    TagClassEntry{"keywords", TagClass::WordList},
    TagClassEntry{"useDynLib", TagClass::WordList},
    TagClassEntry{"importFrom", TagClass::WordList},
    TagClassEntry{"exportS3Method", TagClass::WordList},
    TagClassEntry{"importClassesFrom", TagClass::WordList},
    TagClassEntry{"importMethodsFrom", TagClass::WordList},
    TagClassEntry{"md", TagClass::Flag},
    TagClassEntry{"noRd", TagClass::Flag},
    TagClassEntry{"noMd", TagClass::Flag},
    TagClassEntry{"export", TagClass::Flag},
    TagClassEntry{"section", TagClass::Section},
};

/// The tag's children before its stop (`tag_text_stop`).
std::vector<CstElement> children_before_stop(CstNode tag) {
  const CstElement stop = tag_text_stop(tag);
  std::vector<CstElement> out;
  for (const CstElement child : tag.children()) {
    // The stop itself is left out. When there is no stop the test never holds and every child is
    // returned.
    if (stop && child == stop) {
      break;
    }
    out.push_back(child);
  }
  return out;
}

} // namespace

// The match is exact and case-sensitive. A tag with no name, or with a name that is not in the
// table, falls back to Text, so a tag that needs another layout must be listed.
TagClass roxygen_tag_class(CstNode tag) {
  const CstToken name = ast::token_of_kind(tag, CstKind::ROXYGEN_TAG_NAME);
  if (!name) {
    return TagClass::Text;
  }
  for (const TagClassEntry &entry : kTagClasses) {
    if (entry.name == name.text()) {
      return entry.cls;
    }
  }
  return TagClass::Text;
}

// A word is built up in `current` across children and ends only at a blank or a newline, so pieces
// that touch in the source stay one word: text "(see " followed by an inline node "`x`" and text
// ")." gives "(see" and "`x`).".
void tag_words(CstNode tag, std::vector<std::string> &words) {
  std::string current;
  for (const CstElement child : children_before_stop(tag)) {
    const CstKind kind = child.kind();
    if (child.is_token()) {
      if (kind == CstKind::ROXYGEN_TEXT || kind == CstKind::ROXYGEN_MD_FENCE) {
        std::string_view text = child.text();
        while (!text.empty()) {
          const std::string_view rest = trim_blanks_start(text);
          // A shorter rest means blanks stood here, so they close the word. This also covers
          // blanks at the end of a token, which keep the next child from joining on.
          if (rest.size() != text.size()) {
            end_word(current, words);
            text = rest;
            continue;
          }
          const std::size_t length = utf8::sequence_length(static_cast<unsigned char>(text[0]));
          current += text.substr(0, length);
          // substr clamps an overlong count but remove_prefix does not, so the min covers a
          // multi-byte sequence cut short at the end of the text.
          text.remove_prefix(std::min<std::size_t>(length, text.size()));
        }
      } else if (kind == CstKind::NEWLINE) {
        end_word(current, words);
      } else if (kind != CstKind::ROXYGEN_MARKER && is_content_kind(kind)) {
        current += child.text();
      }
      continue;
    }
    if (!is_content_kind(kind)) {
      continue;
    }
    const CstNode node = child.as_node();
    if (is_unbreakable_inline(node)) {
      // Passing `current` along lets the node's first word join the text before it, and lets text
      // after the node join its last word.
      paragraph_words_rec(node, current, words);
    } else if (is_rd_macro_word(node)) {
      current += collapse_inline_whitespace(node.text());
    } else {
      current += node.text();
    }
  }
  // The last word usually has no blank or newline after it, so it is closed here.
  end_word(current, words);
}

std::string tag_first_line_text(CstNode tag) {
  std::string text;
  for (const CstElement child : children_before_stop(tag)) {
    const CstKind kind = child.kind();
    if (child.is_token()) {
      if (kind == CstKind::NEWLINE) {
        break;
      }
      if (is_content_kind(kind)) {
        text += child.text();
      }
      continue;
    }
    if (!is_content_kind(kind)) {
      continue;
    }
    const CstNode node = child.as_node();
    if (is_unbreakable_inline(node)) {
      const std::string_view source = node.text();
      // Such a node can run over several lines. Without a newline, find gives npos and substr
      // takes the whole node.
      text += source.substr(0, source.find('\n'));
      break;
    }
    text += node.text();
  }
  return std::string(trim_blanks(text));
}

// "[foo]: u" is true; "[foo](u)", "[foo]" and "[ ]: u" are false.
bool starts_link_reference(std::string_view text) {
  if (text.empty() || text.front() != '[') {
    return false;
  }
  const std::string_view rest = text.substr(1);
  const std::size_t close = rest.find(']');
  if (close == std::string_view::npos) {
    // The label is still open at the end of the text and may close on a later line, so "[foo"
    // counts as a start, while "[a [b" does not because a label holds no inner bracket.
    return rest.find('[') == std::string_view::npos;
  }
  const std::string_view label = rest.substr(0, close);
  // The last test also keeps the index below in range: for "[foo]" the bracket is the final
  // character and nothing follows it.
  if (trim_blanks(label).empty() || label.find('[') != std::string_view::npos ||
      close + 1 == rest.size()) {
    return false;
  }
  return rest[close + 1] == ':';
}

// Each continuation line opens with its own marker, so a marker among the children, or nested
// inside one, proves a second line.
bool tag_spans_lines(CstNode tag) {
  for (const CstElement child : children_before_stop(tag)) {
    if (child.is_token() ? child.kind() == CstKind::ROXYGEN_MARKER
                         : contains_marker(child.as_node())) {
      return true;
    }
  }
  return false;
}

// Unlike the word readers, this keeps markers, newlines and blanks, which emit_simple_tag relies
// on to split the text back into source lines.
std::string tag_text_before_block(CstNode tag) {
  std::string text;
  for (const CstElement child : children_before_stop(tag)) {
    text += child.text();
  }
  return text;
}

// Name and argument are joined by exactly one space, whatever the source had, as in "@param x".
std::optional<std::string> tag_header_text(CstNode tag) {
  const CstToken name = ast::token_of_kind(tag, CstKind::ROXYGEN_TAG_NAME);
  if (!name) {
    return std::nullopt;
  }
  std::string header = "@" + std::string(name.text());
  const CstToken arg = ast::token_of_kind(tag, CstKind::ROXYGEN_TAG_ARG);
  if (arg) {
    header += ' ';
    header += arg.text();
  }
  return header;
}

bool tag_arg_glued_to_text(CstNode tag) {
  bool after_arg = false;
  for (const CstElement child : tag.children()) {
    if (after_arg) {
      return child.kind() != CstKind::WHITESPACE && child.kind() != CstKind::NEWLINE;
    }
    // Set from the current child and tested on the next, so only the child right after the
    // argument decides. An argument that comes last, or none at all, gives false.
    after_arg = child.is_token() && child.kind() == CstKind::ROXYGEN_TAG_ARG;
  }
  return false;
}

// The word is moved, not copied, so it is written once and no space slips in between it and the
// argument.
void glue_first_word_to_arg(CstNode tag, std::string &header, std::vector<std::string> &words) {
  if (!words.empty() && tag_arg_glued_to_text(tag)) {
    header += words.front();
    words.erase(words.begin());
  }
}

void emit_simple_tag(OutputLines &lines, const RoxygenChunk &chunk, CstNode tag) {
  const auto header = tag_header_text(tag);
  if (!header) {
    emit_chunk_verbatim(lines, chunk);
    return;
  }
  const std::string marker = chunk_prefix(chunk);
  if (tag_spans_lines(tag)) {
    const std::string text = tag_text_before_block(tag);
    std::size_t start = 0;
    bool first = true;
    while (true) {
      const std::size_t end = text.find('\n', start);
      std::string_view piece = std::string_view(text).substr(
          start, end == std::string::npos ? std::string::npos : end - start);
      if (first) {
        // The tag's text starts at its "@", so the first line needs the marker put in front; later
        // pieces already carry their own.
        push_output_line(lines, marker + " " + std::string(trim_blanks_end(piece)));
        first = false;
      } else {
        push_output_line(lines, normalize_line_keep_indent(piece));
      }
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    return;
  }
  std::string value;
  for (const CstElement child : children_before_stop(tag)) {
    if (is_content_kind(child.kind())) {
      value += child.text();
    }
  }
  const std::string_view trimmed = trim_blanks(value);
  std::string line = marker + " " + *header;
  if (!trimmed.empty()) {
    // A single space replaces the source blanks, unless the value touched the argument. With no
    // value, the header stands alone without a trailing space.
    if (!tag_arg_glued_to_text(tag)) {
      line += ' ';
    }
    line += trimmed;
  }
  push_output_line(lines, std::move(line));
}

} // namespace orvex::formatter::roxygen
