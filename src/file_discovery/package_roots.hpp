// The file-system side of packages: which directories are package roots,
// the nearest root above a path, a package's DESCRIPTION facts and its
// roxygen-markdown flag as the files on disk give them.
//
// A package root is a directory holding a directory `R` and a file
// `DESCRIPTION` or `NAMESPACE` (a source tree whose DESCRIPTION is made at
// build time has only the latter); a file belongs to the nearest root above
// it. Lookups walk up from a path's parent directory. Paths are made
// absolute against the working directory first, so that the walk from a
// relative path such as `R/a.R` goes on past `R` into the working directory
// and its ancestors instead of stopping where the relative text runs out.
//
// The analysis layers never ask the file system: the loader, the formatter
// and the index scan use these to read what they hand on.
#pragma once

#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "orvex-base/path.hpp"
#include "src/project/description.hpp"

namespace orvex::file_discovery {

/// The nearest package root strictly above `path` (its parent first), `path`
/// made absolute first; none when no ancestor is a root.
std::optional<Path> nearest_package_root(const Path &path);

/// The roots of `directories`: for each, the directory itself or its nearest
/// ancestor that is a root (absolute). Sorted by path components, without
/// duplicates; a directory with no root above it contributes nothing.
std::vector<Path> collect_package_roots(std::span<const Path> directories);

/// The facts of `root`/DESCRIPTION. A file that is missing, unreadable or
/// not valid UTF-8 gives the empty facts; nothing is reported.
project::description::DescriptionFacts read_description_facts(const Path &root);

/// The flags of the R files of a directory, keyed by the directory's
/// absolute path. It belongs to its caller, who creates it empty, keeps it
/// for a run and serialises access to it (it is not synchronised itself).
using MarkdownMemo = std::unordered_map<Path, bool>;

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

} // namespace orvex::file_discovery
