// R's system macros `\doi`, `\CRANpkg` and `\sspace` as help databases store
// them, read back into one item each. R's Rd parser expands a system macro
// where it meets it and keeps two siblings: a marker element tagged
// "USERMACRO" holding the macro's definition followed by its argument, with
// a "macro" attribute naming it, and then the parsed expansion. So
// `\doi{10.1000/x}` is stored as the marker text
// `\Sexpr[results=rd]{tools:::Rd_expr_doi("#1")}10.1000/x` and the node
// `\Sexpr[results=rd]{tools:::Rd_expr_doi("10.1000/x")}`. A topic may also
// hold a macro as a plain node (`\doi`, `\CRANpkg`, `\sspace`, `\I`). Both
// forms are recognised here; any other shape reads as plain nodes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "quillon/rds/rd_document.hpp"
#include "quillon/view/rd_children.hpp"

namespace orvex::quillon {

/// The address of a package's page on the package archive, before the
/// package name: what `\CRANpkg` links to.
inline constexpr std::string_view kCranPackageUrlPrefix = "https://CRAN.R-project.org/package=";

/// A system macro recognised at a cursor position, and the number of nodes
/// it covers from there (1 or 2).
struct RdSystemMacro {
  RdChildItem item;
  std::size_t count = 1;
};

/// The system macro at `position` of `cursor`'s node list, or none:
/// - a `Tagged` node without option tagged `\doi` or `\CRANpkg` whose one
///   child is a `Text` leaf, `\sspace` without children, or `\I` with any
///   children, covering that node;
/// - a clean "USERMACRO" marker for `\doi`, `\CRANpkg` or `\sspace` whose
///   text is the macro's definition followed by the argument (nothing for
///   `\sspace`), followed by a node equal to the macro's expansion with
///   that argument, covering both.
std::optional<RdSystemMacro> system_macro_at(const RdNodeCursor &cursor, std::size_t position);

/// Whether `node` is a marker as R's Rd parser writes one: a `Generic` node
/// tagged "USERMACRO" without option or value, one `Text` child, and
/// exactly the attributes "srcref" (six integers without NA, with a
/// "srcfile" that is an ordinary environment or a one-name persistent name,
/// and the class "srcref") and "macro" (one name).
bool is_user_macro_marker(const RdNode &node);

/// The argument that follows the definition of the macro `name` at the
/// start of `text`, character for character; none when `name` is not one
/// of the three or the text does not begin with its definition, or, for
/// `\sspace`, when anything follows.
std::optional<std::string_view> match_system_macro_definition(std::string_view name,
                                                              std::string_view text);

/// Whether `node` is the expansion of the macro `name` with `argument`, by
/// the structural equality of nodes.
bool is_system_macro_expansion(std::string_view name, std::string_view argument,
                               const RdNode &node);

} // namespace orvex::quillon
