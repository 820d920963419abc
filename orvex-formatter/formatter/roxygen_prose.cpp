// The roxygen prose of a tree, item by item, for output verification.
#include "orvex-formatter/formatter/roxygen_prose.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "orvex-formatter/formatter/roxygen.hpp"
#include "orvex-parser/ast/elements.hpp"

namespace orvex::formatter {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

bool is_structure_kind(CstKind kind) noexcept {
  switch (kind) {
  case CstKind::ROXYGEN_SECTION:
  case CstKind::ROXYGEN_MD_LIST:
  case CstKind::ROXYGEN_MD_LIST_ITEM:
  case CstKind::ROXYGEN_MD_BLOCK_QUOTE:
  case CstKind::ROXYGEN_MD_HEADING:
  case CstKind::ROXYGEN_MD_TABLE:
  case CstKind::ROXYGEN_MD_CODE_BLOCK:
  case CstKind::ROXYGEN_MD_INDENTED_CODE:
  case CstKind::ROXYGEN_MD_HTML_BLOCK:
  case CstKind::ROXYGEN_MD_THEMATIC_BREAK:
    return true;
  default:
    return false;
  }
}

bool separates_words(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/// The tag name of a section, empty for the untagged introduction.
std::string section_tag_name(CstNode section) {
  for (const CstElement child : section.children()) {
    if (child.is_node() && child.kind() == CstKind::ROXYGEN_TAG) {
      const CstToken name = ast::token_of_kind(child.as_node(), CstKind::ROXYGEN_TAG_NAME);
      return name ? std::string(name.text()) : std::string();
    }
  }
  return {};
}

/// The items of one block, read as roxygen2 reads it with markdown on.
class BlockProse {
public:
  BlockProse(std::size_t block_number, std::vector<ProseItem> &out)
      : block_number_(block_number), out_(out) {}

  void read(CstNode block) {
    push(ProseItem::Kind::Block, CstKind::ROXYGEN_BLOCK, {});
    // The walk is a loop over an explicit stack: nested lists and macros
    // stop at 256 levels in the parser, but a loop needs no bound at all.
    struct Step {
      CstElement element;
      bool leave;
    };
    std::vector<Step> stack;
    for (std::uint32_t index = block.child_count(); index-- > 0;) {
      stack.push_back({block.child(index), false});
    }
    while (!stack.empty()) {
      const Step step = stack.back();
      stack.pop_back();
      const CstElement element = step.element;
      const CstKind kind = element.kind();
      if (step.leave) {
        end_word();
        pending_break_ = false;
        push(ProseItem::Kind::Leave, kind, {});
        if (kind == CstKind::ROXYGEN_SECTION) {
          in_code_section_ = false;
        }
        continue;
      }
      if (element.is_token()) {
        read_token(element.as_token());
        continue;
      }
      const CstNode node = element.as_node();
      if (is_structure_kind(kind)) {
        end_word();
        if (kind == CstKind::ROXYGEN_SECTION) {
          // Blank lines before a tag line end the section before it.
          pending_break_ = false;
          std::string name = section_tag_name(node);
          in_code_section_ = name == "examples" || name == "examplesIf";
          push(ProseItem::Kind::Enter, kind, std::move(name));
        } else if (!in_code_section_) {
          flush_break();
          push(ProseItem::Kind::Enter, kind, {});
        }
        if (!in_code_section_ || kind == CstKind::ROXYGEN_SECTION) {
          stack.push_back({element, true});
        }
      }
      for (std::uint32_t index = node.child_count(); index-- > 0;) {
        stack.push_back({node.child(index), false});
      }
    }
    end_word();
  }

private:
  void push(ProseItem::Kind kind, CstKind node_kind, std::string text) {
    out_.push_back(ProseItem{kind, node_kind, std::move(text), block_number_});
  }

  void flush_break() {
    if (pending_break_) {
      push(ProseItem::Kind::Break, CstKind::ROXYGEN_BLOCK, {});
      pending_break_ = false;
    }
  }

  void end_word() {
    if (!word_.empty()) {
      flush_break();
      push(ProseItem::Kind::Word, CstKind::ROXYGEN_BLOCK, std::move(word_));
      word_.clear();
    }
  }

  void read_token(CstToken token) {
    const CstKind kind = token.kind();
    if (in_code_section_) {
      return;
    }
    switch (kind) {
    case CstKind::NEWLINE:
      end_word();
      // A line that held nothing but its marker and blanks is a blank line.
      if (!line_has_content_) {
        pending_break_ = true;
      }
      line_has_content_ = false;
      return;
    case CstKind::ROXYGEN_MARKER:
    case CstKind::WHITESPACE:
      end_word();
      return;
    case CstKind::COMMENT: {
      end_word();
      flush_break();
      std::string_view text = token.text();
      while (!text.empty() && separates_words(text.back())) {
        text.remove_suffix(1);
      }
      push(ProseItem::Kind::Comment, CstKind::ROXYGEN_BLOCK, std::string(text));
      line_has_content_ = true;
      return;
    }
    case CstKind::ROXYGEN_AT:
      // roxygen2 ends a tag's name where the name characters stop and
      // reads what follows as its value, blanks between or not: `@o#x` and
      // `@o #x` are the same tag. So the head is a word of its own.
      end_word();
      word_ = token.text();
      line_has_content_ = true;
      return;
    case CstKind::ROXYGEN_TAG_NAME:
      word_ += token.text();
      end_word();
      return;
    default:
      break;
    }
    // UTF-8 continuation bytes are never ASCII, so a byte scan for ASCII
    // blanks and braces cuts no character in two.
    const std::string_view text = token.text();
    std::size_t run = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
      const char c = at < text.size() ? text[at] : ' ';
      const bool blank = separates_words(c);
      if (!blank && c != '{' && c != '}') {
        continue;
      }
      if (at > run) {
        word_.append(text, run, at - run);
        line_has_content_ = true;
      }
      run = at + 1;
      if (at == text.size()) {
        break;
      }
      if (blank) {
        end_word();
      } else {
        end_word();
        word_ = c;
        end_word();
        line_has_content_ = true;
      }
    }
  }

  std::size_t block_number_;
  std::vector<ProseItem> &out_;
  std::string word_;
  bool pending_break_ = false;
  bool line_has_content_ = false;
  bool in_code_section_ = false;
};

CstNode enclosing_block(CstToken token) {
  for (CstNode node = token.parent(); node; node = node.parent()) {
    if (node.kind() == CstKind::ROXYGEN_BLOCK) {
      return node;
    }
  }
  return {};
}

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  out += '"';
  return out;
}

std::string item_or_end(const std::optional<ProseItem> &item) {
  return item ? prose_item_display(*item) : "<end of prose>";
}

} // namespace

std::string prose_item_display(const ProseItem &item) {
  std::string head;
  switch (item.kind) {
  case ProseItem::Kind::Block:
    head = "Block";
    break;
  case ProseItem::Kind::Enter:
    head = item.text.empty()
               ? fmt::format("Enter({})", cst::kind_name(item.node_kind))
               : fmt::format("Enter({} @{})", cst::kind_name(item.node_kind), item.text);
    break;
  case ProseItem::Kind::Leave:
    head = fmt::format("Leave({})", cst::kind_name(item.node_kind));
    break;
  case ProseItem::Kind::Word:
    head = fmt::format("Word({})", debug_quoted(item.text));
    break;
  case ProseItem::Kind::Break:
    head = "Break";
    break;
  case ProseItem::Kind::Comment:
    head = fmt::format("Comment({})", debug_quoted(item.text));
    break;
  }
  return fmt::format("{} in block {}", head, item.block_number);
}

RoxygenProseCursor::RoxygenProseCursor(CstNode root) : tree_(root.tree()) {
  // Tokens are numbered in text order, so a scan of the token ids meets
  // the blocks in order without walking the nodes.
  if (const CstToken first = root.first_token()) {
    next_token_ = first.id().value();
    end_token_ = root.last_token().id().value() + 1;
  }
}

bool RoxygenProseCursor::load_next_block() {
  items_.clear();
  at_ = 0;
  while (next_token_ < end_token_) {
    const CstToken token = tree_->token(cst::TokenId(next_token_++));
    if (token.kind() != CstKind::ROXYGEN_MARKER) {
      continue;
    }
    const CstNode block = enclosing_block(token);
    if (!block || block == last_block_) {
      continue;
    }
    last_block_ = block;
    // The rest of the block's tokens need no look-up.
    next_token_ = std::max(next_token_, block.last_token().id().value() + 1);
    cst::ParseResult holder;
    const CstNode reading = roxygen_markdown_reading(block, holder);
    BlockProse(n_blocks_++, items_).read(reading);
    return true;
  }
  return false;
}

std::optional<ProseItem> RoxygenProseCursor::next() {
  while (at_ == items_.size()) {
    if (!load_next_block()) {
      return std::nullopt;
    }
  }
  return std::move(items_[at_++]);
}

std::vector<ProseItem> roxygen_prose(CstNode root) {
  std::vector<ProseItem> items;
  RoxygenProseCursor cursor(root);
  while (std::optional<ProseItem> item = cursor.next()) {
    items.push_back(std::move(*item));
  }
  return items;
}

std::optional<std::string> roxygen_prose_difference(CstNode input, CstNode output) {
  RoxygenProseCursor a(input);
  RoxygenProseCursor b(output);
  for (std::size_t index = 0;; ++index) {
    std::optional<ProseItem> left = a.next();
    std::optional<ProseItem> right = b.next();
    if (!left && !right) {
      return std::nullopt;
    }
    if (!left || !right || !left->same_prose(*right)) {
      return fmt::format("item {}: input {}, formatted {}", index, item_or_end(left),
                         item_or_end(right));
    }
  }
}

} // namespace orvex::formatter
