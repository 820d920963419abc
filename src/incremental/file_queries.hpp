// The file-level queries: the parse of an R file and the facts the linter,
// the project-wide queries and the language server read of one file (or of
// one package DESCRIPTION). Each returns its memoised value by reference;
// every value but the parse is compared when it is recomputed, so an edit
// that leaves a fact unchanged stops there.
#pragma once

#include <memory>
#include <vector>

#include "orvex-parser/cst/parse_result.hpp"
#include "src/incremental/database.hpp"
#include "src/incremental/file_values.hpp"
#include "src/project/class_defs.hpp"
#include "src/project/description.hpp"
#include "src/project/package_references.hpp"
#include "src/project/promise_seeds.hpp"
#include "src/project/roxygen_topics.hpp"
#include "src/project/source_edges.hpp"
#include "src/project/top_level_events.hpp"
#include "src/semantic/cfg.hpp"
#include "src/semantic/model.hpp"
#include "src/text/line_index.hpp"

namespace orvex::incremental {

/// The parse of a file's text: its diagnostics and its immutable tree, whose
/// text equals the file's byte for byte.
struct ParsedDocument {
  std::vector<cst::ParseError> diagnostics;
  std::shared_ptr<const cst::SyntaxTree> tree;
  [[nodiscard]] cst::CstNode root() const noexcept { return tree->root(); }
};

using SharedSourceEdges = std::shared_ptr<const std::vector<project::source::SourceEdgeKey>>;
using SharedTopLevelEvents = std::shared_ptr<const std::vector<project::source::TopLevelEvent>>;

/// The file's tree and diagnostics, reparsed incrementally from its previous
/// parse when it can be (the editor's pending edits first, then one change
/// found by comparing the texts), else parsed in full.
const ParsedDocument &parsed_document(IncrementalDb &db, SourceFile file);
const text::LineIndex &line_index(IncrementalDb &db, SourceFile file);
const semantic::SemanticModel &semantic_model(IncrementalDb &db, SourceFile file);
const semantic::cfg::FileControlFlow &control_flow(IncrementalDb &db, SourceFile file);
/// Names bound at file scope (not parameters, not loop variables).
const SharedNameSet &file_exports(IncrementalDb &db, SourceFile file);
/// Names read with no binding on the read's scope chain.
const SharedNameSet &file_free_reads(IncrementalDb &db, SourceFile file);
/// Names written after `::` or `:::`.
const SharedNameSet &file_qualified_reads(IncrementalDb &db, SourceFile file);
/// Names used only inside interpolated templates and bound nowhere.
const SharedNameSet &file_use_only_reads(IncrementalDb &db, SourceFile file);
/// File-scope names with whether any of their definitions is a function.
const DefSites &file_def_sites(IncrementalDb &db, SourceFile file);
const project::classes::ClassDefMap &file_class_defs(IncrementalDb &db, SourceFile file);
const project::roxygen::RoxygenTopics &file_roxygen_topics(IncrementalDb &db, SourceFile file);
const project::promises::PromiseSeeds &file_promise_seeds(IncrementalDb &db, SourceFile file);
/// The packages the file attaches (and "testthat" for a file in
/// tests/testthat).
const NameSet &loaded_names(IncrementalDb &db, SourceFile file);
const project::deps::PackageReferences &package_references(IncrementalDb &db, SourceFile file);
const project::description::DescriptionFacts &description_facts(IncrementalDb &db,
                                                                DescriptionFile file);
const SharedSourceEdges &source_edges(IncrementalDb &db, SourceFile file);
const SharedTopLevelEvents &top_level_events(IncrementalDb &db, SourceFile file);

/// The directory of the file's path, when it has a path with a parent.
std::optional<Path> source_directory(IncrementalDb &db, SourceFile file);

} // namespace orvex::incremental
