// The call hierarchy over a database snapshot: the function definitions of
// a file, the function under a cursor, who calls a function and what a
// function calls.
//
// R has no declarations: a function is an assignment whose value is a
// function expression (`f <- function(x) ...`, `function(x) ... -> f`,
// `"f" <- function(x) ...`). A function written in another function's body
// is one of its own, named by its path of enclosing definitions, outermost
// first (`[outer, inner]`); an anonymous function between them adds no name,
// and the calls inside it belong to the definition around it. The calls a
// file makes outside every definition belong to the file's top-level item.
//
// Calls are matched by name: inside a file through its semantic model,
// across files through the project lookups. `pkg::f()` is never a call of a
// project function `f`. A cancelled snapshot stops these, like every query,
// with `incremental::Cancelled`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/ide/document_features.hpp"
#include "src/project/function_definitions.hpp"
#include "src/semantic/model.hpp"

namespace orvex::ide {

using cst::TextSpan;

using project::functions::collect_function_definitions;
using project::functions::DefinitionIndex;
using project::functions::FunctionDefinition;

/// The definitions of a registered file, made once per parsed document:
/// every request that visits the file while its parse stays the same
/// shares them.
std::shared_ptr<const DefinitionIndex> file_definitions(IncrementalDb &snapshot, SourceFile file);

/// The innermost definition whose function holds `offset` (both ends
/// included); none at the top level.
std::optional<std::size_t> enclosing_definition(const semantic::SemanticModel &model,
                                                const DefinitionIndex &index, std::uint32_t offset);

/// A call hierarchy item: a function definition, or the top-level code of a
/// file.
struct CallItem {
  /// None for the open document a prepare request came from.
  std::optional<SourceFile> file;
  /// The definition's path; empty for a top-level item.
  std::vector<std::string> path;
  /// The top-level code of the file rather than a function.
  bool top_level = false;
  /// The whole definition (for a top-level item, the whole text).
  TextSpan range;
  /// The definition's name (for a top-level item, empty at 0).
  TextSpan selection;
  friend bool operator==(const CallItem &, const CallItem &) = default;
};

/// A caller or a callee with the call sites: the callee's name at each call,
/// in the caller's file.
struct CallEntry {
  CallItem item;
  std::vector<TextSpan> ranges;
  friend bool operator==(const CallEntry &, const CallEntry &) = default;
};

/// The function at `offset` (clamped to the text) of an open document,
/// from the database's parse of its very text. None: no identifier there,
/// the member of `pkg::name`, or a name with no function definition in the document or
/// the workspace. Empty: the name is a binding of the document that is not
/// a function.
std::optional<std::vector<CallItem>>
prepare_call_hierarchy(IncrementalDb &snapshot, const OpenText &document, std::uint32_t offset);

/// The item of the definition with `path` in the registered file `path`.
std::optional<CallItem> call_item_for_path(IncrementalDb &snapshot, const Path &file,
                                           const std::vector<std::string> &path);

/// The callers of the function `path` of `file` (none: the file's top-level
/// code, which nobody calls), one entry per calling definition or top-level
/// code, in the order they are found. None when `file` is not registered.
std::optional<std::vector<CallEntry>>
incoming_calls(IncrementalDb &snapshot, const Path &file,
               const std::optional<std::vector<std::string>> &path);

/// What the function `path` of `file` calls (none: what its top-level code
/// calls), one entry per callee, the ranges in `file`. None when `file` is
/// not registered or defines no function with that path.
std::optional<std::vector<CallEntry>>
outgoing_calls(IncrementalDb &snapshot, const Path &file,
               const std::optional<std::vector<std::string>> &path);

} // namespace orvex::ide
