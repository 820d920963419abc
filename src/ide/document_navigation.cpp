#include "src/ide/document_navigation.hpp"

#include <algorithm>
#include <utility>

#include "orvex-parser/parser/core.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::ide {

namespace {

// A location in the document itself, or in another file of the snapshot.
DocumentLocation place(SourceFile own, SourceFile file, TextSpan span, bool definition) {
  return DocumentLocation{file == own ? std::nullopt : std::optional<SourceFile>(file), span,
                          definition};
}

struct FreshTree {
  cst::ParseResult parsed;
  semantic::SemanticModel model;
};

FreshTree fresh_tree(const OpenText &document) {
  cst::ParseResult parsed = parser::core::parse(document.text, parser::core::ParseOptions{});
  semantic::SemanticModel model = semantic::build_semantic_model(parsed.root());
  return FreshTree{std::move(parsed), std::move(model)};
}

std::uint32_t clamp(const OpenText &document, std::uint32_t offset) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(offset, document.text.view().size()));
}

// The occurrences of a binding of a freshly parsed text, the token under the
// cursor among them.
std::vector<DocumentLocation> fresh_occurrences(const semantic::SemanticModel &model,
                                                const Symbol &symbol) {
  const semantic::SymbolOccurrences found = semantic::symbol_occurrences(model, *symbol.binding);
  std::vector<DocumentLocation> out;
  for (const TextSpan span : found.definitions) {
    out.push_back({std::nullopt, span, true});
  }
  for (const TextSpan span : found.reads) {
    if (std::find(found.definitions.begin(), found.definitions.end(), span) ==
        found.definitions.end()) {
      out.push_back({std::nullopt, span, false});
    }
  }
  const bool has_cursor = std::any_of(
      out.begin(), out.end(), [&](const DocumentLocation &l) { return l.span == symbol.range; });
  if (!has_cursor) {
    out.push_back({std::nullopt, symbol.range, false});
  }
  std::sort(out.begin(), out.end(), [](const DocumentLocation &a, const DocumentLocation &b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });
  return out;
}

} // namespace

std::vector<DocumentLocation> document_definition(IncrementalDb *snapshot, const OpenText &document,
                                                  std::uint32_t offset) {
  offset = clamp(document, offset);
  if (snapshot != nullptr) {
    try {
      if (const std::optional<SourceFile> file = document_source_file(*snapshot, document)) {
        std::vector<DocumentLocation> out;
        for (const Location &location : definition_of(*snapshot, *file, offset)) {
          out.push_back(place(*file, location.file, location.span, true));
        }
        return out;
      }
    } catch (const incremental::Cancelled &) {
      // Answered from the fresh parse below.
    }
  }
  const FreshTree tree = fresh_tree(document);
  const std::optional<Symbol> symbol = symbol_in_model(tree.parsed.root(), tree.model, offset);
  if (!symbol || !symbol->binding) {
    return {};
  }
  return {DocumentLocation{std::nullopt, tree.model.bindings()[*symbol->binding].range, true}};
}

std::optional<std::vector<DocumentLocation>> document_references(IncrementalDb *snapshot,
                                                                 const OpenText &document,
                                                                 std::uint32_t offset,
                                                                 bool include_declaration) {
  offset = clamp(document, offset);
  std::vector<DocumentLocation> all;
  bool answered = false;
  if (snapshot != nullptr) {
    try {
      if (const std::optional<SourceFile> file = document_source_file(*snapshot, document)) {
        for (const Occurrence &occurrence : occurrences_of(*snapshot, *file, offset).list) {
          all.push_back(place(*file, occurrence.file, occurrence.span, occurrence.definition));
        }
        answered = true;
      }
    } catch (const incremental::Cancelled &) {
      all.clear();
    }
  }
  if (!answered) {
    const FreshTree tree = fresh_tree(document);
    const std::optional<Symbol> symbol = symbol_in_model(tree.parsed.root(), tree.model, offset);
    if (symbol && symbol->binding) {
      all = fresh_occurrences(tree.model, *symbol);
    }
  }
  // Within each file (the document's own first), the reads come before
  // the bindings, each in text order.
  for (auto begin = all.begin(); begin != all.end();) {
    const auto end = std::find_if(begin, all.end(),
                                  [&](const DocumentLocation &l) { return l.file != begin->file; });
    std::stable_partition(begin, end, [](const DocumentLocation &l) { return !l.definition; });
    begin = end;
  }
  std::vector<DocumentLocation> out;
  for (DocumentLocation &location : all) {
    if (include_declaration || !location.definition) {
      out.push_back(location);
    }
  }
  if (out.empty()) {
    return std::nullopt;
  }
  return out;
}

} // namespace orvex::ide
