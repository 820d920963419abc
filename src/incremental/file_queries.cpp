// The file-level queries other than the parse: thin wrappers that hand the
// file's tree or model to the computation that owns the fact.
#include "src/incremental/file_queries.hpp"

#include "orvex-base/error.hpp"
#include "src/incremental/file_facts.hpp"
#include "src/incremental/query.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::incremental {

namespace {

/// The boilerplate of a query keyed by a file whose value is compared.
#define ORVEX_FILE_QUERY(Type, name, value_type)                                                   \
  struct Type {                                                                                    \
    using Key = SourceFile;                                                                        \
    using Value = value_type;                                                                      \
    static constexpr std::string_view kName = "orvex::incremental::" #name;                        \
    static constexpr QueryKind kKind = QueryKind::name;                                            \
    static constexpr bool kCompare = true;                                                         \
    static Value compute(IncrementalDb &db, SourceFile file);                                      \
  }

ORVEX_FILE_QUERY(LineIndexQuery, line_index, text::LineIndex);
ORVEX_FILE_QUERY(SemanticModelQuery, semantic_model, semantic::SemanticModel);
ORVEX_FILE_QUERY(ControlFlowQuery, control_flow, semantic::cfg::FileControlFlow);
ORVEX_FILE_QUERY(FileExportsQuery, file_exports, SharedNameSet);
ORVEX_FILE_QUERY(FileFreeReadsQuery, file_free_reads, SharedNameSet);
ORVEX_FILE_QUERY(FileQualifiedReadsQuery, file_qualified_reads, SharedNameSet);
ORVEX_FILE_QUERY(FileUseOnlyReadsQuery, file_use_only_reads, SharedNameSet);
ORVEX_FILE_QUERY(FileDefSitesQuery, file_def_sites, DefSites);
ORVEX_FILE_QUERY(FileClassDefsQuery, file_class_defs, project::classes::ClassDefMap);
ORVEX_FILE_QUERY(FileRoxygenTopicsQuery, file_roxygen_topics, project::roxygen::RoxygenTopics);
ORVEX_FILE_QUERY(FilePromiseSeedsQuery, file_promise_seeds, project::promises::PromiseSeeds);
ORVEX_FILE_QUERY(LoadedNamesQuery, loaded_names, NameSet);
ORVEX_FILE_QUERY(PackageReferencesQuery, package_references, project::deps::PackageReferences);
ORVEX_FILE_QUERY(SourceEdgesQuery, source_edges, SharedSourceEdges);
ORVEX_FILE_QUERY(TopLevelEventsQuery, top_level_events, SharedTopLevelEvents);

#undef ORVEX_FILE_QUERY

struct DescriptionFactsQuery {
  using Key = DescriptionFile;
  using Value = project::description::DescriptionFacts;
  static constexpr std::string_view kName = "orvex::incremental::description_facts";
  static constexpr QueryKind kKind = QueryKind::description_facts;
  static constexpr bool kCompare = true;
  static Value compute(IncrementalDb &db, DescriptionFile file) {
    return project::description::description_facts_from_text(db.description_text(file).view());
  }
};

text::LineIndex LineIndexQuery::compute(IncrementalDb &db, SourceFile file) {
  auto index = text::LineIndex::create(db.source_text(file).view());
  if (!index) {
    // Texts are registered only below the parser's limit, which is the
    // index's too.
    throw InvariantError("line index of a source file: " + index.error().message());
  }
  return std::move(*index);
}

semantic::SemanticModel SemanticModelQuery::compute(IncrementalDb &db, SourceFile file) {
  return semantic::build_semantic_model(parsed_document(db, file).root());
}

semantic::cfg::FileControlFlow ControlFlowQuery::compute(IncrementalDb &db, SourceFile file) {
  return semantic::cfg::build_file_control_flow(parsed_document(db, file).root());
}

SharedNameSet FileExportsQuery::compute(IncrementalDb &db, SourceFile file) {
  return incremental::file_exports(semantic_model(db, file));
}

SharedNameSet FileFreeReadsQuery::compute(IncrementalDb &db, SourceFile file) {
  return incremental::file_free_reads(semantic_model(db, file));
}

SharedNameSet FileQualifiedReadsQuery::compute(IncrementalDb &db, SourceFile file) {
  return incremental::file_qualified_reads(semantic_model(db, file));
}

SharedNameSet FileUseOnlyReadsQuery::compute(IncrementalDb &db, SourceFile file) {
  return incremental::file_use_only_reads(semantic_model(db, file));
}

DefSites FileDefSitesQuery::compute(IncrementalDb &db, SourceFile file) {
  const auto &model = semantic_model(db, file);
  return incremental::file_def_sites(model, parsed_document(db, file).root());
}

project::classes::ClassDefMap FileClassDefsQuery::compute(IncrementalDb &db, SourceFile file) {
  return project::classes::collect_class_defs(parsed_document(db, file).root());
}

project::roxygen::RoxygenTopics FileRoxygenTopicsQuery::compute(IncrementalDb &db,
                                                                SourceFile file) {
  return project::roxygen::collect_roxygen_topics(parsed_document(db, file).root());
}

project::promises::PromiseSeeds FilePromiseSeedsQuery::compute(IncrementalDb &db, SourceFile file) {
  const auto &model = semantic_model(db, file);
  return project::promises::collect_promise_seeds(parsed_document(db, file).root(), model);
}

NameSet LoadedNamesQuery::compute(IncrementalDb &db, SourceFile file) {
  const auto &model = semantic_model(db, file);
  return incremental::loaded_names(model, db.source_path(file));
}

project::deps::PackageReferences PackageReferencesQuery::compute(IncrementalDb &db,
                                                                 SourceFile file) {
  const auto root = parsed_document(db, file).root();
  return project::deps::collect_package_references(root, semantic_model(db, file));
}

SharedSourceEdges SourceEdgesQuery::compute(IncrementalDb &db, SourceFile file) {
  const auto root = parsed_document(db, file).root();
  return std::make_shared<const std::vector<project::source::SourceEdgeKey>>(
      project::source::collect_source_edges(root, source_directory(db, file)));
}

SharedTopLevelEvents TopLevelEventsQuery::compute(IncrementalDb &db, SourceFile file) {
  const auto root = parsed_document(db, file).root();
  const auto directory = source_directory(db, file);
  return std::make_shared<const std::vector<project::source::TopLevelEvent>>(
      project::source::compute_top_level_events(root, directory, semantic_model(db, file)));
}

} // namespace

std::optional<Path> source_directory(IncrementalDb &db, SourceFile file) {
  const auto &path = db.source_path(file);
  return path ? path->parent() : std::nullopt;
}

const text::LineIndex &line_index(IncrementalDb &db, SourceFile file) {
  return fetch<LineIndexQuery>(db, file);
}
const semantic::SemanticModel &semantic_model(IncrementalDb &db, SourceFile file) {
  return fetch<SemanticModelQuery>(db, file);
}
const semantic::cfg::FileControlFlow &control_flow(IncrementalDb &db, SourceFile file) {
  return fetch<ControlFlowQuery>(db, file);
}
const SharedNameSet &file_exports(IncrementalDb &db, SourceFile file) {
  return fetch<FileExportsQuery>(db, file);
}
const SharedNameSet &file_free_reads(IncrementalDb &db, SourceFile file) {
  return fetch<FileFreeReadsQuery>(db, file);
}
const SharedNameSet &file_qualified_reads(IncrementalDb &db, SourceFile file) {
  return fetch<FileQualifiedReadsQuery>(db, file);
}
const SharedNameSet &file_use_only_reads(IncrementalDb &db, SourceFile file) {
  return fetch<FileUseOnlyReadsQuery>(db, file);
}
const DefSites &file_def_sites(IncrementalDb &db, SourceFile file) {
  return fetch<FileDefSitesQuery>(db, file);
}
const project::classes::ClassDefMap &file_class_defs(IncrementalDb &db, SourceFile file) {
  return fetch<FileClassDefsQuery>(db, file);
}
const project::roxygen::RoxygenTopics &file_roxygen_topics(IncrementalDb &db, SourceFile file) {
  return fetch<FileRoxygenTopicsQuery>(db, file);
}
const project::promises::PromiseSeeds &file_promise_seeds(IncrementalDb &db, SourceFile file) {
  return fetch<FilePromiseSeedsQuery>(db, file);
}
const NameSet &loaded_names(IncrementalDb &db, SourceFile file) {
  return fetch<LoadedNamesQuery>(db, file);
}
const project::deps::PackageReferences &package_references(IncrementalDb &db, SourceFile file) {
  return fetch<PackageReferencesQuery>(db, file);
}
const project::description::DescriptionFacts &description_facts(IncrementalDb &db,
                                                                DescriptionFile file) {
  return fetch<DescriptionFactsQuery>(db, file);
}
const SharedSourceEdges &source_edges(IncrementalDb &db, SourceFile file) {
  return fetch<SourceEdgesQuery>(db, file);
}
const SharedTopLevelEvents &top_level_events(IncrementalDb &db, SourceFile file) {
  return fetch<TopLevelEventsQuery>(db, file);
}

} // namespace orvex::incremental
