// The `source()` edges of one R file: which files its top-level `source()`
// calls run, resolved against the file's directory, and whether they run
// them in a local environment; the rewritable file arguments of those calls
// and the relative path that keeps one valid when a file moves.
//
// Only statements directly under the root count: in `x <- source("a.R")`,
// `if (ok) source("a.R")` or a function body the call is not a statement of
// the file, so it makes no edge. Everything here reads an immutable tree and
// never fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/tree.hpp"

namespace orvex::project::source {

using cst::CstElement;
using cst::CstNode;
using cst::TextSpan;

/// One edge made by a top-level `source()` call.
struct SourceEdgeKey {
  /// The file named by a plain quoted string literal, resolved against the
  /// sourcing file's directory; none for any other file argument (a
  /// variable, `file.path(...)`, a raw string, `("a.R")`, no argument) and
  /// for every `sys.source()` call.
  std::optional<Path> target;
  /// `local = TRUE` or `local = T`: the sourced definitions land in a local
  /// environment, not in the sourcing file's.
  bool local = false;

  /// Targets compare by path component (`Path` equality).
  friend bool operator==(const SourceEdgeKey &, const SourceEdgeKey &) = default;
};

/// What the argument list of a `source()` call says.
struct SourceCallArguments {
  /// The file argument's value element (node or token); null when there is
  /// none.
  CstElement file;
  bool local = false;
};

/// One file argument of a top-level `source()` call that is a quoted string
/// literal, as the rename support rewrites it.
struct SourceCallSite {
  /// The literal resolved against the base directory (see
  /// `source_call_sites`).
  Path target;
  /// The characters between the quotes, escapes left as written.
  std::string literal;
  /// The whole string token, quotes included.
  TextSpan span;
  /// False for `/x`, `\x` and a drive path such as `C:/x`; true otherwise,
  /// also for the empty literal.
  bool relative = true;
  /// The byte that opens and closes the token: `"`, `'` or a backtick.
  char quote = '"';

  friend bool operator==(const SourceCallSite &, const SourceCallSite &) = default;
};

/// True when `node` is a `CALL_EXPR` whose callee name token is an `IDENT`
/// with the text `source`: `source(...)`, `base::source(...)`,
/// `pkg:::source(...)`; not `"source"(...)` nor `Source(...)`.
bool is_source_call(CstNode node) noexcept;

/// The file argument and `local` flag of a `source()` call. The file is the
/// first of a `file = ...` argument and the first unnamed argument;
/// `local` is true only for the value `TRUE` or `T`, and a later `local`
/// argument overrides an earlier one. Other names, partial ones such as
/// `fi` included, are ignored. Without an argument list: no file, false.
SourceCallArguments source_call_arguments(CstNode call) noexcept;

/// The edge of one `source()` call. With a base, a relative literal is
/// joined onto it and its `..` components are resolved lexically (each
/// removes the component before it), so `../R/utils.R` from `/p/tests`
/// names `/p/R/utils.R`; an absolute literal is kept as written. Without a
/// base the literal is the target as it stands.
SourceEdgeKey source_call_edge(CstNode call, const std::optional<Path> &base);

/// One edge per top-level statement of `root` for which `is_source_call`
/// holds, in statement order, duplicates kept.
std::vector<SourceEdgeKey> collect_source_edges(CstNode root, const std::optional<Path> &base);

/// The edge of one top-level statement: `source_call_edge` for a call named
/// `source`, an edge with no target and `local` false for a call named
/// `sys.source`, none for anything else.
std::optional<SourceEdgeKey> statement_source_edge(CstNode statement,
                                                   const std::optional<Path> &base);

/// The string-literal file arguments of the top-level `source()` calls, in
/// statement order; calls whose file argument is no literal are skipped. A
/// relative literal with a base is resolved as in `source_call_edge`; any
/// other literal is its own target.
std::vector<SourceCallSite> source_call_sites(CstNode root, const std::optional<Path> &base);

/// `to` written relative to the directory `from_dir`, with `/` separators:
/// the components the two share at the start are dropped, each remaining
/// name of `from_dir` becomes `..` and the rest of `to` follows. Equal
/// paths give the empty path; `/p/R` to `/p/tests/x.R` gives
/// `../tests/x.R`. None when the rest of `from_dir` holds a root or a `..`
/// (its parent is unknown), or the rest of `to` holds a root (one path is
/// absolute, the other not).
std::optional<Path> relative_source_path(const Path &from_dir, const Path &to);

/// The string token that replaces a `source()` file argument whose quote
/// is `quote` once the file it names lives at `to`, seen from the sourcing
/// file's directory `from_dir`: `relative_source_path` between `quote`
/// bytes, with `\` and `quote` escaped by a backslash so that R reads the
/// token back as that path. None when `relative_source_path` is none.
std::optional<std::string> rewrite_source_path(const Path &from_dir, const Path &to,
                                               char quote = '"');

} // namespace orvex::project::source

/// Agrees with `SourceEdgeKey` equality: `Path` hashes its normalised text.
template <> struct std::hash<orvex::project::source::SourceEdgeKey> {
  std::size_t operator()(const orvex::project::source::SourceEdgeKey &key) const noexcept {
    const std::size_t local = key.local ? 0x9e3779b97f4a7c15ULL : 0;
    return key.target ? std::hash<orvex::Path>()(*key.target) ^ (local + 1) : local;
  }
};
