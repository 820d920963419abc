/*
 * Filters the project's definition index by name, then looks up each matching site in its file's
 * model to get a range. `workspace_symbols` lowercases the query once and `symbol_matches`
 * lowercases each name, so callers of the latter must pass a query already lowered.
 */
#include "src/ide/workspace_symbols.hpp"

#include "src/ide/lowercase.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"

namespace orvex::ide {

namespace {

// The length of the character that starts at `text[at]`: its lead byte and
// the continuation bytes after it.
std::size_t character_length(std::string_view text, std::size_t at) {
  std::size_t end = at + 1;
  // UTF-8 continuation bytes have the top bits 10. `é` (0xC3 0xA9) therefore counts as one
  // character of length 2.
  while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
    ++end;
  }
  return end - at;
}

} // namespace

bool symbol_matches(std::string_view lowered_query, std::string_view name) {
  // Must return here, because the loop reads the query character at `next` and an empty query has
  // none.
  if (lowered_query.empty()) {
    return true;
  }
  const std::string lowered = lowercase(name);
  const std::string_view text = lowered;
  std::size_t next = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = character_length(text, at);
    const std::size_t wanted = character_length(lowered_query, next);
    // Taking the earliest match for each query character is enough for a subsequence. For `fb` in
    // `foo_bar`, `f` matches at 0 and `b` at 4, which ends the query.
    if (text.substr(at, length) == lowered_query.substr(next, wanted)) {
      next += wanted;
      if (next >= lowered_query.size()) {
        return true;
      }
    }
    at += length;
  }
  return false;
}

std::vector<WorkspaceSymbolMatch> workspace_symbols(IncrementalDb &snapshot,
                                                    std::string_view query) {
  std::vector<WorkspaceSymbolMatch> out;
  if (snapshot.workspace_members() == nullptr) {
    return out;
  }
  const std::string lowered = lowercase(query);
  for (const auto &[name, sites] : project_graph::project_defs(snapshot)) {
    if (!symbol_matches(lowered, name)) {
      continue;
    }
    for (const project_graph::DefSite &site : sites) {
      const std::optional<SourceFile> file = snapshot.source_file_for_path(site.path);
      if (!file) {
        continue;
      }
      const std::optional<TextSpan> range =
          semantic::top_level_definition_range(incremental::semantic_model(snapshot, *file), name);
      // The index supplies the path and the kind, the model the range; a site whose model has no
      // such definition is left out.
      if (range) {
        out.push_back(WorkspaceSymbolMatch{name, site.kind == incremental::DefKind::Function,
                                           Location{*file, *range}});
      }
    }
  }
  return out;
}

} // namespace orvex::ide
