// The ordered top-level events of one R file: statement by statement, the
// names it defines in its own scope, the files it sources and the names it
// reads without binding them anywhere itself.
//
// R runs a script's top-level statements in order, so whether a read in one
// file sees a definition made in another depends on the order of reads,
// definitions and `source()` calls; this list is that order. Within one
// statement the reads come before the definitions (`y <- x` reads `x`, then
// binds `y`). A `source()` or `sys.source()` statement gives its edge alone.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/project/source_edges.hpp"
#include "src/semantic/model.hpp"

namespace orvex::project::source {

/// One top-level event. The alternatives are numbered in declaration order
/// (`value.index()`): 0 `Definition`, 1 `Source`, 2 `Read`.
struct TopLevelEvent {
  /// A top-level statement binds `name` in the file's scope.
  struct Definition {
    std::string name;
    friend bool operator==(const Definition &, const Definition &) = default;
  };
  /// The statement is a `source()` or `sys.source()` call.
  struct Source {
    SourceEdgeKey edge;
    friend bool operator==(const Source &, const Source &) = default;
  };
  /// A top-level statement reads `name`, and no binding of the file
  /// captures the read.
  struct Read {
    std::string name;
    friend bool operator==(const Read &, const Read &) = default;
  };

  std::variant<Definition, Source, Read> value;

  /// Same alternative and equal payload: names byte for byte, edges by
  /// `SourceEdgeKey` equality.
  friend bool operator==(const TopLevelEvent &, const TopLevelEvent &) = default;
};

/// An event with the span of a `Read`; `Definition` and `Source` have none.
using SpannedTopLevelEvent = std::pair<TopLevelEvent, std::optional<cst::TextSpan>>;

/// The events of the file under `root`, whose model is `model`, in
/// statement order; `base` (the file's directory) resolves `source()`
/// targets. A read is captured, and reported by no event, when its scope or
/// an enclosing one binds its name anywhere in the file, before or after
/// it. Only assignments and super-assignments in the file scope define;
/// parameters and `for` variables never do. An identifier standing alone
/// at the top level is a statement of its own for reads. An empty file
/// gives an empty list.
std::vector<SpannedTopLevelEvent> collect_top_level_events(CstNode root,
                                                           const std::optional<Path> &base,
                                                           const semantic::SemanticModel &model);

/// `collect_top_level_events` without the spans.
std::vector<TopLevelEvent> compute_top_level_events(CstNode root, const std::optional<Path> &base,
                                                    const semantic::SemanticModel &model);

} // namespace orvex::project::source
