// Class definitions of one R file: the calls of `setClass` (S4 classes),
// `setRefClass` (reference classes) and `R6Class` (R6 classes), each class
// name with its parents and kind, and the two position questions a type
// hierarchy asks: where a class of the file is defined, and which class name
// a cursor stands on.
//
// Only what the text spells counts. `setClass("A", contains = "Base")`
// defines A with the parent Base. `setClass(name)` and `setClass(Class = "A")`
// define nothing: the class name must be a string literal and the first
// unnamed argument. `"setClass"("A")` defines nothing either: the constructor
// must be called by its plain name, alone or after `pkg::`.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::project::classes {

/// The kind of a class definition, named after its defining call.
enum class ClassKind : std::uint8_t {
  S4 = 0,        // setClass
  R6 = 1,        // R6Class
  Reference = 2, // setRefClass
};

/// One class as its definition gives it.
struct ClassDef {
  /// The parent class names in the order written, duplicates kept; empty
  /// when the definition names none.
  std::vector<std::string> parents;
  ClassKind kind = ClassKind::S4;

  friend bool operator==(const ClassDef &, const ClassDef &) = default;
};

/// The classes of a file by name (ordered by bytes).
using ClassDefMap = std::map<std::string, ClassDef>;

/// One argument of a call.
struct CallArgument {
  /// The argument name without quotes or backquotes; none for an unnamed
  /// argument.
  std::optional<std::string> name;
  /// The value node or token; none for an empty argument or `f(x = )`.
  std::optional<cst::CstElement> value;

  friend bool operator==(const CallArgument &, const CallArgument &) = default;
};

/// The string that names the class in a definition call.
struct ClassNameArgument {
  cst::CstToken token;
  std::string name;

  friend bool operator==(const ClassNameArgument &, const ClassNameArgument &) = default;
};

/// Where a class of a file is defined.
struct ClassSite {
  /// The class-name string token.
  cst::TextSpan name_span;
  /// The top-level statement (a child node of the root) that holds the call:
  /// for a definition inside `local({ ... })`, the whole `local()` call.
  cst::TextSpan statement_span;
  ClassKind kind = ClassKind::S4;

  friend bool operator==(const ClassSite &, const ClassSite &) = default;
};

/// The text between the quotes of a token of at least two bytes that starts
/// and ends with the same `"`, `'` or backquote; any other token's whole text
/// (a raw string keeps its `r` and brackets); empty for a node or nothing.
std::string unquote_token_text(cst::CstElement element);

/// A token's text; empty for a node or nothing.
std::string token_text_string(cst::CstElement element);

/// The arguments of a `CALL_EXPR`, one per `ARG` of its argument list, empty
/// ones included; none without an argument list. An argument is named when
/// it holds `=` and an `IDENT` or `STRING` token before it; its value is the
/// first element after the `=` (or, unnamed, the first) that is no comment,
/// white space or line break.
std::vector<CallArgument> read_call_arguments(cst::CstNode call);

/// The kind of a class definition call: the callee name token must be an
/// `IDENT` spelling `setClass`, `R6Class` or `setRefClass`, also after
/// `pkg::` or `pkg:::`. None for any other node or callee, and for
/// `"setClass"(...)`.
std::optional<ClassKind> class_call_kind(cst::CstNode call);

/// The class name of a call: its first unnamed argument, when that is a
/// `STRING` token, unquoted. Named arguments before it are skipped (so
/// `R6Class(public = list(), "Dog")` names Dog); any other first unnamed
/// argument, or none, gives none.
std::optional<ClassNameArgument> class_name_argument(cst::CstNode call);

/// Every class defined below `root`, at any depth, with its parents: the
/// strings of `contains = "A"` or `contains = c("A", "B")` for S4 and
/// reference classes, the identifier of `inherit = Base` for R6 ones (a
/// string, `pkg::Base` or a call gives no parent). A name defined twice
/// keeps its first definition in document order.
ClassDefMap collect_class_defs(cst::CstNode root);

/// The site of the first definition of `name` below `root` in document
/// order; none when no call defines it or no child node of the root holds
/// the call.
std::optional<ClassSite> class_def_at(cst::CstNode root, std::string_view name);

/// The nearest `CALL_EXPR` among `node` and its ancestors, `node` first; a
/// null node when there is none.
cst::CstNode enclosing_call(cst::CstNode node);

/// The class name at byte `offset` below `root`. On a string written
/// directly in a class definition call, or in a `c()` call written there,
/// that string's text; on the target of `x <- setRefClass("X")`, the class
/// name X; on any other identifier, its text. None on other strings (such as
/// `"numeric"` in `representation(x = "numeric")`), comments, operators and
/// white space. Between two tokens a name or string after the offset wins
/// over one before it.
std::optional<std::string> class_call_at_offset(cst::CstNode root, std::uint32_t offset);

} // namespace orvex::project::classes
