#include "src/project_graph/lookups.hpp"

#include <algorithm>
#include <set>

#include "src/incremental/file_queries.hpp"
#include "src/project/top_level_events.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::project_graph {

namespace {

using project::scope::DefinitionResolution;
using project::scope::PathSet;
using project::scope::ReadsResolution;

bool has_workspace(IncrementalDb &db) { return db.workspace_members() != nullptr; }

bool in_set(const PathSet *set, const Path &path) { return set != nullptr && set->contains(path); }

// Whether `path` is in the file's package or among the files `source()`
// connects it with, as one of the scope's views gives them.
bool in_view(const project::scope::FileScopeView &view, const Path &path) {
  return in_set(view.package, path) || in_set(view.outside, path);
}

bool is_target(std::span<const Path> targets, const Path &path) {
  return std::find(targets.begin(), targets.end(), path) != targets.end();
}

// Whether some reader of the name is tied to a sourced file: it is the
// file, shares its package, or reaches it through `source()`.
bool readers_meet_sourced_files(const project::scope::ProjectScope &scope,
                                const ReverseSources &reverse, const std::set<Path> &readers) {
  for (const Path &reader : readers) {
    for (const auto &[sourced, sourcers] : reverse.sourced_by) {
      if (reader == sourced || in_set(project::scope::scope_file_entry(scope, sourced), reader) ||
          in_set(project::scope::scope_entries_seeing_file(scope, sourced).outside, reader)) {
        return true;
      }
    }
  }
  return false;
}

} // namespace

std::vector<ClassSite> project_classes_named(IncrementalDb &db, std::string_view name) {
  if (!has_workspace(db)) {
    return {};
  }
  const ClassIndex &index = project_classes(db);
  const auto found = index.definitions.find(name);
  if (found == index.definitions.end()) {
    return {};
  }
  return {found->second.begin(), found->second.end()};
}

std::vector<Path> definitions_visible_from(IncrementalDb &db, const Path &file,
                                           std::string_view name) {
  if (!has_workspace(db)) {
    return {};
  }
  const project::scope::ProjectScope &scope = project_graph(db);
  const DefIndex &defs = project_defs(db);
  const project::scope::FileScopeView view = project::scope::scope_entries_for_file(scope, file);
  const auto found = defs.find(name);
  if (found == defs.end()) {
    return {};
  }
  std::vector<Path> visible;
  for (const DefSite &site : found->second) {
    if (site.path != file && in_view(view, site.path)) {
      visible.push_back(site.path);
    }
  }
  return visible;
}

ReferenceCandidates reference_candidate_files(IncrementalDb &db, const Path &file,
                                              std::string_view name) {
  ReferenceCandidates candidates;
  if (!has_workspace(db)) {
    return candidates;
  }
  const project::scope::ProjectScope &scope = project_graph(db);
  const DefIndex &defs = project_defs(db);
  const ReadIndex &reads = project_reads(db);

  std::set<Path> definers;
  if (const auto found = defs.find(name); found != defs.end()) {
    for (const DefSite &site : found->second) {
      definers.insert(site.path);
    }
  }
  const PathSet *package = project::scope::scope_file_entry(scope, file);
  for (const Path &definer : definers) {
    if (definer == file || in_set(package, definer)) {
      candidates.definer_files.push_back(definer);
    }
  }
  if (candidates.definer_files.size() >= 2) {
    candidates.several_definers = true;
    candidates.ambiguous_definers = !project::scope::scope_package_complete(scope, file);
  }

  const auto read = reads.find(name);
  if (read == reads.end()) {
    return candidates;
  }
  const project::scope::FileScopeView seen_by =
      project::scope::scope_entries_seeing_file(scope, file);
  for (const Path &reader : read->second) {
    if (reader != file && in_view(seen_by, reader) && !definers.contains(reader)) {
      candidates.reader_files.push_back(reader);
    }
  }
  const ReverseSources &reverse = reverse_source_edges(db);
  candidates.source_linked_readers =
      !reverse.sourced_by.empty() && readers_meet_sourced_files(scope, reverse, read->second);
  return candidates;
}

std::vector<DefinitionLocation> project_definition_locations(IncrementalDb &db,
                                                             std::string_view name) {
  if (!has_workspace(db)) {
    return {};
  }
  const DefIndex &defs = project_defs(db);
  const auto found = defs.find(name);
  if (found == defs.end()) {
    return {};
  }
  std::vector<DefinitionLocation> locations;
  for (const DefSite &site : found->second) {
    const std::optional<SourceFile> file = db.source_file_for_path(site.path);
    if (!file) {
      continue;
    }
    const std::optional<cst::TextSpan> span =
        semantic::top_level_definition_range(incremental::semantic_model(db, *file), name);
    if (span) {
      locations.push_back(DefinitionLocation{site.path, *span});
    }
  }
  return locations;
}

std::optional<std::vector<cst::TextSpan>>
resolve_free_read_definitions(IncrementalDb &db, const Path &reader, std::string_view name,
                              std::span<const Path> targets) {
  const std::optional<SourceFile> file = db.source_file_for_path(reader);
  if (!file) {
    return std::nullopt;
  }
  const semantic::SemanticModel &model = incremental::semantic_model(db, *file);
  std::vector<cst::TextSpan> spans = semantic::free_read_ranges(model, name);
  if (!has_workspace(db)) {
    return spans;
  }
  const project::scope::ProjectScope &scope = project_graph(db);

  // What the name means after the whole top level. A definition in a file
  // outside the targets is what reads in function bodies see when they
  // run, which is after the top level has run.
  const DefinitionResolution after_top_level =
      project::scope::sourced_chain_definitions(scope, reader, name);
  if (after_top_level.kind == DefinitionResolution::Kind::Ambiguous) {
    return std::nullopt;
  }
  const bool defined_outside = after_top_level.kind == DefinitionResolution::Kind::Defined &&
                               !is_target(targets, after_top_level.path);
  if (!defined_outside) {
    // When every top-level read sees one definition in the targets (or
    // there is no top-level read), every free read refers to the targets.
    const ReadsResolution seen = project::scope::unique_package_definition(scope, reader, name);
    if ((seen.kind == ReadsResolution::Kind::Defined && is_target(targets, seen.path)) ||
        seen.kind == ReadsResolution::Kind::NoReads) {
      return spans;
    }
  }

  // Place each top-level read by the definitions and `source()` calls
  // before it.
  const std::vector<project::source::SpannedTopLevelEvent> events =
      project::source::collect_top_level_events(incremental::parsed_document(db, *file).root(),
                                                incremental::source_directory(db, *file), model);
  struct TopLevelRead {
    cst::TextSpan span;
    bool kept;
  };
  std::vector<TopLevelRead> top_level_reads;
  for (const auto &[span, meaning] :
       project::scope::definitions_before_read(scope, reader, name, events)) {
    if (meaning.kind == DefinitionResolution::Kind::Ambiguous) {
      return std::nullopt;
    }
    top_level_reads.push_back({span, meaning.kind == DefinitionResolution::Kind::Defined &&
                                         is_target(targets, meaning.path)});
  }

  // A read no top-level read covers sits in a function body: it refers to
  // the targets unless a definition outside them wins at the end.
  std::erase_if(spans, [&](const cst::TextSpan span) {
    const auto covering =
        std::find_if(top_level_reads.begin(), top_level_reads.end(),
                     [&](const TopLevelRead &read) { return read.span.contains(span); });
    return covering == top_level_reads.end() ? defined_outside : !covering->kept;
  });
  return spans;
}

} // namespace orvex::project_graph
