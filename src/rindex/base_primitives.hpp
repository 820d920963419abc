// The functions of base that its code database does not hold: R's
// primitives (`length`, `c`, `on.exit`, ...) are built into R, so the
// database, which stores closures, has nothing under their names. Their
// help pages document them with a usage like any function's,
// `on.exit(expr = NULL, add = FALSE, after = TRUE)`, and base keeps a stub
// closure for each one that has arguments in its environments `.ArgsEnv`
// and `.GenericArgsEnv` (what `args(length)` reads). The index takes the
// names from those stubs, which says that R has them, and the formals from
// the usage, read with the R parser.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marlet/lazy_load.hpp"
#include "orvex-base/path.hpp"
#include "src/rindex/help_harvest.hpp"
#include "src/rindex/package_index.hpp"
#include "src/rindex/rds.hpp"

namespace orvex::rindex {

/// The primitives of R's language that have no argument stub, since they
/// are syntax (`if`, `function`, `[`, `<-`, `{`).
inline constexpr std::array<std::string_view, 25> kLanguagePrimitives = {
    "$",    "$<-",    "&&",     "(",     ":",    "<-",    "<<-", "=",        "@",
    "@<-",  "[",      "[<-",    "[[",    "[[<-", "break", "for", "function", "if",
    "next", "repeat", "return", "while", "{",    "||",    "~"};

/// The objects of base that R makes as it starts rather than storing them
/// in base's code database: its environments, `.Machine`, `.Platform`,
/// `.Options`, the device list and the native routines base calls.
inline constexpr std::array<std::string_view, 19> kBaseStartupObjects = {
    ".AutoloadEnv",
    ".BaseNamespaceEnv",
    ".C_R_addTaskCallback",
    ".C_R_getTaskCallbackNames",
    ".C_R_removeTaskCallback",
    ".Device",
    ".Devices",
    ".F_dchdc",
    ".F_dqrcf",
    ".F_dqrdc2",
    ".F_dqrqty",
    ".F_dqrqy",
    ".F_dqrrsd",
    ".F_dqrxb",
    ".F_dtrco",
    ".Last.value",
    ".Machine",
    ".Options",
    ".Platform"};

/// One call of a usage that reads as a function's formals.
struct UsageCall {
  std::string name;
  std::vector<Formal> formals;

  friend bool operator==(const UsageCall &, const UsageCall &) = default;
};

/// The calls of a usage text that give formals, in order: every top-level
/// expression that calls a syntactic name (`f(x)`, not `` `[`(x) ``,
/// `x[i]`, `pkg::f(x)` or `x + y`) whose arguments are all a name
/// (`x`, `...`) or a name with a default (`n = 1L`; a default over several
/// lines is joined into one). Calls that begin on one of `method_lines`
/// (0-based) are a method's and left out, and so are replacement forms
/// (`levels(x) <- value`), which are assignments.
std::vector<UsageCall> usage_calls(std::string_view usage,
                                   std::span<const std::size_t> method_lines);

/// The formals of `closure`, each default written back as R text.
std::vector<Formal> closure_formals(const RClosure &closure);

/// The functions in base's `.ArgsEnv` and `.GenericArgsEnv` with the
/// formals of their stubs (what `args()` gives). Empty when either cannot
/// be read; the reason goes to the debug log.
std::map<std::string, std::vector<Formal>> argument_stubs(const marlet::LazyLoadDb &code);

/// The names of the functions in base's `.ArgsEnv` and `.GenericArgsEnv`,
/// read from its code database. Empty when either cannot be read; the
/// reason goes to the debug log.
std::set<std::string> argument_stub_names(const marlet::LazyLoadDb &code);

/// The functions of base found in no file of a package that defines S4
/// methods for them: the variables of the code database of the base package
/// that `libraries` holds, its argument stubs (R's primitives) and
/// `kLanguagePrimitives`. Read once per base directory and kept; empty
/// when base's code database cannot be read.
const std::set<std::string> &base_function_names(std::span<const Path> libraries);

/// The exported function entries of the names in `stubs` that `code_names`
/// (sorted) does not hold, each with the formals of the first usage call
/// of it on `pages`, preferring a page one of whose aliases is the name,
/// and, with `with_help`, that page's help. A name no usage calls gets no
/// entry. In the order of the names.
std::vector<SymbolEntry> documented_primitives(std::span<const HelpPage> pages,
                                               const std::set<std::string> &stubs,
                                               std::span<const std::string> code_names,
                                               bool with_help);

/// `documented_primitives` over the pages of `source`. Most primitives have
/// a page of their own, so the pages with an alias that names a wanted
/// function (a syntactic name of `stubs` that `code_names` does not hold)
/// are read first, and the others only when a wanted name is not called on
/// them.
std::vector<SymbolEntry> harvest_base_primitives(const HelpSource &source,
                                                 const std::set<std::string> &stubs,
                                                 std::span<const std::string> code_names,
                                                 bool with_help);

} // namespace orvex::rindex
