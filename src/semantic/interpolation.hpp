// The names that R code reads inside strings: glue templates such as
// `glue("Hello {name}")`, cli messages such as `cli_text("Found {n} file{?s}")`,
// and `get("name")`. For one call node the analysis decides whether the call
// interpolates, finds the string literals that hold its templates, decodes
// them, cuts out the code between the delimiters and reads that code by
// building a semantic model of it alone; the names it reads but does not bind
// are the result.
//
// Nothing is evaluated: a template is only ever a string literal of the
// source (or a `c()` of them); any other argument leaves its part unread. No
// function here fails or throws on any input: what is not understood gives
// fewer names.
//
// Nesting is bounded three ways. cli markup (`{.val {x}}`) and glue_col
// styles (`{blue {x}}`) are read again inside themselves, on explicit
// stacks, at most `kMaxTemplateNesting` and `kMaxStyleNesting` levels deep.
// Embedded code that holds a template of its own re-enters the model
// builder, which reads that template in turn: `analyze_interpolated_code`
// counts those levels per thread and reads nothing past `kMaxCodeNesting`,
// nor any code deeper than `kMaxCodeTreeDepth` tree levels, so the builder
// walks stacked on one thread stay within a worker's stack.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::semantic {

/// How the expressions of a template are read.
enum class TemplateMode : std::uint8_t {
  Glue = 0,      // `glue`, `glue_data`: each expression is R code
  GlueSafe = 1,  // `glue_safe`, `glue_data_safe`: each expression is one name
  GlueSql = 2,   // `glue_sql`, `glue_data_sql`: code, a trailing `*` dropped
  CliMarkup = 3, // the cli functions: code, or markup holding templates
  GlueCol = 4,   // `glue_col`, `glue_data_col`: code, or a style holding templates
};

/// Most levels of cli markup scanned inside one another (`{.a {.b {x}}}` has
/// two); a deeper one gives no expressions. Real messages nest two or three
/// levels, and each level costs one scan of the markup's text.
inline constexpr std::uint32_t kMaxTemplateNesting = 64;

/// Most levels of glue_col styles read inside one another (`{blue {bold
/// {x}}}` has two); a deeper one gives no names. Each level parses the
/// style's text as code first, a parse of up to the whole template.
inline constexpr std::uint32_t kMaxStyleNesting = 8;

/// Most nested analyses of embedded code on one thread (a template whose code
/// holds a call with a template whose code ...); deeper code reads nothing.
inline constexpr std::uint32_t kMaxCodeNesting = 8;

/// Most tree levels of one piece of embedded code (`f(g(x))` has seven:
/// the root, then a call, its argument list and an argument per call, then
/// `x`); deeper code reads nothing. Each nested analysis walks its code with
/// the model builder, which recurses once per tree level, on top of the
/// walks of the code around it: `kMaxCodeNesting` analyses of this depth
/// together stay below a third of the deepest tree the parser builds, so
/// the stack holds at most that on top of the file's own walk.
inline constexpr std::uint32_t kMaxCodeTreeDepth = 64;

/// One name an interpolating call reads. The model builder adds the call's
/// scope and deferred flag.
struct TemplateRead {
  /// The name read: a read of the embedded code as the builder records it
  /// (backquotes kept), or the decoded argument of `get`, verbatim.
  std::string name;
  /// The whole string literal token that holds the template, quotes
  /// included, or `get`'s string argument. Every name of one literal has
  /// its span: positions inside a template are not mapped into the file.
  cst::TextSpan range;
  /// The callee token's text exactly as written (`"glue"` keeps its quotes),
  /// present only when the callee has no package prefix: `glue::glue(...)`
  /// and `base::get(...)` give none.
  std::optional<std::string> callee;
  std::optional<cst::TextSpan> callee_range;

  friend bool operator==(const TemplateRead &, const TemplateRead &) = default;
};

/// The raw text of one `STRING` token (quotes, prefix and escapes included),
/// a view into the tree's source, and its span.
struct TemplateLiteral {
  std::string_view text;
  cst::TextSpan range;

  friend bool operator==(const TemplateLiteral &, const TemplateLiteral &) = default;
};

// ------------------------------------------------------------ calls

/// The names that `call` (a `CALL_EXPR`) reads through its templates or, for
/// `get`, its string argument: for each template literal in argument order,
/// for each embedded expression in text order, its names in byte order; the
/// same name may come several times. Empty for any call that does not
/// interpolate or that the analysis does not understand: a callee off the
/// lists or under another package, an `.envir` or `.transformer` argument,
/// delimiters that are not string literals, a node of another kind.
std::vector<TemplateRead> cli_interpolating_function(cst::CstNode call);

/// The package of a `pkg::name` or `pkg:::name` callee, read from the element
/// just before the call's `(`; none for any other callee. A view into the
/// tree's source.
std::optional<std::string_view> callee_package(cst::CstNode call) noexcept;

/// True when some argument of `call` has exactly the name `name`.
bool call_has_named_arg(cst::CstNode call, std::string_view name) noexcept;

/// The value of `arg` (an `ARG` node) when it is a `STRING` token; none for
/// any other value and for an empty argument.
std::optional<cst::CstToken> arg_string_token(cst::CstNode arg) noexcept;

/// Appends the template literals of one argument value: a `STRING` token is
/// one; an unqualified `c(...)` contributes what its arguments' values do, in
/// order, so nested `c()` calls flatten; anything else, `base::c(...)`
/// included, contributes nothing.
void collect_template_literals(cst::CstElement value, std::vector<TemplateLiteral> &out);

/// One read of `name` from the literal at `literal_range`, with the callee
/// pair of `call` when its callee has no package prefix. `call` must be a
/// call the analysis classified: one without a callee token is a broken
/// invariant ("a classified call has a callee token").
TemplateRead make_interpolated_read(cst::CstNode call, std::string name,
                                    cst::TextSpan literal_range);

// ------------------------------------------------------ template strings

/// The value of an R string literal written as `text` (quotes and prefix
/// included); none when it is not one this function decodes. A raw string
/// `r"-(...)-"` gives what stands between its brackets, unchanged; a quoted
/// one has its escapes replaced, octal codes (up to 511), `\x` codes and
/// `\u`/`\U` code points written as UTF-8. Failures: mismatched quotes or
/// raw delimiters, an unknown escape, `\x` without a hex digit, `\u` without
/// exactly four hex digits, `\U` without exactly eight, a surrogate or a
/// code above 10FFFF, and a backslash just before the closing quote.
std::optional<std::string> decode_string_literal(std::string_view text);

/// The embedded expressions of `text`, in order, as slices of it: the text
/// between each opening delimiter and its matching closing one. A doubled
/// opening delimiter (`{{`) is plain text; inside an expression quotes and
/// `#` comments hide delimiters unless `literal` is set. An expression left
/// open at the end is dropped. In `CliMarkup` mode an expression starting
/// with `.`, `?` or `#` (after white space) is markup, and its own
/// expressions are found instead. Both delimiters must be non-empty; an
/// empty one gives no expressions.
std::vector<std::string_view> scan_interpolation_braces(std::string_view text,
                                                        std::string_view open,
                                                        std::string_view close, TemplateMode mode,
                                                        bool literal);

/// The names one expression reads under `mode`: for code, those of
/// `analyze_interpolated_code` (none when it does not parse); for
/// `GlueSafe`, the expression itself; for `GlueSql`, the code without a
/// trailing `*`; for `GlueCol`, the code, or when it does not parse, the
/// names of the expressions inside it (`blue {x}` reads `x`).
std::vector<std::string> interpolated_expression_names(std::string_view expression,
                                                       std::string_view open,
                                                       std::string_view close, TemplateMode mode,
                                                       bool literal);

/// The names `code` reads and does not bind, sorted by their bytes, each
/// once: its ordinary reads (not the non-standard ones) whose scope chain
/// binds nothing of the name, wherever the binding stands, and the names
/// that templates nested in the code read without reaching a binding. None
/// when the code has a parse error; an empty list past `kMaxCodeNesting`
/// nested analyses on this thread.
std::optional<std::vector<std::string>> analyze_interpolated_code(std::string_view code);

} // namespace orvex::semantic
