/*
 * Answers yes-or-no and formals questions about R function names from constant sorted tables of
 * string views. The public functions at the end pass the name to `contains`, which searches a
 * plain list, or to `find_entry`, which searches records by their name. Both are binary searches
 * that rely on byte order, and the static_asserts check that order while the program compiles. No
 * state changes at run time, so calls may come in any order.
 */
#include "src/semantic/call_knowledge.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>

namespace orvex::semantic {

namespace {

// Each table is sorted by byte value (as `LC_ALL=C sort` orders), so a lookup
// is a binary search: at most six comparisons for the 55 data-masking names.
// The static_asserts below keep an edit from breaking the order silently.

constexpr auto kDataMaskingCalls = std::to_array<std::string_view>({
    "`[.data.table`", // the backquote sorts before every lower-case letter
    "add_count",
    "add_tally",
    "aes",
    "arrange",
    "chop",
    "complete",
    "count",
    "crossing",
    "distinct",
    "drop_na",
    "expand",
    "extract",
    "fill",
    "filter",
    "gather",
    "group_by",
    "group_split",
    "hoist",
    "mutate",
    "nest",
    "nesting",
    "pack",
    "pivot_longer",
    "pivot_wider",
    "pull",
    "reframe",
    "relocate",
    "rename",
    "rename_with",
    "replace_na",
    "select",
    "separate",
    "separate_wider_delim",
    "separate_wider_position",
    "separate_wider_regex",
    "slice",
    "slice_head",
    "slice_max",
    "slice_min",
    "slice_sample",
    "slice_tail",
    "spread",
    "subset",
    "summarise",
    "summarize",
    "tally",
    "transform",
    "transmute",
    "unchop",
    "unite",
    "unnest",
    "unpack",
    "with",
    "within",
});

// The second character decides the order: `%` (0x25), `*` (0x2A), `/` (0x2F), `<` (0x3C), `>`
// (0x3E), `T`, `i`, `o`. A new operator goes in by the same rule.
constexpr auto kOrdinaryOperators =
    std::to_array<std::string_view>({"%%", "%*%", "%/%", "%<>%", "%>%", "%T>%", "%in%", "%o%"});

// The formals of each modelling function, in the order of its definition.
constexpr auto kLmFormals = std::to_array<std::string_view>(
    {"formula", "data", "subset", "weights", "na.action", "method", "model", "x", "y", "qr",
     "singular.ok", "contrasts", "offset", "..."});
// Order matters because R matches unnamed arguments by position: `data` is third here, after
// `family`, but second in `kLmFormals`.
constexpr auto kGlmFormals = std::to_array<std::string_view>(
    {"formula", "family", "data", "weights", "subset", "na.action", "start", "etastart", "mustart",
     "offset", "control", "model", "method", "x", "y", "singular.ok", "contrasts", "..."});
constexpr auto kGlmNbFormals = std::to_array<std::string_view>(
    {"formula", "data", "weights", "subset", "na.action", "start", "etastart", "mustart", "control",
     "method", "model", "x", "y", "contrasts", "...", "init.theta", "link"});
// `aov` and `manova`.
constexpr auto kAovFormals =
    std::to_array<std::string_view>({"formula", "data", "projections", "qr", "contrasts", "..."});
constexpr auto kNlsFormals = std::to_array<std::string_view>(
    {"formula", "data", "start", "control", "algorithm", "trace", "subset", "weights", "na.action",
     "model", "lower", "upper", "..."});
// R matches a formal that follows "..." only by its full name, so the place of the dots is part of
// the data. Here `subset` stands after them, in `kLmFormals` before them.
constexpr auto kRlmFormals = std::to_array<std::string_view>(
    {"formula", "data", "weights", "...", "subset", "na.action", "method", "wt.method", "model",
     "x.ret", "y.ret", "contrasts"});
// `lda` and `qda`.
constexpr auto kLdaFormals =
    std::to_array<std::string_view>({"formula", "data", "...", "subset", "na.action"});
constexpr auto kPolrFormals =
    std::to_array<std::string_view>({"formula", "data", "weights", "start", "...", "subset",
                                     "na.action", "contrasts", "Hess", "model", "method"});
constexpr auto kMultinomFormals =
    std::to_array<std::string_view>({"formula", "data", "weights", "subset", "na.action",
                                     "contrasts", "Hess", "summ", "censored", "model", "..."});
constexpr auto kLoessFormals = std::to_array<std::string_view>(
    {"formula", "data", "weights", "subset", "na.action", "model", "span", "enp.target", "degree",
     "parametric", "drop.square", "normalize", "family", "method", "control", "..."});
constexpr auto kXtabsFormals = std::to_array<std::string_view>(
    {"formula", "data", "subset", "sparse", "na.action", "addNA", "exclude", "drop.unused.levels"});
constexpr auto kModelFrameFormals = std::to_array<std::string_view>(
    {"formula", "data", "subset", "na.action", "drop.unused.levels", "xlev", "..."});
// The one list whose first formal is "object"; the others start with "formula", so a caller cannot
// take that name for granted.
constexpr auto kModelMatrixFormals =
    std::to_array<std::string_view>({"object", "data", "contrasts.arg", "xlev", "..."});

// `formals` does not own its names; it views one of the arrays above, which last as long as the
// program.
struct ModellingEntry {
  std::string_view name;
  std::span<const std::string_view> formals;
};

// A prefix sorts before its extensions, so "glm" precedes "glm.nb". The compile-time check reads
// only the names; that each one is paired with the right list has to be checked by hand.
constexpr auto kModellingFunctions = std::to_array<ModellingEntry>({
    {"aov", kAovFormals},
    {"glm", kGlmFormals},
    {"glm.nb", kGlmNbFormals},
    {"lda", kLdaFormals},
    {"lm", kLmFormals},
    {"loess", kLoessFormals},
    {"manova", kAovFormals},
    {"model.frame", kModelFrameFormals},
    {"model.matrix", kModelMatrixFormals},
    {"multinom", kMultinomFormals},
    {"nls", kNlsFormals},
    {"polr", kPolrFormals},
    {"qda", kLdaFormals},
    {"rlm", kRlmFormals},
    {"xtabs", kXtabsFormals},
});

// Holds for a formal's name alone, whatever the function. `kAovFormals`, for instance, has none of
// the three.
constexpr auto kMaskedModellingFormals =
    std::to_array<std::string_view>({"offset", "subset", "weights"});

constexpr auto kDataTableBracketArguments = std::to_array<std::string_view>(
    {".SDcols", "allow.cartesian", "by", "env", "keyby", "mult", "nomatch", "on", "roll",
     "rollends", "verbose", "which", "with"});

constexpr auto kDataTableSpecialSymbols =
    std::to_array<std::string_view>({".BY", ".EACHI", ".GRP", ".I", ".N", ".NGRP", ".SD"});

constexpr auto kDataTableProducers = std::to_array<std::string_view>(
    {"CJ", "as.data.table", "data.table", "fread", "rbindlist", "setDT"});

// Upper case sorts before lower case, so "setDT" precedes "setalloccol". "setDT" is also in
// `kDataTableProducers`, "setalloccol" is not.
constexpr auto kDataTableInPlace = std::to_array<std::string_view>({"setDT", "setalloccol"});

// Strictly ascending: sorted and without duplicates, as the binary searches
// need.
template <typename Range, typename Projection = std::identity>
constexpr bool is_strictly_ascending(const Range &table, Projection projection = {}) {
  // Starting at 1 gives each entry a predecessor and lets a table of no or one entry pass.
  for (std::size_t i = 1; i < std::size(table); ++i) {
    // Negating `<` rejects equal neighbours as well as descending ones, so a repeated name also
    // stops the build.
    if (!(std::invoke(projection, table[i - 1]) < std::invoke(projection, table[i]))) {
      return false;
    }
  }
  return true;
}

static_assert(is_strictly_ascending(kDataMaskingCalls));
static_assert(is_strictly_ascending(kOrdinaryOperators));
// `ModellingEntry` has no `<` of its own, so the projection compares the entries by name.
static_assert(is_strictly_ascending(kModellingFunctions, &ModellingEntry::name));
static_assert(is_strictly_ascending(kMaskedModellingFormals));
static_assert(is_strictly_ascending(kDataTableBracketArguments));
static_assert(is_strictly_ascending(kDataTableSpecialSymbols));
static_assert(is_strictly_ascending(kDataTableProducers));
static_assert(is_strictly_ascending(kDataTableInPlace));

// `table` must be sorted by bytes; otherwise the search could miss a name it holds.
template <std::size_t N>
bool contains(const std::array<std::string_view, N> &table, std::string_view name) noexcept {
  return std::ranges::binary_search(table, name);
}

// The entry of `table` named `name`, or null.
template <typename Entry, std::size_t N>
const Entry *find_entry(const std::array<Entry, N> &table, std::string_view name) noexcept {
  // Finds the first entry whose name is not less than `name`, which need not be a match: "lm.fit"
  // lands on "loess".
  const auto found = std::ranges::lower_bound(table, name, {}, &Entry::name);
  // The end test comes first because a name past the last entry, such as "zoo", leaves nothing to
  // dereference. The pointer returned points into `table`.
  return found != table.end() && found->name == name ? &*found : nullptr;
}

} // namespace

bool is_data_masking_call(std::string_view name) noexcept {
  return contains(kDataMaskingCalls, name);
}

// A masking name answers at once; the quoting lookup runs only for the rest.
bool is_nse_function_name(std::string_view name) noexcept {
  return is_data_masking_call(name) || quoting_call_kind(name).has_value();
}

bool is_ordinary_operator(std::string_view op_text) noexcept {
  return contains(kOrdinaryOperators, op_text);
}

// "aov" and "manova" give the same span, as both entries view `kAovFormals`.
std::optional<std::span<const std::string_view>>
modelling_function_formals(std::string_view name) noexcept {
  if (const ModellingEntry *entry = find_entry(kModellingFunctions, name)) {
    return entry->formals;
  }
  return std::nullopt;
}

bool is_masked_modelling_formal(std::string_view formal) noexcept {
  return contains(kMaskedModellingFormals, formal);
}

// Only the listed names count: ".SDcols" is true, while ".SD", a special symbol, and the
// positional "i" and "j" are false.
bool data_table_bracket_argument(std::string_view name) noexcept {
  return contains(kDataTableBracketArguments, name);
}

bool is_data_table_special_symbol(std::string_view name) noexcept {
  return contains(kDataTableSpecialSymbols, name);
}

bool is_data_table_producer(std::string_view name) noexcept {
  return contains(kDataTableProducers, name);
}

bool makes_data_table_in_place(std::string_view name) noexcept {
  return contains(kDataTableInPlace, name);
}

} // namespace orvex::semantic
