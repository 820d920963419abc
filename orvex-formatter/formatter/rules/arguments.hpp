// Bracketed argument lists of calls and subsets: the argument record, the
// separators, and the plain and hugging layouts.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "orvex-formatter/formatter/engine.hpp"

namespace orvex::formatter::rules::arguments {

/// What one argument slot holds.
enum class ArgRecordKind : std::uint8_t {
  /// Nothing, as the first slot of `x[, 1]`.
  Empty,
  /// Comment lines only (subsets).
  Comments,
  /// An argument.
  Value,
};

/// One argument slot of a call or subset, in source order.
struct ArgRecord {
  ArgRecordKind kind = ArgRecordKind::Empty;
  /// A name followed by `=` and nothing else, as in `f(x = )`.
  bool no_value = false;
  /// The argument value's node, when the value is a single node.
  CstNode node;
  /// The finished layout; `Empty` for an empty record.
  Ir layout;
};

/// Derived counts of a record list.
struct ArgListShape {
  std::size_t leading_empty = 0;
  bool has_nonempty = false;
  bool all_empty = true;
};

ArgListShape arg_list_shape(std::span<const ArgRecord> records);

/// True for a `BLOCK_EXPR`, or an assignment whose last child node is one.
bool ends_with_block(CstNode node);

/// `name = value`, `name =`, `= value` or `=`.
Ir format_named_arg(IrArena &arena, Ir name, bool name_missing, std::optional<Ir> value);

/// The plain layout: one line when it fits (and `should_break` is clear),
/// else one argument a line between the brackets.
Ir format_arg_list(IrArena &arena, std::span<const ArgRecord> records, std::string_view open,
                   std::string_view close, const ArgListShape &shape, bool should_break);

/// The hugging layout: the list stays open on its first line and the last
/// argument spreads over the following lines, the closing bracket right
/// after it.
Ir format_arg_list_hugged(IrArena &arena, std::span<const ArgRecord> records, std::string_view open,
                          std::string_view close, const ArgListShape &shape);

/// A call's parenthesised argument list; `force` makes it break.
Ir format_call_args(IrArena &arena, std::span<const ArgRecord> records, bool force);

} // namespace orvex::formatter::rules::arguments
