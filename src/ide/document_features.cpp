#include "src/ide/document_features.hpp"

#include <utility>

#include "orvex-parser/parser/core.hpp"
#include "src/file_discovery/package_roots.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::ide {

namespace {

// The registered file of the document's path when the database holds the
// very text the editor does: the same shared string, else the same bytes.
std::optional<SourceFile> same_text_file(IncrementalDb &snapshot, const OpenText &document) {
  if (!document.path.is_absolute()) {
    return std::nullopt;
  }
  const std::optional<SourceFile> file = snapshot.source_file_for_path(document.path);
  if (!file) {
    return std::nullopt;
  }
  const SharedText &stored = snapshot.source_text(*file);
  const std::string_view a = stored.view();
  const std::string_view b = document.text.view();
  if ((a.data() == b.data() && a.size() == b.size()) || a == b) {
    return file;
  }
  return std::nullopt;
}

std::function<bool(std::string_view)> workspace_definitions(IncrementalDb *snapshot) {
  if (snapshot == nullptr) {
    return {};
  }
  return [snapshot](std::string_view name) {
    const project_graph::DefIndex &defs = project_graph::project_defs(*snapshot);
    return defs.find(name) != defs.end();
  };
}

// Runs `feature` over the document's tree and model: the database's under
// the cancellation guard, else a fresh parse (roxygen markdown off).
template <typename Feature>
auto with_document_tree(IncrementalDb *snapshot, const OpenText &document, Feature &&feature)
    -> decltype(feature(std::declval<const cst::ParseResult &>(),
                        std::declval<const semantic::SemanticModel &>())) {
  if (snapshot != nullptr) {
    try {
      if (const std::optional<SourceFile> file = same_text_file(*snapshot, document)) {
        const incremental::ParsedDocument &parsed = incremental::parsed_document(*snapshot, *file);
        const semantic::SemanticModel &model = incremental::semantic_model(*snapshot, *file);
        const cst::ParseResult tree{parsed.tree, parsed.diagnostics};
        return feature(tree, model);
      }
    } catch (const incremental::Cancelled &) {
      // The owner is about to write: what was built from the snapshot goes,
      // and the fresh parse below answers the same.
    }
  }
  const cst::ParseResult parsed = parser::core::parse(document.text, parser::core::ParseOptions{});
  const semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  return feature(parsed, model);
}

} // namespace

std::optional<SourceFile> document_source_file(IncrementalDb &snapshot, const OpenText &document) {
  return same_text_file(snapshot, document);
}

std::shared_ptr<const rindex::InstalledIndex> installed_index(IncrementalDb *snapshot) {
  if (snapshot != nullptr) {
    if (std::optional<incremental::LibraryData> data = snapshot->library_data(); data && *data) {
      return std::move(*data);
    }
  }
  static const auto empty = std::make_shared<const rindex::InstalledIndex>();
  return empty;
}

std::optional<HoverHelp> document_hover(IncrementalDb *snapshot, const OpenText &document,
                                        std::uint32_t offset,
                                        std::shared_ptr<const rindex::InstalledIndex> index) {
  return with_document_tree(
      snapshot, document,
      [&](const cst::ParseResult &parsed, const semantic::SemanticModel &model) {
        const HelpContext context{parsed.root(), model, index, workspace_definitions(snapshot)};
        return hover_for_call(context, offset);
      });
}

std::optional<SignatureHelpResult>
document_signature_help(IncrementalDb *snapshot, const OpenText &document, std::uint32_t offset,
                        std::shared_ptr<const rindex::InstalledIndex> index) {
  return with_document_tree(
      snapshot, document,
      [&](const cst::ParseResult &parsed, const semantic::SemanticModel &model) {
        const HelpContext context{parsed.root(), model, index, workspace_definitions(snapshot)};
        return signature_help_at_offset(context, offset);
      });
}

std::optional<CompletionAnswer>
document_completion(IncrementalDb *snapshot, const OpenText &document, std::uint32_t offset,
                    const rindex::InstalledIndex &index, const CompletionSources &sources) {
  return with_document_tree(
      snapshot, document,
      [&](const cst::ParseResult &parsed, const semantic::SemanticModel &model) {
        return complete(parsed.root(), model, offset, index, sources);
      });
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
    try {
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
  const cst::ParseResult parsed =
      parser::core::parse(document.text, parser::core::ParseOptions{markdown});
  return format_r_range(parsed, document.text, start, end, options, markdown);
}

} // namespace orvex::ide
