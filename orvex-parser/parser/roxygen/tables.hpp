// The fixed name tables of roxygen text: the known Rd macros and how many
// brace groups each takes, the verbatim, block and code macros, the content
// classes the roxygen formatter reads, and the tag classes that decide which
// lines are markdown. Names are compared byte for byte, case-sensitively,
// without their leading `\` or `@`.
#pragma once

#include <string_view>

namespace orvex::parser::roxygen::tables {

/// Whether `name` is one of the Rd macros the lexer splits into arguments.
/// `packageDESCRIPTION` is known, `packagedescription` and `Rd` are not.
bool is_known_rd_macro(std::string_view name) noexcept;

/// The number of brace groups the macro takes: 0, 1, 2 or 3. Names outside
/// the table, known or not, take 1.
int rd_macro_arg_count(std::string_view name) noexcept;

/// Macros whose arguments are raw text, not nested markup (`verb`, `url`, …).
bool is_verbatim_rd_macro(std::string_view name) noexcept;

/// Macros that form block-level structure and may span lines (`itemize`, …).
bool is_block_rd_macro(std::string_view name) noexcept;

/// Macros whose content is code or verbatim text the formatter keeps as is.
bool is_code_rd_macro(std::string_view name) noexcept;

/// How the formatter may treat the macro's argument: 0 verbatim, 1 R code,
/// 2 text (also for unknown names).
int rd_macro_content_class(std::string_view name) noexcept;

/// Tags whose content is R code: `eval`, `evalRd`, `examples`, `examplesIf`,
/// `evalNamespace`.
bool is_code_tag(std::string_view name) noexcept;

/// Tags whose content is not markdown block text: no markdown block construct
/// starts their text and they take no continuation lines.
bool is_non_markdown_tag(std::string_view name) noexcept;

/// Tags whose first word is a name argument (`param`, `field`, …).
bool takes_tag_argument(std::string_view name) noexcept;

} // namespace orvex::parser::roxygen::tables
