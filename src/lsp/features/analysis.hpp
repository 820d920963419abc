// The parse of one document text and its name model, shared by every
// request answered from that text alone. An editor sends several such
// requests after each edit (folds, tokens, highlights, links, colours); they
// all find the text's analysis here, keyed by the identity of the shared
// text, and the first one to ask makes it while the others wait for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/semantic/model.hpp"

namespace orvex::lsp::features {

/// The tree of one text (roxygen markdown off, parse errors dropped: the
/// tree holds every byte whatever they are) and, built on first use, its
/// semantic model. Immutable once made; any thread may read it.
class TextAnalysis {
public:
  explicit TextAnalysis(SharedText text);
  TextAnalysis(const TextAnalysis &) = delete;
  TextAnalysis &operator=(const TextAnalysis &) = delete;

  [[nodiscard]] const cst::SyntaxTree &tree() const { return *tree_; }
  [[nodiscard]] cst::CstNode root() const { return tree_->root(); }
  [[nodiscard]] const SharedText &text() const { return tree_->source(); }
  /// The model of the tree, built by the first caller; others wait for it.
  [[nodiscard]] const semantic::SemanticModel &model() const;

private:
  std::shared_ptr<const cst::SyntaxTree> tree_;
  mutable std::once_flag model_once_;
  mutable std::optional<semantic::SemanticModel> model_;
};

using SharedAnalysis = std::shared_ptr<const TextAnalysis>;

/// The analyses of the texts that are current, at most `capacity` of them,
/// the most recently used kept. Thread-safe.
class AnalysisCache {
public:
  explicit AnalysisCache(std::size_t capacity = 8) : capacity_(capacity == 0 ? 1 : capacity) {}

  /// The analysis of `text`, made now when nobody has made it yet. Callers
  /// asking for the same text at once share one parse.
  SharedAnalysis get(const SharedText &text);

  /// Drops every analysis whose text is none of `live`: the texts of the
  /// open documents, so an edited or closed document's old tree goes.
  void retain_only(std::span<const SharedText> live);

  /// The number of analyses held (made or being made).
  [[nodiscard]] std::size_t size() const;

private:
  struct Entry;

  std::size_t capacity_;
  mutable std::mutex mutex_;
  /// Most recently used first.
  std::list<std::shared_ptr<Entry>> entries_;
};

/// The server's one cache.
AnalysisCache &shared_analyses();

} // namespace orvex::lsp::features
