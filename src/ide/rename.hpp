// Renaming the symbol under an offset of an open document: the checks of
// the new name, the edits of every occurrence (in the document and, for a
// file-scope name, in the other workspace files), and the refusals for
// renames that would change what the code means.
//
// A rename goes ahead only when every occurrence can be edited and no read
// would see another binding afterwards. Names read inside strings (glue
// templates, `get("x")`, `exists("x")`) are edited at the name's exact
// place inside the string; a string where that place cannot be told is a
// refusal naming it. A parameter's roxygen `@param` tag and an `export()`
// entry of the NAMESPACE follow the name. A name that S3 dispatch finds by
// its text (a method's, or a new name shaped like one) and a call that may
// pass over the renamed variable to a function are refusals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/ide/document_features.hpp"
#include "src/ide/navigation.hpp"

namespace orvex::ide {

/// True for a name R reads as one symbol: a letter (ASCII, or an alphabetic
/// character from U+00AA) or a full stop not followed by a digit first,
/// then letters, digits, full stops and underscores; never a reserved word,
/// `...` or `..1`, `..2`, ….
bool is_valid_new_name(std::string_view name);

/// Why `name` cannot be a new name ("`if` is a reserved word of R", …), or
/// none when `is_valid_new_name` holds.
std::optional<std::string> new_name_problem(std::string_view name);

/// True for `...` and `..N`: names R reserves for the arguments a function
/// passes on.
bool is_dots_name(std::string_view name);

/// One replacement of a rename.
struct RenameEdit {
  /// The file edited; none for the open document itself.
  std::optional<SourceFile> file;
  TextSpan span;
  friend bool operator==(const RenameEdit &, const RenameEdit &) = default;
};

/// Replacements in a file the database does not hold (a package's
/// NAMESPACE), with its text for placing them.
struct OtherFileEdits {
  Path path;
  std::string text;
  std::vector<TextSpan> spans;
  friend bool operator==(const OtherFileEdits &, const OtherFileEdits &) = default;
};

struct RenameEdits {
  /// Every edit replaces its span by the new name.
  std::vector<RenameEdit> edits;
  std::vector<OtherFileEdits> other_files;
  friend bool operator==(const RenameEdits &, const RenameEdits &) = default;
};

/// Why a rename cannot be made, and where.
struct RenameRefusal {
  /// None for the open document itself.
  std::optional<SourceFile> file;
  TextSpan span;
  /// "`y` is already bound here and the read of `x` would see it", …
  std::string reason;
  friend bool operator==(const RenameRefusal &, const RenameRefusal &) = default;
};

/// Nothing to rename (`std::monostate`, only when the edits would be
/// empty), the edits, or a refusal.
using RenameAnswer = std::variant<std::monostate, RenameEdits, RenameRefusal>;

/// Renames the symbol at `offset` (clamped) of `document` to `new_name`.
/// A parameter's rename also edits the named arguments of its function's
/// calls in every workspace file. A refusal says why for an invalid name,
/// no name at the offset, a qualified name, a free name with no single
/// visible definition, a project whose readers of the name cannot be told
/// for sure, a rename that would change what a read sees, or a call whose
/// arguments would be matched otherwise. The snapshot holds the document's
/// text (else `DocumentChanged`).
RenameAnswer document_rename(IncrementalDb &snapshot, const OpenText &document,
                             std::uint32_t offset, std::string_view new_name);

/// The identifier a rename may start from, found again in a later text of
/// the document by its parent node: that node's span and kind, and the
/// identifier's start within it.
struct PreparedRename {
  cst::TextSpan range;
  std::string name;
  cst::TextSpan anchor;
  cst::CstKind anchor_kind{};
  std::uint32_t offset_in_anchor = 0;
};

/// Nothing where no name stands, the name at `offset` when a rename from
/// there renames (the same test `document_rename` makes, before it looks at
/// the new name; also in a text with parse errors, away from them), or why
/// it renames nothing. From the database's parse of the text (else
/// `DocumentChanged`).
using PrepareRenameAnswer = std::variant<std::monostate, PreparedRename, RenameRefusal>;
PrepareRenameAnswer prepare_rename(IncrementalDb &snapshot, const OpenText &document,
                                   std::uint32_t offset);

} // namespace orvex::ide
