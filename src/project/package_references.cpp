#include "src/project/package_references.hpp"

#include <algorithm>
#include <array>

#include "orvex-base/white_space.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/roxygen.hpp"

namespace orvex::project::deps {

namespace {

using ast::element_kind;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::WalkEvent;

// How many packages an import tag names: `@importFrom rlang abort warn`
// names rlang alone, `@import rlang vctrs` names both.
enum class WordsTaken : std::uint8_t { First, All };

struct ImportTag {
  std::string_view name;
  WordsTaken taken;
};

constexpr std::array<ImportTag, 6> kImportTags{{
    {"import", WordsTaken::All},
    {"importFrom", WordsTaken::First},
    {"importClassesFrom", WordsTaken::First},
    {"importMethodsFrom", WordsTaken::First},
    {"rawNamespace", WordsTaken::All},
    {"depends", WordsTaken::All},
}};

constexpr std::array<std::string_view, 5> kS4DefinitionFunctions{
    "setClass", "setMethod", "setGeneric", "setRefClass", "setValidity"};

const ImportTag *find_import_tag(std::string_view name) noexcept {
  const auto found = std::ranges::find(kImportTags, name, &ImportTag::name);
  return found == kImportTags.end() ? nullptr : &*found;
}

bool is_word_separator_byte(char c) noexcept {
  return c == '"' || c == '\'' || c == '(' || c == ')' || c == ',';
}

// Cuts `text` at every white-space character and at the separator bytes;
// two separators in a row give an empty word, which is never valid. Calls
// `take` on each word in order until it returns false.
template <typename Take> void for_each_word(std::string_view text, Take take) {
  std::size_t word_start = 0;
  std::size_t offset = 0;
  while (offset <= text.size()) {
    std::size_t separator_length = 0;
    if (offset == text.size()) {
      separator_length = 1; // the end of the text ends the last word
    } else if (is_word_separator_byte(text[offset])) {
      separator_length = 1;
    } else {
      separator_length = white_space_length_at(text, offset);
    }
    if (separator_length == 0) {
      ++offset;
      continue;
    }
    if (!take(text.substr(word_start, offset - word_start))) {
      return;
    }
    offset += separator_length;
    word_start = offset;
  }
}

std::string_view token_text(CstToken token) noexcept {
  return token ? token.text() : std::string_view();
}

// The text of an import tag: its argument and every text of its section,
// the continuation lines included, as roxygen2 reads `@import rlang` with
// `vctrs` on the next line as both packages.
std::string import_tag_text(CstNode section) {
  std::string text;
  for (const WalkEvent event : section.preorder()) {
    if (event.kind != WalkEvent::Kind::Token) {
      continue;
    }
    const CstToken token = event.element.as_token();
    const CstKind kind = element_kind(token);
    if (kind == CstKind::ROXYGEN_TAG_ARG || kind == CstKind::ROXYGEN_TEXT) {
      text += token.text();
      text += ' ';
    }
  }
  return text;
}

void collect_tag_imports(CstNode section, ast::RoxygenTag tag, std::set<std::string> &imports) {
  const ImportTag *import_tag =
      find_import_tag(token_text(ast::token_of_kind(tag.node(), CstKind::ROXYGEN_TAG_NAME)));
  if (import_tag == nullptr) {
    return;
  }
  for_each_word(import_tag_text(section), [&](std::string_view word) {
    if (!is_valid_package_name(word)) {
      return true;
    }
    imports.emplace(word);
    return import_tag->taken == WordsTaken::All;
  });
}

void collect_block_imports(CstNode block, std::set<std::string> &imports) {
  for (const CstElement child : block.children()) {
    const auto section = ast::RoxygenSection::cast(child.as_node());
    if (!section) {
      continue;
    }
    if (const auto tag = section->tag()) {
      collect_tag_imports(section->node(), *tag, imports);
    }
  }
}

bool is_s4_definition_call(CstNode call) noexcept {
  const std::optional<std::string_view> callee = ast::CallExpr::cast(call)->callee_name();
  return callee &&
         std::ranges::find(kS4DefinitionFunctions, *callee) != kS4DefinitionFunctions.end();
}

// The package a string literal names: its text without the quotes, when it
// starts with one, and only when that is a valid name. A raw string keeps its
// `r` and brackets and never qualifies.
std::optional<std::string_view> mentioned_package(CstToken token) noexcept {
  std::string_view text = token.text();
  if (!text.empty() && (text.front() == '"' || text.front() == '\'')) {
    text = text.size() < 2 ? std::string_view() : text.substr(1, text.size() - 2);
  }
  return is_valid_package_name(text) ? std::optional(text) : std::nullopt;
}

} // namespace

PackageReferences collect_package_references(CstNode root, const semantic::SemanticModel &model) {
  PackageReferences references;

  // A set orders by bytes and keeps each name once, however often the model
  // lists it.
  for (const semantic::NameId name : model.used_packages()) {
    references.code_refs.emplace(model.name(name));
  }
  for (const semantic::AttachedPackage &attached : model.attached_packages()) {
    references.code_refs.emplace(model.name(attached.name));
  }

  if (!root) {
    return references;
  }
  // One stackless walk: nodes for the calls and roxygen blocks, tokens for
  // the strings.
  for (const WalkEvent event : root.preorder()) {
    if (event.kind == WalkEvent::Kind::Token) {
      const CstToken token = event.element.as_token();
      if (element_kind(token) == CstKind::STRING) {
        if (const auto package = mentioned_package(token)) {
          references.string_mentions.emplace(*package);
        }
      }
      continue;
    }
    if (event.kind != WalkEvent::Kind::Enter) {
      continue;
    }
    const CstNode node = event.element.as_node();
    switch (element_kind(node)) {
    case CstKind::CALL_EXPR:
      if (!references.uses_methods && is_s4_definition_call(node)) {
        references.uses_methods = true;
      }
      break;
    case CstKind::ROXYGEN_BLOCK:
      collect_block_imports(node, references.roxygen_imports);
      break;
    default:
      break;
    }
  }
  return references;
}

} // namespace orvex::project::deps
