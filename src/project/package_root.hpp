// Package roots and the roxygen-markdown setting.
//
// A package root is a directory holding a directory `R` and a file
// `DESCRIPTION` or `NAMESPACE` (a source tree whose DESCRIPTION is made at
// build time has only the latter); a file belongs to the nearest root above it. The
// roxygen-markdown flag of a package says whether the `#'` comments of its R files are read as
// markdown: the package turns it on with `Roxygen: list(markdown = TRUE)` in
// its DESCRIPTION, or with the same `list()` call as the last expression of
// `man/roxygen/meta.R`, which wins when it gives a definite answer.
//
// Lookups walk up from a path's parent directory. Paths are made absolute
// against the working directory first, so that the walk from a relative path
// such as `R/a.R` goes on past `R` into the working directory and its
// ancestors instead of stopping where the relative text runs out.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/ast/nodes.hpp"

namespace orvex::project {

/// The markdown setting while it is being worked out; `Undetermined` ends as
/// false.
enum class MarkdownSetting : std::uint8_t { False = 0, True = 1, Undetermined = 2 };

/// The flags of the R files of a directory, keyed by the directory's
/// absolute path. It belongs to its caller, who creates it empty, keeps it
/// for a run and serialises access to it (it is not synchronised itself).
using MarkdownMemo = std::unordered_map<Path, bool>;

/// Whether `directory` joined with "DESCRIPTION" is a file and joined with
/// "R" is a directory, links followed in both tests; a directory named
/// DESCRIPTION does not count. Any failure to look an entry up counts as
/// false. The empty path means the working directory. Contents are not read.
bool is_package_root(const Path &directory);

/// The nearest package root strictly above `path` (its parent first), `path`
/// made absolute first; none when no ancestor is a root.
std::optional<Path> nearest_package_root(const Path &path);

/// The roots of `directories`: for each, the directory itself or its nearest
/// ancestor that is a root (absolute). Sorted by path components, without
/// duplicates; a directory with no root above it contributes nothing.
std::vector<Path> collect_package_roots(std::span<const Path> directories);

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

/// The flag of the package at `root`: the `Roxygen` field of its
/// DESCRIPTION, replaced by a definite answer of `man/roxygen/meta.R`;
/// undetermined or unreadable files give false. Both files are read on every
/// call.
bool markdown_setting_at_root(const Path &root);

/// The flag of the package holding `path` (which need not exist); false
/// outside any package.
bool package_roxygen_markdown(const Path &path);

/// The flag for text read from standard input that stands for a file
/// "_stdin_.R" in `directory`, so that `directory` is the first candidate.
bool roxygen_markdown_for_stdin(const Path &directory);

/// The flag of `path`'s package through `memo`: all files of one directory
/// share one evaluation. The root `/`, which has no parent, gives false and
/// stores nothing.
bool roxygen_markdown_for_path(MarkdownMemo &memo, const Path &path);

} // namespace orvex::project
