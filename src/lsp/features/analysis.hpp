// The parse of one document text and its name model, shared by every
// request answered from that text alone. An editor sends several such
// requests after each edit (folds, tokens, highlights, links, colours); they
// all find the text's analysis here, keyed by the identity of the shared
// text, and the first one to ask makes it while the others wait for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/lsp/protocol/json_text.hpp"
#include "src/semantic/model.hpp"

namespace orvex::lsp::features {

/// The tree of one text (roxygen markdown off, parse errors dropped: the
/// tree holds every byte whatever they are) and, built on first use, its
/// semantic model. Immutable once made; any thread may read it.
class TextAnalysis {
public:
  /// The answers that depend on the text alone (and the position encoding),
  /// written once and shared by every request for the text.
  enum class Answer : std::uint8_t {
    Folds,
    TokensUtf8,
    TokensUtf16,
    ColorsUtf8,
    ColorsUtf16,
  };
  static constexpr std::size_t kAnswers = 5;

  explicit TextAnalysis(SharedText text);
  /// The parse of `text` made from `before`, the analysis of an earlier text
  /// of the same document, by reparsing only the region that changed; a full
  /// parse when the change allows no region.
  TextAnalysis(SharedText text, const TextAnalysis &before);
  TextAnalysis(const TextAnalysis &) = delete;
  TextAnalysis &operator=(const TextAnalysis &) = delete;

  [[nodiscard]] cst::CstNode root() const { return parse_.tree->root(); }
  [[nodiscard]] const SharedText &text() const { return parse_.tree->source(); }
  /// True when the parse reported no error.
  [[nodiscard]] bool parsed_cleanly() const { return parse_.errors.empty(); }
  /// The model of the tree, built by the first caller; others wait for it.
  [[nodiscard]] const semantic::SemanticModel &model() const;

  /// The answer `which`, written by `write` on first use.
  template <typename Write> const protocol::WrittenJson &answer(Answer which, Write write) const {
    AnswerSlot &slot = answers_[static_cast<std::size_t>(which)];
    std::call_once(slot.once, [&] { slot.text.emplace(write()); });
    return *slot.text;
  }

private:
  struct AnswerSlot {
    std::once_flag once;
    std::optional<protocol::WrittenJson> text;
  };

  cst::ParseResult parse_;
  mutable std::once_flag model_once_;
  mutable std::optional<semantic::SemanticModel> model_;
  mutable std::array<AnswerSlot, kAnswers> answers_;
};

using SharedAnalysis = std::shared_ptr<const TextAnalysis>;

/// The analyses of the texts that are current, at most `capacity` of them,
/// the most recently used kept. Thread-safe.
class AnalysisCache {
public:
  explicit AnalysisCache(std::size_t capacity = 8) : capacity_(capacity == 0 ? 1 : capacity) {}

  /// The analysis of `text`, made now when nobody has made it yet. Callers
  /// asking for the same text at once share one parse. `document` names
  /// the text's document: a new text of a document is parsed from the last
  /// one asked for, reparsing only what changed.
  SharedAnalysis get(const SharedText &text, std::string_view document = {});

  /// A text an open document holds now.
  struct LiveText {
    std::string_view document;
    SharedText text;
  };

  /// Drops every analysis but those of the `live` texts and, for a live
  /// document whose text has none yet, the latest of its earlier texts,
  /// which its next parse starts from. An edited or closed document's old
  /// trees go.
  void retain_only(std::span<const LiveText> live);

private:
  struct Entry;

  /// The entry of `text`, made and put first when there is none.
  std::shared_ptr<Entry> entry_for(const SharedText &text, std::string_view document,
                                   std::shared_ptr<Entry> &before);

  std::size_t capacity_;
  mutable std::mutex mutex_;
  /// Most recently used first.
  std::list<std::shared_ptr<Entry>> entries_;
};

/// The server's one cache.
AnalysisCache &shared_analyses();

} // namespace orvex::lsp::features
