/*
 * Joins an open document to a database snapshot and hands the pieces to the hover, signature help,
 * completion and formatting code. The first three start from `document_tree`, which goes on only
 * when the snapshot holds the editor's text, so the editor's offsets fit the tree. Formatting also
 * works with a null snapshot and falls back on a parse of its own. The package helpers work out
 * which packages a file draws on and read their entries into the index ahead of need.
 */
#include "src/ide/document_features.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "orvex-parser/parser/core.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/rindex/default_packages.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::ide {

namespace {

// The registered file that holds the editor's very text: the same shared
// string, else the same bytes.
std::optional<SourceFile> same_text_file(IncrementalDb &snapshot, const OpenText &document) {
  // Without an absolute path there is nothing to look up by, so the text itself is the key.
  if (!document.path.is_absolute()) {
    return snapshot.pathless_source_file(document.text);
  }
  const std::optional<SourceFile> file = snapshot.source_file_for_path(document.path);
  if (!file) {
    return std::nullopt;
  }
  const SharedText &stored = snapshot.source_text(*file);
  const std::string_view a = stored.view();
  const std::string_view b = document.text.view();
  // The same address and length mean the same bytes, which spares comparing a long text; separate
  // buffers are compared by content.
  if ((a.data() == b.data() && a.size() == b.size()) || a == b) {
    return file;
  }
  return std::nullopt;
}

// The returned function holds `snapshot` by reference and must not outlive it. The project's
// definitions are asked for when a name is tested, not when the function is made, so a request
// that tests no name does not ask for them.
std::function<bool(std::string_view)> workspace_definitions(IncrementalDb &snapshot) {
  return [&snapshot](std::string_view name) {
    const project_graph::DefIndex &defs = project_graph::project_defs(snapshot);
    return defs.find(name) != defs.end();
  };
}

} // namespace

// Just addresses of the snapshot and its parse are kept, so copying a `DocumentTree` copies
// neither the parse nor the model.
DocumentTree::DocumentTree(IncrementalDb &snapshot, SourceFile file)
    : snapshot_(&snapshot), file_(file), parsed_(&incremental::parsed_document(snapshot, file)) {}

cst::CstNode DocumentTree::root() const noexcept { return parsed_->root(); }

const semantic::SemanticModel &DocumentTree::model() const {
  return incremental::semantic_model(*snapshot_, file_);
}

DocumentTree document_tree(IncrementalDb &snapshot, const OpenText &document) {
  const std::optional<SourceFile> file = same_text_file(snapshot, document);
  if (!file) {
    throw DocumentChanged();
  }
  return DocumentTree(snapshot, *file);
}

std::shared_ptr<const rindex::InstalledIndex> installed_index(IncrementalDb *snapshot) {
  if (snapshot != nullptr) {
    // There are two ways to have no index: no library data at all, or data that is itself null.
    // Both fall through to the empty index, so the result is never null and callers may
    // dereference it.
    if (std::optional<incremental::LibraryData> data = snapshot->library_data(); data && *data) {
      return std::move(*data);
    }
  }
  // One empty index serves all later calls that need it; the language makes the first
  // initialisation of a local static thread-safe.
  static const auto empty = std::make_shared<const rindex::InstalledIndex>();
  return empty;
}

std::optional<HoverHelp> document_hover(IncrementalDb &snapshot, const OpenText &document,
                                        std::uint32_t offset,
                                        std::shared_ptr<const rindex::InstalledIndex> index) {
  // The tree comes first, so a changed document throws before the model or the imports are asked
  // for.
  const DocumentTree tree = document_tree(snapshot, document);
  const HelpContext context{tree.root(), tree.model(), std::move(index),
                            workspace_definitions(snapshot),
                            &project_graph::package_imports(snapshot, tree.file())};
  return hover_for_call(context, offset);
}

std::optional<SignatureHelpResult>
document_signature_help(IncrementalDb &snapshot, const OpenText &document, std::uint32_t offset,
                        std::shared_ptr<const rindex::InstalledIndex> index) {
  const DocumentTree tree = document_tree(snapshot, document);
  // The context has the same parts as the one for hover, so both features judge a call by the same
  // tree, model, index and imports.
  const HelpContext context{tree.root(), tree.model(), std::move(index),
                            workspace_definitions(snapshot),
                            &project_graph::package_imports(snapshot, tree.file())};
  return signature_help_at_offset(context, offset);
}

std::vector<std::string> help_packages(IncrementalDb &snapshot, SourceFile file) {
  std::vector<std::string> packages(rindex::kDefaultAttachedPackages.begin(),
                                    rindex::kDefaultAttachedPackages.end());
  const incremental::NameSet &attached = project_graph::attached_names(snapshot, file);
  packages.insert(packages.end(), attached.begin(), attached.end());
  const project_graph::PackageImports &imports = project_graph::package_imports(snapshot, file);
  packages.insert(packages.end(), imports.packages.begin(), imports.packages.end());
  // These are single imported names mapped to the package they come from; the package is wanted
  // here, and many names may repeat it.
  for (const auto &[name, package] : imports.names) {
    packages.push_back(package);
  }
  // `std::unique` drops only equal neighbours, so the sort has to come first: {stats, dplyr,
  // stats} becomes {dplyr, stats, stats} and then {dplyr, stats}.
  std::sort(packages.begin(), packages.end());
  packages.erase(std::unique(packages.begin(), packages.end()), packages.end());
  return packages;
}

void prepare_package_help(const std::shared_ptr<const rindex::InstalledIndex> &index,
                          std::span<const std::string> packages, CompletionSourcesMemo *sources) {
  // Without a memo `candidates` stays null and the loop does no more than the symbol lookups.
  // `index` is dereferenced for each package, so it must not be null. The results of the calls are
  // dropped: they are made for what they leave behind.
  const std::shared_ptr<const CompletionSources> candidates =
      sources != nullptr ? sources->sources_for(index) : nullptr;
  for (const std::string &package : packages) {
    // A symbol lookup also builds the package's table by name.
    (void)rindex::lookup_package_symbol(*index, package, package);
    if (candidates) {
      (void)candidates->package(*index, package);
    }
  }
}

std::optional<CompletionAnswer> document_completion(IncrementalDb &snapshot,
                                                    const OpenText &document, std::uint32_t offset,
                                                    const rindex::InstalledIndex &index,
                                                    const CompletionSources &sources) {
  const DocumentTree tree = document_tree(snapshot, document);
  // The cursor's context comes from the newest text; the names bound
  // around it come from the model the last analysis left, which may be of
  // the text before: a keystroke's completion neither waits for the lint
  // of the new text nor builds its model itself.
  const std::shared_ptr<const semantic::SemanticModel> model =
      incremental::last_semantic_model(snapshot, tree.file());
  // `model` keeps its share until the call returns, so the model stays alive even if the database
  // moves on to a newer one. The tree may be newer than the model, so spans in the model need not
  // fit the tree.
  return complete(tree.root(), *model, offset, index, sources,
                  &project_graph::package_imports(snapshot, tree.file()));
}

bool document_roxygen_markdown(IncrementalDb *snapshot, const Path &path) {
  if (!path.is_absolute()) {
    return false;
  }
  if (snapshot != nullptr) {
    if (const std::optional<SourceFile> file = snapshot->source_file_for_path(path)) {
      return snapshot->source_roxygen_markdown(*file);
    }
  }
  return file_discovery::package_roxygen_markdown(path);
}

// Works from the text and the markdown flag and takes no tree from the snapshot, so a snapshot
// that holds another text is no obstacle here.
FormatEdits format_r_document_in(IncrementalDb *snapshot, const OpenText &document,
                                 const formatter::FormatOptions &options) {
  return format_r_document(document.text, options,
                           document_roxygen_markdown(snapshot, document.path));
}

FormatEdits format_r_range_in(IncrementalDb *snapshot, const OpenText &document,
                              std::uint64_t start, std::uint64_t end,
                              const formatter::FormatOptions &options) {
  const bool markdown = document_roxygen_markdown(snapshot, document.path);
  if (snapshot != nullptr) {
    // Cancellation is caught here and not passed on as in hover, because the request carries the
    // whole text and can still be answered without the database's tree.
    try {
      // The markdown flag is a parse option, so the stored tree serves only if it was made with
      // the same one. The two can differ for a relative path, where `markdown` is false whatever
      // flag the registered file has.
      if (const std::optional<SourceFile> file = same_text_file(*snapshot, document);
          file && snapshot->source_roxygen_markdown(*file) == markdown) {
        const incremental::ParsedDocument &parsed = incremental::parsed_document(*snapshot, *file);
        const cst::ParseResult tree{parsed.tree, parsed.diagnostics};
        return format_r_range(tree, document.text, start, end, options, markdown);
      }
    } catch (const incremental::Cancelled &) {
      // Answered from a fresh parse below.
    }
  }
  // Reached without a snapshot, when the snapshot's text or flag differs, or after a cancellation.
  // The request's own text is parsed, so its offsets fit and `DocumentChanged` is not needed.
  const cst::ParseResult parsed =
      parser::core::parse(document.text, parser::core::ParseOptions{markdown});
  return format_r_range(parsed, document.text, start, end, options, markdown);
}

} // namespace orvex::ide
