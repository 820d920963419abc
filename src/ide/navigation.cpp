/*
 * Answers where a symbol is defined and where it occurs, across the workspace. The offset
 * overloads first resolve a `Symbol` and hand it to the overloads that do the work. Occurrences
 * from a file's own model and from the project lookups flow into one `Collector`, which may
 * receive the same span repeatedly and in any file order. Its `finish` turns that into the
 * ordered, duplicate-free answer, so it has to come last. Doubt met along the way is recorded in
 * the answer rather than stopping the search.
 */
#include "src/ide/navigation.hpp"

#include <algorithm>
#include <unordered_map>

#include "src/incremental/file_queries.hpp"
#include "src/project_graph/lookups.hpp"
#include "src/project_graph/project_queries.hpp"

namespace orvex::ide {

namespace {

using semantic::SemanticModel;

// Occurrences gathered file by file; `finish` orders them and drops the
// repeats.
class Collector {
public:
  // Ranking the symbol's own file before anything is added gives it rank 0, so it sorts first even
  // if its spans arrive last.
  explicit Collector(SourceFile own) { rank_of(own); }

  void add(SourceFile file, std::span<const TextSpan> spans, bool definition) {
    const std::size_t rank = rank_of(file);
    for (const TextSpan span : spans) {
      list_.push_back({rank, {file, span, definition}});
    }
  }
  void add(SourceFile file, const semantic::SymbolOccurrences &occurrences) {
    add(file, occurrences.definitions, true);
    add(file, occurrences.reads, false);
  }
  void mark_uncertain() { uncertain_ = true; }

  // Callable just on an rvalue, which marks the collector as used up.
  Occurrences finish() && {
    // Ordering by rank, start and end puts equal spans of one file next to each other, which the
    // merge below relies on.
    std::stable_sort(list_.begin(), list_.end(), [](const Ranked &a, const Ranked &b) {
      if (a.rank != b.rank) {
        return a.rank < b.rank;
      }
      if (a.occurrence.span.start != b.occurrence.span.start) {
        return a.occurrence.span.start < b.occurrence.span.start;
      }
      return a.occurrence.span.end < b.occurrence.span.end;
    });
    Occurrences out;
    out.uncertain = uncertain_;
    for (const auto &[rank, occurrence] : list_) {
      if (!out.list.empty() && out.list.back().file == occurrence.file &&
          out.list.back().span == occurrence.span) {
        // The flags are or-ed, so a span added as a read and again as a definition ends up as one
        // definition, whichever came first.
        out.list.back().definition = out.list.back().definition || occurrence.definition;
      } else {
        out.list.push_back(occurrence);
      }
    }
    return out;
  }

private:
  struct Ranked {
    std::size_t rank;
    Occurrence occurrence;
  };
  // Files rank in the order they are first met.
  std::size_t rank_of(SourceFile file) {
    // The current map size is the rank for a new file: the first gets 0, the second 1. For a known
    // file `try_emplace` inserts nothing and the old rank is returned.
    return ranks_.try_emplace(file, ranks_.size()).first->second;
  }

  std::unordered_map<SourceFile, std::size_t> ranks_;
  std::vector<Ranked> list_;
  bool uncertain_ = false;
};

// A file the project lookups name that is a member of the workspace: a
// `source()` edge that leaves the workspace leads nowhere.
bool workspace_file(IncrementalDb &db, SourceFile file) {
  // The binary search depends on the member list being sorted by `SourceFile`. With no member
  // list, no file counts as part of the workspace.
  const std::vector<SourceFile> *members = db.workspace_members();
  return members != nullptr && std::binary_search(members->begin(), members->end(), file);
}

// The occurrences of `name` around the definition in `defining`: in the
// other definers of its package and in the files that read it, `skip`
// left out.
void add_workspace_occurrences(IncrementalDb &db, const Path &defining, std::string_view name,
                               std::optional<SourceFile> skip, Collector &out) {
  const project_graph::ReferenceCandidates candidates =
      project_graph::reference_candidate_files(db, defining, name);
  // Gathering goes on after this; the flag just tells the caller that the list may not be exact.
  if (candidates.ambiguous_definers || candidates.source_linked_readers) {
    out.mark_uncertain();
  }
  for (const Path &definer : candidates.definer_files) {
    // A path the database does not know gives no file and is passed over.
    const std::optional<SourceFile> file = db.source_file_for_path(definer);
    if (!file || file == skip || !workspace_file(db, *file)) {
      continue;
    }
    if (const std::optional<semantic::SymbolOccurrences> found =
            find_symbol_by_name(incremental::semantic_model(db, *file), name)) {
      out.add(*file, *found);
    }
  }
  for (const Path &reader : candidates.reader_files) {
    const std::optional<SourceFile> file = db.source_file_for_path(reader);
    if (!file || file == skip || !workspace_file(db, *file)) {
      continue;
    }
    // Reads are resolved against the whole set of definers, so a reader's read of the same name
    // that resolves elsewhere can be left out.
    std::optional<std::vector<TextSpan>> reads =
        project_graph::resolve_free_read_definitions(db, reader, name, candidates.definer_files);
    if (!reads) {
      // Some read's definition cannot be told: every free read may be one.
      reads = semantic::free_read_ranges(incremental::semantic_model(db, *file), name);
      out.mark_uncertain();
    }
    out.add(*file, *reads, false);
  }
}

} // namespace

std::vector<Location> definition_of(IncrementalDb &snapshot, SourceFile file,
                                    const Symbol &symbol) {
  // A bound symbol is settled by its own file's model, without asking the project index.
  if (symbol.binding) {
    const SemanticModel &model = incremental::semantic_model(snapshot, file);
    return {Location{file, model.bindings()[*symbol.binding].range}};
  }
  if (symbol.kind != SymbolKind::Free) {
    return {};
  }
  std::vector<Location> locations;
  for (const project_graph::DefinitionLocation &site :
       project_graph::project_definition_locations(snapshot, symbol.name)) {
    const std::optional<SourceFile> defining = snapshot.source_file_for_path(site.path);
    // The name is free in `file`, so a definition the index lists there is not offered as its
    // target.
    if (defining && *defining != file && workspace_file(snapshot, *defining)) {
      locations.push_back({*defining, site.span});
    }
  }
  return locations;
}

std::vector<Location> definition_of(IncrementalDb &snapshot, SourceFile file,
                                    std::uint32_t offset) {
  const std::optional<Symbol> symbol = symbol_at_offset(snapshot, file, offset);
  return symbol ? definition_of(snapshot, file, *symbol) : std::vector<Location>{};
}

Occurrences occurrences_of(IncrementalDb &snapshot, SourceFile file, const Symbol &symbol) {
  Collector out(file);
  const std::optional<Path> &path = snapshot.source_path(file);
  if (symbol.binding) {
    out.add(file, semantic::symbol_occurrences(incremental::semantic_model(snapshot, file),
                                               *symbol.binding));
    // The token the symbol was found at is one of its occurrences even where
    // the model's list leaves it out (a read above its binding, the read on
    // the right of `x <- x + 1`).
    out.add(file, std::span<const TextSpan>(&symbol.range, 1), false);
    // The own file is passed as `skip` because its spans were added from the binding above;
    // looking it up by name could bring in another variable's occurrences. A file without a path
    // cannot be looked up in the project, so its answer ends with its own spans.
    if (symbol.kind == SymbolKind::TopLevel && path) {
      add_workspace_occurrences(snapshot, *path, symbol.name, file, out);
    }
  } else if (symbol.kind == SymbolKind::Free && path) {
    // With no visible definition the loop below does nothing and the answer stays empty.
    const std::vector<Path> visible =
        project_graph::definitions_visible_from(snapshot, *path, symbol.name);
    if (visible.size() > 1) {
      out.mark_uncertain();
    }
    for (const Path &defining : visible) {
      // Nothing is skipped here: the file the name was read in has contributed no spans yet and
      // has to come in as one of the readers. Several definitions may bring the same files again,
      // and `finish` merges the repeats.
      add_workspace_occurrences(snapshot, defining, symbol.name, std::nullopt, out);
    }
  }
  return std::move(out).finish();
}

Occurrences occurrences_of(IncrementalDb &snapshot, SourceFile file, std::uint32_t offset) {
  const std::optional<Symbol> symbol = symbol_at_offset(snapshot, file, offset);
  return symbol ? occurrences_of(snapshot, file, *symbol) : Occurrences{};
}

std::optional<semantic::SymbolOccurrences> find_symbol_by_name(const SemanticModel &model,
                                                               std::string_view name) {
  const std::optional<semantic::NameId> id = model.find_name(name);
  if (!id) {
    return std::nullopt;
  }
  const std::span<const semantic::Binding> bindings = model.bindings();
  for (std::size_t b = 0; b < bindings.size(); ++b) {
    const semantic::Binding &binding = bindings[b];
    // Skips parameters, loop variables and bindings outside the file scope, so a local of the same
    // name inside a function is never taken for the file's variable.
    if (binding.name != *id || binding.kind == semantic::BindingKind::Parameter ||
        binding.kind == semantic::BindingKind::ForVariable ||
        model.scopes()[binding.scope].kind != semantic::ScopeKind::File) {
      continue;
    }
    // A binding's position in the model's list serves as its id, so the index can be cast
    // directly.
    return semantic::symbol_occurrences(model, static_cast<semantic::BindingId>(b));
  }
  return std::nullopt;
}

} // namespace orvex::ide
