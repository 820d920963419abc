// The R names that files other than R code refer to, as pure functions of
// their texts; the loader reads the files and hands the names in as data.
//
// A package's compiled code can reach its R objects by name:
// `Rf_install("handler_call")` makes the symbol and `findVar` looks it up,
// so the R function `handler_call` is used though no R code calls it. The
// scan is deliberately coarse and errs towards "used": every double-quoted
// string literal of a C or C++ source counts, whatever function receives
// it, and so does every routine name of an `R_CallMethodDef`-style
// registration table. An RStudio addin is a function named by the
// `Binding:` field of `inst/rstudio/addins.dcf`, which the IDE calls. The
// package's tests call its functions too, internal ones included.
#pragma once

#include <string_view>

#include "src/project/native_routines.hpp"

namespace orvex::project {

/// The file name extensions of the C and C++ sources and headers whose
/// string literals are read: `c`, `cc`, `cpp`, `cxx`, `h`, `hh`, `hpp`.
bool is_native_source_name(std::string_view file_name) noexcept;

/// The names one C or C++ source text refers to: the contents of every
/// double-quoted string literal outside comments and preprocessor lines
/// (`"a\"b"` gives `a"b`; the empty string gives none), the names such a
/// literal calls as R code (`"call_type_sum(x)"` gives `call_type_sum`
/// too), and the routine names of its method tables
/// (`scan_native_source`). Never fails: text it cannot make sense of gives
/// fewer names.
SortedNames native_source_references(std::string_view text);

/// The names an R text reads: every identifier it holds, backquotes
/// stripped, but for the targets of assignments and the names of
/// arguments. A package's tests call its internal functions, and linting
/// only `R/` must not take those for unused: any mention counts.
SortedNames r_source_names(std::string_view text);

/// The values of the `Binding:` fields of an `addins.dcf` text, trimmed of
/// blanks: `Binding: style_active_file` gives `style_active_file`. A field
/// name is matched at the start of a line, exactly; an empty value gives
/// nothing.
SortedNames addin_bindings(std::string_view dcf_text);

} // namespace orvex::project
