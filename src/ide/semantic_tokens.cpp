/*
 * Gives each identifier of a parsed R tree a highlighting type, and separately finds the spans to
 * highlight together with the one under the cursor. Classification first turns the semantic model
 * into lookup tables keyed by span, then walks the tokens once and takes the first answer from the
 * definitions, the surrounding syntax, the resolved reads and the attached package names. Because
 * spans are the only link between tokens and model facts, the tree and the model must describe the
 * same text. Highlighting skips these tables and asks the semantic queries directly, falling back
 * to reads the file leaves unbound.
 */
#include "src/ide/semantic_tokens.hpp"

#include <algorithm>
#include <unordered_map>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using cst::TextSpan;
using semantic::BindingKind;

using SpanMap = std::unordered_map<std::uint64_t, SemanticTokenType>;

std::optional<SemanticTokenType> find(const SpanMap &map, TextSpan span) {
  const auto found = map.find(span.key());
  return found == map.end() ? std::nullopt : std::optional(found->second);
}

bool is_comment_or_blank(CstKind kind) {
  return kind == CstKind::COMMENT || kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE;
}

// `...`, `..1`, `..2`: a dot, then only dots and digits.
bool is_dots_text(std::string_view text) {
  return !text.empty() && text.front() == '.' && std::all_of(text.begin(), text.end(), [](char c) {
    return c == '.' || (c >= '0' && c <= '9');
  });
}

// An assignment binding names a function when the nearest assignment
// around its target has a function definition as its value.
SemanticTokenType assignment_type(const cst::SyntaxTree &tree, TextSpan range) {
  // A binding whose range is exactly one token starts the climb at that token's parent; any other
  // range starts at the smallest element covering it.
  CstNode node;
  const CstToken token = tree.token_at_offset(range.start);
  if (token && token.span() == range) {
    node = token.parent();
  } else {
    const cst::CstElement covering = tree.root().covering_element(range);
    node = covering.is_token() ? covering.parent() : covering.as_node();
  }
  for (; node; node = node.parent()) {
    if (const auto assignment = ast::AssignmentExpr::cast(node)) {
      // Only the nearest assignment counts, and only its direct value. In `f <- g <- function(x)
      // x`, `g` becomes a Function, but `f` stays a Variable because its value is another
      // assignment.
      const cst::CstElement value = assignment->side(true);
      return value && value.is_node() && ast::element_kind(value) == CstKind::FUNCTION_EXPR
                 ? SemanticTokenType::Function
                 : SemanticTokenType::Variable;
    }
  }
  return SemanticTokenType::Variable;
}

SpanMap definition_map(const cst::SyntaxTree &tree, const semantic::SemanticModel &model) {
  SpanMap map;
  map.reserve(model.bindings().size());
  for (const semantic::Binding &binding : model.bindings()) {
    SemanticTokenType type = SemanticTokenType::Variable;
    switch (binding.kind) {
    case BindingKind::Parameter:
      type = SemanticTokenType::Parameter;
      break;
    case BindingKind::ForVariable:
      type = SemanticTokenType::Variable;
      break;
    case BindingKind::Assignment:
    case BindingKind::SuperAssignment:
      type = assignment_type(tree, binding.range);
      break;
    }
    // If two bindings share a range, the later one in the model's order decides the type.
    map.insert_or_assign(binding.range.key(), type);
  }
  return map;
}

// Reads resolve lexically: the nearest scope of the chain that binds the
// name decides by its first binding.
SpanMap read_map(const semantic::SemanticModel &model) {
  SpanMap map;
  map.reserve(model.reads().size());
  for (const semantic::NameRead &read : model.reads()) {
    // A name that no scope binds keeps this default and still gets an entry, so a later lookup
    // cannot tell it from a local variable.
    SemanticTokenType type = SemanticTokenType::Variable;
    for (std::optional<semantic::ScopeId> scope = read.scope; scope;
         scope = model.scopes()[*scope].parent) {
      const auto bound = model.bindings_named(*scope, read.name);
      if (!bound.empty()) {
        // Only parameters stand out here: a function passed by name, as `f` in `lapply(xs, f)`,
        // reads as a Variable even where `f` was assigned a function.
        type = model.bindings()[bound.front()].kind == BindingKind::Parameter
                   ? SemanticTokenType::Parameter
                   : SemanticTokenType::Variable;
        break;
      }
    }
    map.insert_or_assign(read.range.key(), type);
  }
  return map;
}

// The name of an argument: `x` in `f(x = 1)`.
bool is_argument_name(CstNode arg, TextSpan span) {
  // Scans the argument up to its first `=`. The span qualifies only if a single identifier or
  // string, apart from blanks and comments, stands before that sign. In `f(a = b)` the scan stops
  // with `a` as the name, so asking about `b` gives false; in `f(b)` no `=` is met and the answer
  // is false too.
  std::optional<CstToken> name;
  bool other = false;
  const std::uint32_t count = arg.child_count();
  for (std::uint32_t i = 0; i < count; ++i) {
    const cst::CstElement child = arg.child(i);
    const CstKind kind = ast::element_kind(child);
    if (child.is_token() && kind == CstKind::ASSIGN_EQ) {
      return i > 0 && !other && name && name->span() == span;
    }
    if (child.is_token() && is_comment_or_blank(kind)) {
      continue;
    }
    if (child.is_token() && (kind == CstKind::IDENT || kind == CstKind::STRING) && !name) {
      name = child.as_token();
    } else {
      other = true;
    }
  }
  return false;
}

// The type the identifier's parent gives it, if any.
std::optional<SemanticTokenType> type_from_parent(CstToken token) {
  // Judges by position in the syntax alone, without the model. No value means the position says
  // nothing, and the caller goes on to its tables.
  const CstNode parent = token.parent();
  const TextSpan span = token.span();
  switch (ast::element_kind(parent)) {
  case CstKind::ARG:
    if (is_argument_name(parent, span)) {
      return SemanticTokenType::Parameter;
    }
    return std::nullopt;
  case CstKind::CALL_EXPR:
    if (is_call_at_range(parent, span.start, span.end)) {
      return SemanticTokenType::Function;
    }
    return std::nullopt;
  case CstKind::BINARY_EXPR: {
    const auto binary = ast::BinaryExpr::cast(parent);
    const CstToken op = binary ? binary->op_token() : CstToken();
    if (!op) {
      return std::nullopt;
    }
    switch (ast::element_kind(op)) {
    case CstKind::DOLLAR:
    case CstKind::AT:
      // In `x$y` only `y`, which starts after the operator, is a Property, and it stays one when
      // called as `x$y()`. The left side `x` is left to the reads.
      if (span.start >= op.span().start) {
        return SemanticTokenType::Property;
      }
      return std::nullopt;
    case CstKind::COLON2:
    case CstKind::COLON3:
      if (span.start < op.span().start) {
        return SemanticTokenType::Namespace;
      }
      // The identifier's parent is the `::` expression, so the call, if there is one, is one level
      // further up: `fun` in `pkg::fun(1)` is a Function, while in a bare `pkg::fun` it is a
      // Variable.
      return is_call_at_range(parent.parent(), span.start, span.end) ? SemanticTokenType::Function
                                                                     : SemanticTokenType::Variable;
    default:
      return std::nullopt;
    }
  }
  default:
    return std::nullopt;
  }
}

} // namespace

// True only when the node is a call and its callee name covers exactly this range; a callee
// without a name token gives false.
bool is_call_at_range(CstNode node, std::uint32_t start, std::uint32_t end) noexcept {
  const auto call = ast::CallExpr::cast(node);
  if (!call) {
    return false;
  }
  const CstToken name = call->callee_name_token();
  return name && name.span() == TextSpan{start, end};
}

std::vector<ClassifiedToken> classify_identifiers(CstNode root,
                                                  const semantic::SemanticModel &model) {
  std::vector<ClassifiedToken> out;
  if (!root) {
    return out;
  }
  const cst::SyntaxTree &tree = *root.tree();
  const SpanMap definitions = definition_map(tree, model);
  const SpanMap reads = read_map(model);
  SpanMap namespaces;
  for (const semantic::AttachedPackage &package : model.attached_packages()) {
    namespaces.insert_or_assign(package.range.key(), SemanticTokenType::Namespace);
  }
  // Walks the tokens of the whole tree, even if `root` is a node inside it.
  for (std::uint32_t i = 0; i < tree.token_count(); ++i) {
    const CstToken token = tree.token(cst::TokenId(i));
    if (ast::element_kind(token) != CstKind::IDENT) {
      continue;
    }
    const std::string_view text = token.text();
    // Dots and reserved constants get no entry at all, rather than a default type.
    if (is_dots_text(text) || parser::core::is_reserved_constant(text)) {
      continue;
    }
    const TextSpan span = token.span();
    // Definitions come first, and this is the one place that sets the definition flag to true.
    if (const auto type = find(definitions, span)) {
      out.push_back({span, *type, true});
      continue;
    }
    // Syntax must be asked before the reads. The read table answers Variable even for unbound
    // names, so the reverse order would turn a called function it records into a Variable. It also
    // means that `g` in `function(g) g(1)` is a Parameter where declared but a Function where
    // called.
    std::optional<SemanticTokenType> type = type_from_parent(token);
    if (!type) {
      type = find(reads, span);
    }
    if (!type) {
      type = find(namespaces, span);
    }
    out.push_back({span, type.value_or(SemanticTokenType::Variable), false});
  }
  return out;
}

std::optional<std::vector<HighlightSpan>>
highlights_at(CstNode root, const semantic::SemanticModel &model, std::uint32_t offset) {
  if (!root) {
    return std::nullopt;
  }
  // An offset past the end is treated as the end of the root.
  offset = std::min(offset, root.span().end);
  const auto resolved = semantic::resolve_identifier_at(root, model, offset);
  if (!resolved) {
    // A free read (a function of another file or package): every read of
    // the name the file leaves free reaches the same definition.
    const cst::CstToken token = semantic::ident_token_at_offset(root, offset);
    if (!token || token.kind() != cst::CstKind::IDENT) {
      return std::nullopt;
    }
    std::vector<TextSpan> reads = semantic::free_read_ranges(model, token.text());
    // The token itself must be one of the free reads; sharing its text with one elsewhere is not
    // enough.
    if (std::find(reads.begin(), reads.end(), token.span()) == reads.end()) {
      return std::nullopt;
    }
    std::sort(reads.begin(), reads.end(), [](TextSpan a, TextSpan b) { return a.start < b.start; });
    // `unique` drops only neighbouring equals, so the sort has to come first.
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    std::vector<HighlightSpan> spans;
    spans.reserve(reads.size());
    for (const TextSpan span : reads) {
      spans.push_back({span, HighlightKind::Read});
    }
    return spans;
  }
  const semantic::SymbolOccurrences occurrences =
      semantic::symbol_occurrences(model, resolved->binding);
  std::vector<HighlightSpan> spans;
  spans.reserve(occurrences.definitions.size() + occurrences.reads.size());
  for (const TextSpan span : occurrences.definitions) {
    spans.push_back({span, HighlightKind::Write});
  }
  for (const TextSpan span : occurrences.reads) {
    spans.push_back({span, HighlightKind::Read});
  }
  // Definitions and reads were appended as two groups; this merges them by position. With
  // definitions at 0 and 20 and a read at 10, the result is write, read, write. Being stable, the
  // sort keeps a definition ahead of a read with the same start.
  std::stable_sort(spans.begin(), spans.end(), [](const HighlightSpan &a, const HighlightSpan &b) {
    return a.span.start < b.span.start;
  });
  return spans;
}

} // namespace orvex::ide
