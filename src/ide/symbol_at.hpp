// The symbol under an offset of one file: the name token there and what it
// names in the file's model. Navigation, references, rename and hover all
// start from this one answer.
//
// The token is an identifier or a string that names something (a string
// assignment target such as `"f" <- 1`, the name given to `do.call` or
// `get0`). Where the offset lies between two tokens the one that starts
// there is tried first, then the one that ends there, so the offset just
// past a name still finds it. Whitespace, comments, reserved words,
// operators and plain strings name nothing.
//
// A read resolves by its scope chain alone, wherever the binding stands in
// its scope: the first binding of the name in the nearest scope that binds
// it. So the `x` read above `x <- 1` at top level names that binding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orvex-parser/cst/tree.hpp"
#include "src/incremental/database.hpp"
#include "src/semantic/model.hpp"

namespace orvex::ide {

using cst::TextSpan;
using incremental::IncrementalDb;
using incremental::SourceFile;

enum class SymbolKind : std::uint8_t {
  /// A binding of a function scope: an assignment, a loop variable, or a
  /// `<<-` target that lands in a function scope.
  Local,
  /// A formal argument of a function.
  Parameter,
  /// A binding of the file scope: the only bindings other files can see.
  TopLevel,
  /// The name part of `pkg::name` or `pkg:::name`; never resolved in the
  /// project.
  Qualified,
  /// A name no scope on the token's chain binds: a free read, a name looked
  /// up by its text that reaches no binding, or an identifier that is no
  /// read (an argument name, the field of `a$b`). It may name a top-level
  /// definition of another file.
  Free,
};

struct Symbol {
  SymbolKind kind = SymbolKind::Free;
  /// The name as the model knows it: an identifier's text (backquotes
  /// kept), a string's contents.
  std::string name;
  /// The token under the offset.
  TextSpan range;
  /// The binding it denotes, for `Local`, `Parameter` and `TopLevel`.
  std::optional<semantic::BindingId> binding;
  /// The scope of that binding.
  std::optional<semantic::ScopeId> scope;
  /// The package of a `Qualified` symbol.
  std::string package;
  friend bool operator==(const Symbol &, const Symbol &) = default;
};

/// The symbol at `offset` of a tree and its model (an offset past the end
/// counts as the end); none where no name token is.
std::optional<Symbol> symbol_in_model(cst::CstNode root, const semantic::SemanticModel &model,
                                      std::uint32_t offset);

/// The symbol at `offset` of `file`, from the file's parse and model in the
/// database.
std::optional<Symbol> symbol_at_offset(IncrementalDb &snapshot, SourceFile file,
                                       std::uint32_t offset);

} // namespace orvex::ide
