// The roxygen-markdown setting of a package, from texts.
//
// The flag says whether the `#'` comments of a package's R files are read
// as markdown: the package turns it on with `Roxygen: list(markdown = TRUE)`
// in its DESCRIPTION, or with the same `list()` call as the last expression
// of `man/roxygen/meta.R`, which wins when it gives a definite answer. Which
// directory is a package root, and reading those files, belong to the
// callers (`file_discovery/package_roots`).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::project {

/// The markdown setting while it is being worked out; `Undetermined` ends as
/// false.
enum class MarkdownSetting : std::uint8_t { False = 0, True = 1, Undetermined = 2 };

/// The setting of R source `text` (a `Roxygen` field or `meta.R`): the last
/// top-level expression must be a call of `list` whose last argument named
/// `markdown` is exactly `TRUE` or `FALSE`. Anything else (a parse error,
/// `T`, `"TRUE"`, `c(markdown = TRUE)`, no such argument) is undetermined.
MarkdownSetting parse_markdown_setting(std::string_view text);

/// The last argument of a call's argument list named `markdown` (quotes of
/// a quoted name stripped), or none.
std::optional<ast::Arg> find_markdown_entry(ast::ArgRange args);

/// `True` or `False` when the argument's value is the single token `TRUE` or
/// `FALSE`; undetermined for every other value.
MarkdownSetting logical_constant_value(ast::Arg arg);

/// The flag of a package whose DESCRIPTION `Roxygen` field is
/// `roxygen_options` and whose `man/roxygen/meta.R` holds `meta_text` (none:
/// absent or unreadable): the field's setting, replaced by a definite
/// answer of the meta file; undetermined ends as false.
bool roxygen_markdown_flag(const std::optional<std::string> &roxygen_options,
                           const std::optional<std::string> &meta_text);

} // namespace orvex::project
