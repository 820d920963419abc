// The text edits that keep every `source()` call pointing at the same file
// when the editor renames or moves workspace files or directories: where
// every known file ends up, which files' `source()` literals are affected
// (the files that source a moved file and the moved files themselves), and
// the new text of each literal that would otherwise point elsewhere.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/text_span.hpp"
#include "src/incremental/database.hpp"

namespace orvex::project_graph {

using incremental::IncrementalDb;

/// One rewritten `source()` file argument.
struct SourcePathEdit {
  /// The file to edit, as the database knows it.
  Path file;
  /// The whole string token, quotes included.
  cst::TextSpan span;
  /// The new token: the new path between the literal's own quotes.
  std::string replacement;
  friend bool operator==(const SourcePathEdit &, const SourcePathEdit &) = default;
};

/// The path's text with every `\` replaced by `/`; bytes that are not
/// valid UTF-8 become U+FFFD.
std::string path_to_forward_slashes(const Path &path);

/// The edits for `renames`, (old path, new path) pairs of files or
/// directories in request order, ordered by file path, then by position.
/// A rename to the same place changes nothing; of two renames of one old
/// path the later wins. A relative literal stays relative where it can
/// (an absolute one stays absolute), new text always uses `/`, and a
/// literal whose new text would need its quote character is left alone.
/// Files without a registered `SourceFile` and computed arguments are never
/// touched. Empty without a `Workspace`. Paths are normalised, which
/// consults the file system for the part that exists.
std::vector<SourcePathEdit>
source_path_edits_for_renames(IncrementalDb &db, const std::vector<std::pair<Path, Path>> &renames);

} // namespace orvex::project_graph
