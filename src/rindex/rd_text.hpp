// Reading the items of a help topic's Rd tree for the help harvest: the text
// an item carries, its Rd tag, its children and the first node below it
// that the document model kept whole (a `Generic` node). The items are what
// the child iterator yields: plain nodes, system macros read back from their
// stored form, and the R objects of a raw cursor.
//
// The helpers keep no state and borrow from the document (or the objects),
// which must outlive what they return.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillon/rds/rd_document.hpp"
#include "quillon/view/rd_children.hpp"

namespace orvex::rindex {

/// Appends the text an item carries and reports whether it carries one: a
/// leaf node's text; the argument of `\doi` and `\CRANpkg`; one space for
/// `\sspace`; every non-NA element of a raw character vector, in order and
/// without separator (true also when all are NA). Every other item (`\I`,
/// tagged nodes, groups, generic nodes, raw objects of other kinds) appends
/// nothing and gives false: its text is in its children.
bool append_item_text(const quillon::RdChildItem &item, std::string &out);

/// Whether the item is an Rd comment: a `Comment` leaf, or a raw object
/// whose Rd tag is "COMMENT".
bool is_rd_comment(const quillon::RdChildItem &item);

/// The Rd tag of an item, borrowed from it: the tag text of a `Tagged`
/// node, the raw tag of a `Generic` node that has one, or the first element
/// of the first "Rd_tag" attribute of a raw object when that is a non-NA
/// string. None for every other item, and for a raw object whose first
/// "Rd_tag" attribute is no such string (later ones are not looked at).
std::optional<std::string_view> item_rd_tag(const quillon::RdChildItem &item);

/// A cursor over the children of an item: the elements of a raw list; the
/// children of a `Tagged` or `Group` node, with paths under the item's own;
/// the content of `\I`, with paths under the `\I` node's. None for every
/// other item: leaves, `Generic` nodes (never walked), the other macros and
/// raw objects that are no list.
std::optional<quillon::RdChildren> item_children(const quillon::RdChildItem &item);

/// A node cursor at position 0 over `nodes`, which it borrows. With
/// `extend_path` the paths are `parent` plus `Child(base + i)`, else
/// `TopLevel(base + i)` alone.
quillon::RdChildren node_cursor(quillon::RdAstPath parent, std::span<const quillon::RdNode> nodes,
                                std::size_t base, bool extend_path);

/// The path of the first `Generic` node in the item's subtree, in document
/// order (depth first, children in order), or none. A `Generic` item gives
/// its own path; tagged nodes, groups and `\I` are searched through their
/// children; leaves, the other macros and raw objects hold none. The search
/// runs on an explicit stack, so its depth costs heap.
std::optional<quillon::RdAstPath> first_generic_path(const quillon::RdChildItem &item);

/// Appends the R source text of a double: "NaN" for every NaN (R's NA
/// included), "Inf" and "-Inf", a whole number below 10^15 in magnitude as a
/// decimal integer (-0 gives 0), and anything else as the shortest decimal
/// that reads back as the same double, never with an exponent.
void deparse_double(std::string &out, double value);

/// Appends the R source text of a character value: NA_character_ for NA,
/// else the text in double quotes with tab, line feed, carriage return,
/// double quote and backslash escaped (`\t`, `\n`, `\r`, `\"`, `\\`); every
/// other character, control and non-ASCII characters included, unchanged.
void deparse_string(std::string &out, std::optional<std::string_view> text);

} // namespace orvex::rindex
