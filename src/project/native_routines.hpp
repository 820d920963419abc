// The R names a package binds to its compiled routines. `useDynLib` in the
// NAMESPACE names some of them outright; with `.registration = TRUE` every
// routine that the C or C++ code lists in an R method table becomes an R
// object too, named by the table entry between the `.fixes` prefix and
// suffix (`C_` plus `fit` for `.Call(C_fit, x)`).
//
// The method tables are found by a light, line-oriented scan of the sources
// under `src`: comments and preprocessor lines are blanked, the initialisers
// of `R_CallMethodDef`, `R_CMethodDef`, `R_FortranMethodDef` and
// `R_ExternalMethodDef` are located by brace matching, and the first element
// of each entry is read. Nothing is preprocessed or parsed, so a table that
// only a macro expansion would produce is not seen, and one between `#if 0`
// and `#endif` is.
//
// The loader reads the sources, best effort and bounded: only regular files
// (links to them followed) with a C or C++ extension, at most 4 directory
// levels below `src`, and at most 32 MiB in all per package; the functions
// here work on the texts it read.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/project/sorted_names.hpp"

namespace orvex::project {

/// The method-table types the scan looks for, in the order it looks.
inline constexpr std::array<std::string_view, 4> kMethodTableTypes = {
    "R_CallMethodDef", "R_CMethodDef", "R_FortranMethodDef", "R_ExternalMethodDef"};

/// How many directory levels below `src` the scan descends.
inline constexpr std::uint32_t kNativeScanDepth = 4;

/// The bytes of source text one package's scan may read in all: 32 MiB.
inline constexpr std::uint64_t kNativeScanBudgetBytes = std::uint64_t{32} << 20;

/// What a registering `useDynLib` puts around each routine name.
struct RegistrationAffixes {
  std::string prefix;
  std::string suffix;
  friend bool operator==(const RegistrationAffixes &, const RegistrationAffixes &) = default;
};

/// What the `useDynLib` directives of a NAMESPACE bind.
struct DynLibBindings {
  /// The names bound explicitly: each unnamed argument after the library,
  /// by its value (quotes and backquotes removed), and each named argument
  /// other than `.registration` and `.fixes`, by its name.
  SortedNames names;
  /// Present when a directive sets `.registration` to `TRUE` or `T`; taken
  /// from the last such directive's `.fixes` (one string, or
  /// `c(prefix, suffix)`), empty strings without `.fixes`.
  std::optional<RegistrationAffixes> registration;
  friend bool operator==(const DynLibBindings &, const DynLibBindings &) = default;
};

/// Reads the `useDynLib` directives of a NAMESPACE text (inside `if`
/// branches and braces too). Never fails: other directives and arguments
/// of other shapes are passed over.
DynLibBindings read_dynlib_bindings(std::string_view namespace_text);

/// The R names bound to native routines by a package whose NAMESPACE is
/// `namespace_text` and whose C sources register `routines`: the explicit
/// `useDynLib` names, and, when a directive asks for registration, every
/// routine with the affixes around it. Without registration the routines
/// are not looked at.
SortedNames package_native_symbols(std::string_view namespace_text, const SortedNames &routines);

/// Whether a file name has a C or C++ source or header extension (`c`, `h`,
/// `cc`, `hh`, `cpp`, `cxx`, `hpp`, `hxx`, in any case): the files whose
/// method tables register routines.
bool is_registration_source_name(std::string_view name);

/// The routine names registered by the method tables of one source text.
SortedNames scan_native_source(std::string_view text);

/// `text` with every comment and preprocessor line (with its backslash
/// continuations) replaced by one space; line feeds after them stay, and
/// string and character literals are copied untouched. A `#` counts as a
/// directive only when nothing but blanks precede it on its line.
std::string strip_c_comments_and_directives(std::string_view text);

/// `text` split at the commas outside brackets and literals. There is
/// always a last piece, possibly empty, after the last comma; an escape in
/// a literal that runs into the end of the text makes the rest of the text,
/// from the current piece's start, the last piece.
std::vector<std::string_view> split_top_level_commas(std::string_view text);

/// The routine name of one method-table entry: the quoted first element of
/// a braced entry (`{"fit", (DL_FUNC) &fit, 2}`), or the first argument,
/// quoted or a plain identifier, of a macro entry (`CALLDEF(fit, 2)`). None
/// for the terminating `{NULL, NULL, 0}`, for `CALLDEF(NULL, 0)` and for
/// entries of any other shape.
std::optional<std::string> registration_entry_name(std::string_view entry);

/// The contents of a double-quoted C string with each backslash dropped and
/// the character after it kept (`"a\n"` gives `an`); none unless `text` is
/// quoted, for the empty string, and when a backslash precedes the closing
/// quote.
std::optional<std::string> unquote_c_string(std::string_view text);

/// `quoted` when present; else `raw` when it is a C identifier (ASCII
/// letters, digits, `_` and `.`, not starting with a digit) other than
/// `NULL`; else none.
std::optional<std::string> c_identifier_name(std::optional<std::string> quoted,
                                             std::string_view raw);

} // namespace orvex::project
