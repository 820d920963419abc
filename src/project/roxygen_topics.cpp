#include "src/project/roxygen_topics.hpp"

#include <algorithm>
#include <array>

#include "orvex-base/error.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/ast/roxygen.hpp"

namespace orvex::project::roxygen {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::WalkEvent;

// The tags through which a block takes documentation from elsewhere, so
// that a missing `@param` or title need not be its own fault.
constexpr std::array<std::string_view, 6> kInheritingTags = {
    "inherit", "inheritParams", "inheritSection", "inheritDotParams", "template", "usage"};

bool is_kind(CstNode node, CstKind kind) noexcept {
  return node && ast::element_kind(node) == kind;
}

// The tag of a `ROXYGEN_SECTION` child of a block; none for other children
// and for the untagged intro section.
std::optional<ast::RoxygenTag> section_tag(CstElement element) noexcept {
  if (!element.is_node()) {
    return std::nullopt;
  }
  const std::optional<ast::RoxygenSection> section = ast::RoxygenSection::cast(element.as_node());
  return section ? section->tag() : std::nullopt;
}

// The tag's name as written, when it has a `ROXYGEN_TAG_NAME` token; a tag
// without one never matches a name.
std::optional<std::string_view> tag_name(const ast::RoxygenTag &tag) noexcept {
  if (!ast::token_of_kind(tag.node(), CstKind::ROXYGEN_TAG_NAME)) {
    return std::nullopt;
  }
  return tag.name();
}

// The first run of non-white-space characters of `text`, as a view into it;
// none when `text` is all white space.
std::optional<std::string_view> first_word(std::string_view text) noexcept {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::uint32_t space = white_space_length_at(text, start);
    if (space == 0) {
      break;
    }
    start += space;
  }
  if (start == text.size()) {
    return std::nullopt;
  }
  std::size_t end = start;
  while (end < text.size() && white_space_length_at(text, end) == 0) {
    ++end;
  }
  return text.substr(start, end - start);
}

// Appends each word of a tagged section to `words`: the runs of
// non-white-space characters of its tokens after the tag's name, over
// continuation lines too, the `#'` markers left out.
void append_section_words(CstNode section, std::vector<std::string> &words) {
  std::string text;
  bool named = false;
  for (const cst::WalkEvent event : section.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Token) {
      continue;
    }
    const CstKind kind = ast::element_kind(event.element);
    if (kind == CstKind::ROXYGEN_TAG_NAME) {
      named = true;
      text += ' ';
      continue;
    }
    if (!named || kind == CstKind::ROXYGEN_MARKER) {
      text += ' ';
      continue;
    }
    text += event.element.text();
  }
  std::string_view rest = text;
  while (const std::optional<std::string_view> word = first_word(rest)) {
    words.emplace_back(*word);
    rest.remove_prefix(static_cast<std::size_t>(word->data() + word->size() - rest.data()));
  }
}

// The sibling block before `block`, when only white space, line breaks and
// plain comments stand between them.
CstNode previous_block(CstNode block) noexcept {
  for (CstElement element = block.prev_sibling(); element; element = element.prev_sibling()) {
    if (element.is_node()) {
      return is_kind(element.as_node(), CstKind::ROXYGEN_BLOCK) ? element.as_node() : CstNode{};
    }
    if (!cst::is_trivia(element)) {
      return {};
    }
  }
  return {};
}

} // namespace

std::vector<CstNode> roxygen_block_run(CstNode block) {
  std::vector<CstNode> run;
  if (!is_kind(block, CstKind::ROXYGEN_BLOCK)) {
    return run;
  }
  for (CstNode current = block; current; current = previous_block(current)) {
    run.push_back(current);
  }
  std::ranges::reverse(run);
  return run;
}

bool roxygen_block_continues(CstNode block) {
  return is_kind(next_documented_element(block), CstKind::ROXYGEN_BLOCK);
}

bool roxygen_run_has_tag(CstNode block, std::string_view name) {
  return std::ranges::any_of(roxygen_block_run(block), [name](CstNode part) {
    return ast::RoxygenBlock::cast(part)->has_tag(name);
  });
}

RoxygenTopics collect_roxygen_topics(CstNode root) {
  RoxygenTopics topics;
  if (!root) {
    return topics;
  }
  const auto add_block = [&topics](CstNode block) {
    // Its lines belong to the block that stands before the object.
    if (roxygen_block_continues(block)) {
      return;
    }
    std::optional<std::string> name = roxygen_topic_name(block);
    if (!name) {
      return;
    }
    topics[std::move(*name)].push_back(topic_member(block));
  };
  // The nodes in preorder, tokens aside. Every `#'` line starts with hashes
  // and a quote, so a top-level element whose text holds no `#'` holds no
  // block: most of a file is passed over after one scan of its text. (The
  // text is tested at one level only, so that the scans stay linear in the
  // file however deep its nesting.)
  if (is_kind(root, CstKind::ROXYGEN_BLOCK)) {
    add_block(root);
  }
  std::vector<CstNode> pending;
  for (const CstElement top : root.children()) {
    if (!top.is_node() || top.as_node().text().find("#'") == std::string_view::npos) {
      continue;
    }
    pending.push_back(top.as_node());
    while (!pending.empty()) {
      const CstNode node = pending.back();
      pending.pop_back();
      if (is_kind(node, CstKind::ROXYGEN_BLOCK)) {
        add_block(node);
      }
      const std::size_t children_at = pending.size();
      for (const CstElement child : node.children()) {
        if (child.is_node()) {
          pending.push_back(child.as_node());
        }
      }
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(children_at), pending.end());
    }
  }
  return topics;
}

TopicMember topic_member(CstNode block) {
  TopicMember member;
  if (!ast::RoxygenBlock::cast(block)) {
    return member;
  }
  // One pass over the sections of the run gives what the block's tags say:
  // its params and aliases, and whether it has a title, a return value,
  // another topic to merge into, or documentation it inherits.
  for (const CstNode part : roxygen_block_run(block)) {
    if (!member.has_title) {
      const std::optional<ast::RoxygenSection> intro =
          ast::RoxygenBlock::cast(part)->intro_section();
      member.has_title = intro && intro->has_tag_text();
    }
    for (const CstElement element : part.children()) {
      const std::optional<ast::RoxygenTag> section = section_tag(element);
      const std::optional<std::string_view> name = section ? tag_name(*section) : std::nullopt;
      if (!name) {
        continue;
      }
      if (*name == "aliases") {
        append_section_words(element.as_node(), member.aliases);
        continue;
      }
      member.has_title = member.has_title || *name == "title";
      member.has_return = member.has_return || *name == "return" || *name == "returns";
      member.merged = member.merged || *name == "rdname" || *name == "describeIn";
      member.inherits =
          member.inherits || std::ranges::find(kInheritingTags, *name) != kInheritingTags.end();
      if (*name != "param") {
        continue;
      }
      const std::optional<ParamTag> tag = split_first_word(element.as_node());
      if (!tag || tag->kind != ParamTagKind::Named) {
        continue;
      }
      for (const ParamTagName &param : tag->names) {
        member.params.push_back(param.name);
      }
    }
  }
  if (const std::optional<ast::FunctionExpr> function = documented_function(block)) {
    std::vector<std::string> formals;
    for (const ast::ParamName param : function->param_names()) {
      formals.emplace_back(param.name);
    }
    member.formals = std::move(formals);
  }
  return member;
}

std::optional<std::string> roxygen_topic_name(CstNode block) {
  if (!is_kind(block, CstKind::ROXYGEN_BLOCK)) {
    return std::nullopt;
  }
  std::optional<std::string> rdname;
  std::optional<std::string> describe_in;
  for (const CstNode part : roxygen_block_run(block)) {
    for (const CstElement element : part.children()) {
      const std::optional<ast::RoxygenTag> tag = section_tag(element);
      if (!tag) {
        continue;
      }
      const std::optional<std::string_view> name = tag_name(*tag);
      if (name == "name") {
        if (std::optional<std::string> text = tag->text()) {
          return text;
        }
      } else if (name == "rdname") {
        if (!rdname) {
          rdname = tag->text();
        }
      } else if (name == "describeIn") {
        if (!describe_in) {
          // `@describeIn shapes Area of a circle.` names the topic "shapes".
          if (const std::optional<std::string> text = tag->text()) {
            if (const std::optional<std::string_view> word = first_word(*text)) {
              describe_in = std::string(*word);
            }
          }
        }
      }
    }
  }
  if (rdname) {
    return rdname;
  }
  if (describe_in) {
    return describe_in;
  }
  if (const std::optional<ast::AssignmentExpr> assignment = documented_assignment(block)) {
    if (const std::optional<std::string_view> target = assignment->target_name()) {
      return std::string(*target);
    }
  }
  return std::nullopt;
}

CstNode next_documented_element(CstNode block) {
  if (!is_kind(block, CstKind::ROXYGEN_BLOCK)) {
    return {};
  }
  for (CstElement element = block.next_sibling(); element; element = element.next_sibling()) {
    if (element.is_node()) {
      return element.as_node();
    }
    if (!cst::is_trivia(element)) {
      return {};
    }
  }
  return {};
}

std::optional<ast::AssignmentExpr> documented_assignment(CstNode block) {
  const std::optional<ast::AssignmentExpr> assignment =
      ast::AssignmentExpr::cast(next_documented_element(block));
  if (!assignment) {
    return std::nullopt;
  }
  const std::optional<CstKind> op = assignment->op_kind();
  if (op != CstKind::ASSIGN_LEFT && op != CstKind::SUPER_ASSIGN && op != CstKind::ASSIGN_EQ) {
    return std::nullopt;
  }
  if (!assignment->target_name()) {
    return std::nullopt;
  }
  return assignment;
}

std::optional<ast::FunctionExpr> documented_function(CstNode block) {
  const CstNode element = next_documented_element(block);
  if (const std::optional<ast::FunctionExpr> function = ast::FunctionExpr::cast(element)) {
    return function;
  }
  if (!is_kind(element, CstKind::ASSIGNMENT_EXPR)) {
    return std::nullopt;
  }
  const std::optional<ast::AssignmentExpr> assignment = documented_assignment(block);
  if (!assignment) {
    return std::nullopt;
  }
  const CstElement value = assignment->side(true);
  return value.is_node() ? ast::FunctionExpr::cast(value.as_node()) : std::nullopt;
}

bool roxygen_block_has_title(CstNode block) {
  for (const CstNode part : roxygen_block_run(block)) {
    const ast::RoxygenBlock typed = *ast::RoxygenBlock::cast(part);
    const std::optional<ast::RoxygenSection> intro = typed.intro_section();
    if ((intro && intro->has_tag_text()) || typed.has_tag("title")) {
      return true;
    }
  }
  return false;
}

bool roxygen_block_inherits(CstNode block) {
  for (const CstNode part : roxygen_block_run(block)) {
    for (const CstElement element : part.children()) {
      const std::optional<ast::RoxygenTag> tag = section_tag(element);
      if (!tag) {
        continue;
      }
      const std::optional<std::string_view> name = tag_name(*tag);
      for (const std::string_view inheriting : kInheritingTags) {
        if (name == inheriting) {
          return true;
        }
      }
    }
  }
  return false;
}

std::optional<ParamTag> split_first_word(CstNode section_node) {
  const std::optional<ast::RoxygenSection> section = ast::RoxygenSection::cast(section_node);
  if (!section) {
    return std::nullopt;
  }
  const std::optional<ast::RoxygenTag> tag = section->tag();
  if (!tag || tag_name(*tag) != "param") {
    return std::nullopt;
  }

  ParamTag out;
  if (ast::token_of_kind(tag->node(), CstKind::ROXYGEN_TAG_ARG)) {
    out.kind = ParamTagKind::Named;
    for (const ast::RoxygenTag::CommaArg &arg : tag->comma_separated_args()) {
      // The dots of `f(...)` are written `\ldots` or `\dots` in the argument.
      out.names.push_back({arg.text == "\\ldots" || arg.text == "\\dots" ? std::string("...")
                                                                         : std::string(arg.text),
                           arg.span});
    }
    out.has_description = section->has_tag_text();
    return out;
  }
  if (!section->has_tag_text()) {
    return out; // Empty
  }

  // No argument token, but text: the names are the first word of the first
  // text after the tag, as in a tag whose name stands on the next line.
  out.kind = ParamTagKind::Unreadable;
  const CstToken text_token = find_roxygen_text_after(section_node, tag->span().end);
  if (!text_token) {
    return out;
  }
  const std::string_view text = text_token.text();
  const std::optional<std::string_view> word = first_word(text);
  if (!word) {
    return out;
  }
  check_invariant(word->data() >= text.data() &&
                      word->data() + word->size() <= text.data() + text.size(),
                  "first word is in its own text");
  const auto position = static_cast<std::uint32_t>(word->data() - text.data());
  std::vector<ParamTagName> names = split_param_names(*word, text_token.span().start + position);
  if (names.empty()) {
    return out;
  }
  out.kind = ParamTagKind::Named;
  out.names = std::move(names);
  const std::string_view rest = text.substr(position + word->size());
  out.has_description = !trim(rest).empty() ||
                        count_roxygen_paragraphs(section_node.first_child_node()) >= 2 ||
                        find_roxygen_text_in(section_node, text_token);
  return out;
}

std::vector<ParamTagName> split_param_names(std::string_view word, std::uint32_t offset) {
  std::vector<ParamTagName> names;
  std::size_t position = 0;
  while (position <= word.size()) {
    std::size_t comma = word.find(',', position);
    if (comma == std::string_view::npos) {
      comma = word.size();
    }
    const ByteRange range =
        trim(word, {static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(comma)});
    if (!range.empty()) {
      names.push_back({std::string(word.substr(range.start, range.length())),
                       {offset + range.start, offset + range.end}});
    }
    position = comma + 1;
  }
  return names;
}

CstToken find_roxygen_text_after(CstNode section, std::uint32_t offset) {
  if (!section) {
    return {};
  }
  for (const WalkEvent event : section.preorder()) {
    if (event.kind == WalkEvent::Kind::Token &&
        ast::element_kind(event.element) == CstKind::ROXYGEN_TEXT &&
        event.element.span().start >= offset) {
      return event.element.as_token();
    }
  }
  return {};
}

bool find_roxygen_text_in(CstNode section, CstToken token) {
  if (!section || !token) {
    return false;
  }
  const std::uint32_t end = token.span().end;
  for (const WalkEvent event : section.preorder()) {
    if (event.kind == WalkEvent::Kind::Token &&
        ast::element_kind(event.element) == CstKind::ROXYGEN_TEXT &&
        event.element.span().start > end) {
      return true;
    }
  }
  return false;
}

std::size_t count_roxygen_paragraphs(CstNode node) {
  std::size_t count = 0;
  for (CstNode current = node; current; current = current.next_sibling_node()) {
    if (is_kind(current, CstKind::ROXYGEN_PARAGRAPH)) {
      ++count;
    }
  }
  return count;
}

} // namespace orvex::project::roxygen
