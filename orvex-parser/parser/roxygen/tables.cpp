// The roxygen name tables. Each is a short constant array; the names are at
// most 19 bytes and the longest table has 93 entries, so a linear scan that
// compares lengths first costs less than building any index.
#include "orvex-parser/parser/roxygen/tables.hpp"

#include <algorithm>
#include <array>

namespace orvex::parser::roxygen::tables {

namespace {

// Each question about a macro or tag name is answered by membership in a fixed array, so a lookup
// keeps no state, allocates nothing and gives unknown names a defined result. The arrays overlap
// freely and nothing ties them together: a new name has to be entered in every table whose
// question it should answer. Two functions return a number instead of a yes or no by testing
// several tables in turn, and the content class also depends on where a name stands in the
// known-macro array and on its argument count.
template <std::size_t N>
bool contains(const std::array<std::string_view, N> &names, std::string_view name) noexcept {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Order matters at one point: the extension names must stay together at the end, because
// `rd_macro_content_class` searches from `kFirstExtensionMacro` to the end of the array. The
// declared size has to match the names: a larger one would leave empty entries that match an empty
// name.
constexpr std::array<std::string_view, 93> kKnownRdMacros = {
    "name", "alias", "title", "description", "usage", "arguments", "value", "details", "references",
    "note", "author", "seealso", "examples", "keyword", "concept", "section", "subsection",
    "docType", "encoding", "Rdversion", "format", "source", "synopsis", "figure", "item",
    "describe", "itemize", "enumerate", "tabular", "method", "S3method", "S4method", "newcommand",
    "renewcommand", "Sexpr", "RdOpts", "if", "ifelse", "out", "enc", "href", "emph", "strong",
    "bold", "code", "preformatted", "kbd", "samp", "pkg", "file", "email", "url", "var", "env",
    "option", "command", "dfn", "cite", "acronym", "dQuote", "sQuote", "verb", "link",
    "linkS4class", "eqn", "deqn", "cr", "tab", "dots", "ldots", "R", "dontrun", "donttest",
    "dontshow", "testonly",
    // Macros of common Rd extensions, beyond the base set above.
    "I", "PR", "doi", "LaTeX", "sspace", "manual", "CRANpkg", "bibshow", "bibinfo", "bibcitep",
    "bibcitet", "proglang", "packageTitle", "packageAuthor", "packageIndices", "packageMaintainer",
    "packageDescription", "packageDESCRIPTION"};
// Index of `I`, since 75 base names come before it. It must grow with each base name added: one
// placed after `testonly` without that would sit at index 75 and be classed as an extension.
constexpr std::size_t kFirstExtensionMacro = 75;

// `expand` takes the first brace group whatever the count, so `\dots{}` still yields its two
// delimiters. There 0 acts like 1; the difference shows in `rd_macro_content_class`.
constexpr std::array<std::string_view, 7> kNoArgMacros = {"cr", "tab",   "dots",  "ldots",
                                                          "R",  "LaTeX", "sspace"};
// With `\href{u}{t}`, `expand` takes groups while 0 and then 1 have been taken; at 2 it stops, and
// whatever is left of the macro's text becomes trailing text.
constexpr std::array<std::string_view, 13> kTwoArgMacros = {
    "if",  "item",   "tabular",  "href",     "figure",     "eqn",   "deqn",
    "enc", "method", "S3method", "S4method", "subsection", "manual"};
constexpr std::array<std::string_view, 2> kThreeArgMacros = {"ifelse", "bibinfo"};

// `figure` and `href` are left out because `is_verbatim_argument` in the macro expansion handles
// them: all arguments of `figure`, but only the first of `href`, whose second may hold nested
// macros.
constexpr std::array<std::string_view, 9> kVerbatimMacros = {"verb", "samp", "deqn", "url",   "env",
                                                             "kbd",  "eqn",  "out",  "option"};
constexpr std::array<std::string_view, 18> kBlockMacros = {
    "if",       "out",       "item",       "deqn",       "ifelse",       "itemize",
    "tabular",  "dontrun",   "section",    "describe",   "donttest",     "dontshow",
    "testonly", "enumerate", "subsection", "newcommand", "preformatted", "renewcommand"};
// Not the same set as the content classes below: `Sexpr` is listed here yet has class 2, while
// `code` has class 1 and is absent here.
constexpr std::array<std::string_view, 8> kCodeMacros = {
    "out", "verb", "Sexpr", "dontrun", "donttest", "dontshow", "testonly", "preformatted"};
constexpr std::array<std::string_view, 4> kRCodeContent = {"code", "donttest", "dontshow",
                                                           "testonly"};
// Wider than `kVerbatimMacros`: `dontrun` and `preformatted` are class 0 for the formatter, though
// `expand` still looks for nested macros inside them.
constexpr std::array<std::string_view, 15> kVerbatimContent = {
    "verb", "samp",   "deqn",   "eqn",     "href",         "url",        "env",         "kbd",
    "out",  "option", "figure", "dontrun", "preformatted", "newcommand", "renewcommand"};

// All five names also stand in `kNonMarkdownTags`. The lookups are independent, so a tag added
// only here would still count as markdown.
constexpr std::array<std::string_view, 5> kCodeTags = {"eval", "evalRd", "examples", "examplesIf",
                                                       "evalNamespace"};
constexpr std::array<std::string_view, 33> kNonMarkdownTags = {"md",
                                                               "eval",
                                                               "name",
                                                               "noRd",
                                                               "noMd",
                                                               "usage",
                                                               "rawRd",
                                                               "evalRd",
                                                               "rdname",
                                                               "family",
                                                               "import",
                                                               "export",
                                                               "docType",
                                                               "concept",
                                                               "backref",
                                                               "aliases",
                                                               "section",
                                                               "examples",
                                                               "encoding",
                                                               "R6method",
                                                               "keywords",
                                                               "useDynLib",
                                                               "examplesIf",
                                                               "importFrom",
                                                               "exportClass",
                                                               "exportMethod",
                                                               "rawNamespace",
                                                               "evalNamespace",
                                                               "inheritParams",
                                                               "exportPattern",
                                                               "exportS3Method",
                                                               "importClassesFrom",
                                                               "importMethodsFrom"};
// Tags and macros are separate namespaces: `method` here is the tag, unrelated to the two-argument
// macro of that name. `inheritParams` is also a non-markdown tag.
constexpr std::array<std::string_view, 9> kArgumentTags = {
    "param",    "field",       "slot",          "prop",          "method",
    "template", "templateVar", "inheritParams", "inheritSection"};

} // namespace

bool is_known_rd_macro(std::string_view name) noexcept { return contains(kKnownRdMacros, name); }

// The three tables share no name, so the order of the tests does not affect the result. A result
// of 1 does not show that a name is known; `is_known_rd_macro` answers that.
int rd_macro_arg_count(std::string_view name) noexcept {
  if (contains(kNoArgMacros, name)) {
    return 0;
  }
  if (contains(kTwoArgMacros, name)) {
    return 2;
  }
  if (contains(kThreeArgMacros, name)) {
    return 3;
  }
  return 1;
}

bool is_verbatim_rd_macro(std::string_view name) noexcept {
  return contains(kVerbatimMacros, name);
}

bool is_block_rd_macro(std::string_view name) noexcept { return contains(kBlockMacros, name); }

bool is_code_rd_macro(std::string_view name) noexcept { return contains(kCodeMacros, name); }

int rd_macro_content_class(std::string_view name) noexcept {
  if (contains(kRCodeContent, name)) {
    return 1;
  }
  if (contains(kVerbatimContent, name)) {
    return 0;
  }
  // Extension macros are in neither content table, so their class follows from their argument
  // count: `doi` takes 1 and gives 0, `bibinfo` takes 3 and gives 0, while `LaTeX` takes none and
  // gives 2.
  const auto extension_begin = kKnownRdMacros.begin() + kFirstExtensionMacro;
  if (std::find(extension_begin, kKnownRdMacros.end(), name) != kKnownRdMacros.end()) {
    return rd_macro_arg_count(name) >= 1 ? 0 : 2;
  }
  return 2;
}

bool is_code_tag(std::string_view name) noexcept { return contains(kCodeTags, name); }

bool is_non_markdown_tag(std::string_view name) noexcept {
  return contains(kNonMarkdownTags, name);
}

bool takes_tag_argument(std::string_view name) noexcept { return contains(kArgumentTags, name); }

} // namespace orvex::parser::roxygen::tables
