// Questions asked of one model by the lint rules, the language server's
// navigation and the cross-file resolution: which binding an identifier
// refers to, which ranges form one variable, which names are visible at an
// offset, where a name is defined at top level, which reads no binding of
// the file captures, and where a remembered identifier lies after an edit.
//
// These resolve names by the scope chain alone: a binding anywhere in a
// scope on the chain counts, before or after the read. That is looser than
// the resolution that fills `read_bindings`, on purpose: a read of `x` above
// `x <- 1` at top level is free there, but navigates to that binding here.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/tree.hpp"
#include "orvex-parser/parser/reparse.hpp"
#include "src/semantic/model.hpp"

namespace orvex::semantic {

/// The bindings declared directly in `scope` under `name`.
std::span<const BindingId> scope_bindings(const SemanticModel &model, ScopeId scope,
                                          std::string_view name) noexcept;

/// True when some scope from `scope` up to the file scope binds `name`,
/// whatever the kind or position of the binding.
bool name_bound_in_scope_chain(const SemanticModel &model, ScopeId scope,
                               std::string_view name) noexcept;
bool name_bound_in_scope_chain(const SemanticModel &model, ScopeId scope, NameId name) noexcept;

/// The bindings that form one variable with `binding`: those of its name in
/// its scope, ascending, itself included.
std::span<const BindingId> related_bindings(const SemanticModel &model, BindingId binding) noexcept;

struct VisibleName {
  std::string_view name;
  BindingKind kind;
  friend bool operator==(const VisibleName &, const VisibleName &) = default;
};

/// The names visible at `offset`, innermost scope first, each once with the
/// kind of its innermost first binding; bindings count wherever they stand
/// in their scope. The innermost scope is the smallest whose range holds the
/// offset (both ends included; the first of equal ones), else the file.
std::vector<VisibleName> visible_bindings_at(const SemanticModel &model, std::uint32_t offset);

/// The token at `offset` under `root`; where the offset lies between two
/// tokens, an `IDENT` or `USER_OP` is preferred. None without a token.
cst::CstToken ident_token_at_offset(cst::CstNode root, std::uint32_t offset) noexcept;

struct ResolvedIdentifier {
  std::string_view name; // as written, backquotes included
  TextSpan range;
  BindingId binding;
  friend bool operator==(const ResolvedIdentifier &, const ResolvedIdentifier &) = default;
};

/// The binding the identifier at `offset` refers to. A read goes to the first
/// binding of its name in the nearest scope of its chain that binds it (none
/// when no scope does); a bound name is its own binding. None for any other
/// token: user operators, strings and numbers are not resolved.
std::optional<ResolvedIdentifier>
resolve_identifier_at(cst::CstNode root, const SemanticModel &model, std::uint32_t offset);

struct SymbolOccurrences {
  std::vector<TextSpan> definitions;
  std::vector<TextSpan> reads;
  friend bool operator==(const SymbolOccurrences &, const SymbolOccurrences &) = default;
};

/// The definitions and reads of the variable `binding` belongs to, each by
/// start offset (stable), consecutive duplicates dropped.
SymbolOccurrences symbol_occurrences(const SemanticModel &model, BindingId binding);

/// The range of the first binding of `name` made in the file scope by an
/// assignment; parameters and loop variables do not count.
std::optional<TextSpan> top_level_definition_range(const SemanticModel &model,
                                                   std::string_view name) noexcept;

/// The ranges of the reads of `name`, standard or not, whose scope chain does
/// not bind it, in read order.
std::vector<TextSpan> free_read_ranges(const SemanticModel &model, std::string_view name);

/// The names of the ordinary reads whose scope chain binds nothing of the
/// name, in read order, then the unresolved interpolated names; duplicates
/// kept.
std::vector<std::string_view> free_read_names(const SemanticModel &model);

/// The reads of the calls under `root` (the tree `model` was built from)
/// whose name is bound nearer than the file and not only to functions: the
/// callee of `function(margins) margins(vars)`, or of `result <- g();
/// result(x)`. R looks a callee up among functions alone and passes over a
/// binding that holds another value, so such a call may reach a function of
/// that name further out. In read order.
std::vector<ReadId> calls_past_local_values(const SemanticModel &model, cst::CstNode root);

/// How the names of `calls_past_local_values` are spelt among a file's
/// reads, backquotes removed: `path` called past a local `path` is the
/// read `path()`. A call
/// may reach only a function, so the reads by name that spare any
/// binding are kept apart from those that spare a function alone; no R
/// name read without backquotes ends in `()`.
std::string called_name(std::string_view name);

/// True when the binding made at `target` (the bound name's token) is given
/// a function expression, directly or through a chain of assignments:
/// `format.cls <- print.cls <- function(x, ...)`.
bool binds_function_expression(cst::CstToken target);

/// What a rename remembers of the identifier it started on: the text then,
/// the edits applied since (none once they stopped being recorded), the
/// identifier's parent node and the identifier's offset in it.
struct RenameAnchor {
  std::string text;
  std::optional<std::vector<parser::reparse::TextChange>> edits;
  parser::reparse::NodePtr node;
  std::uint32_t offset_in_node = 0;
};

/// Where the anchored identifier starts in `new_text`: the node's span is
/// moved through the edits (or the one change between the two texts), and
/// must still hold a node of the same span and kind. None when an edit
/// overlaps the node or no such node exists.
std::optional<std::uint32_t> remap_node_after_edit(std::string_view new_text,
                                                   const RenameAnchor &anchor);

} // namespace orvex::semantic
