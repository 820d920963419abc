#include "src/lsp/features/analysis.hpp"

#include <algorithm>
#include <utility>

#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/reparse.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::lsp::features {

TextAnalysis::TextAnalysis(SharedText text)
    : parse_(parser::core::parse(std::move(text), parser::core::ParseOptions{})) {}

TextAnalysis::TextAnalysis(SharedText text, const TextAnalysis &before) {
  const std::string_view old_text = before.text().view();
  const parser::reparse::TextChange change = parser::reparse::single_change(old_text, text.view());
  auto reparsed = parser::reparse::reparse_change(before.root(), old_text, before.parse_.errors,
                                                  change, parser::core::ParseOptions{});
  // The spliced tree holds a text equal to ours; the full parse holds ours.
  parse_ = reparsed ? std::move(*reparsed)
                    : parser::core::parse(std::move(text), parser::core::ParseOptions{});
}

const semantic::SemanticModel &TextAnalysis::model() const {
  std::call_once(model_once_, [this] { model_.emplace(semantic::build_semantic_model(root())); });
  return *model_;
}

struct AnalysisCache::Entry {
  /// The text itself, held so that its storage, the key, is never reused
  /// while the entry lives.
  SharedText text;
  /// The document the text was asked for under; empty when none was named.
  std::string document;
  std::once_flag once;
  std::shared_ptr<const TextAnalysis> analysis;
};

std::shared_ptr<AnalysisCache::Entry> AnalysisCache::entry_for(const SharedText &text,
                                                               std::string_view document,
                                                               std::shared_ptr<Entry> &before) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) {
    return e->text.same_storage(text) && e->text.size() == text.size();
  });
  if (found != entries_.end()) {
    entries_.splice(entries_.begin(), entries_, found);
    return entries_.front();
  }
  if (!document.empty()) {
    // The most recent text of the same document is the one to start from.
    const auto previous = std::find_if(entries_.begin(), entries_.end(),
                                       [&](const auto &e) { return e->document == document; });
    if (previous != entries_.end()) {
      before = *previous;
    }
  }
  auto entry = std::make_shared<Entry>();
  entry->text = text;
  entry->document = std::string(document);
  entries_.push_front(entry);
  while (entries_.size() > capacity_) {
    entries_.pop_back();
  }
  return entry;
}

SharedAnalysis AnalysisCache::get(const SharedText &text, std::string_view document) {
  std::shared_ptr<Entry> before;
  const std::shared_ptr<Entry> entry = entry_for(text, document, before);
  // Outside the lock: a parse of another text does not wait for this one.
  // A parse that throws leaves the flag unset, and the next caller tries.
  std::call_once(entry->once, [&] {
    std::shared_ptr<const TextAnalysis> earlier;
    if (before) {
      // Made already, or being made: wait for it rather than parse twice.
      try {
        std::call_once(before->once, [&] {
          before->analysis = std::make_shared<const TextAnalysis>(before->text);
        });
        earlier = before->analysis;
      } catch (...) {
        earlier = nullptr;
      }
    }
    entry->analysis = earlier ? std::make_shared<const TextAnalysis>(entry->text, *earlier)
                              : std::make_shared<const TextAnalysis>(entry->text);
  });
  return entry->analysis;
}

void AnalysisCache::retain_only(std::span<const LiveText> live) {
  std::list<std::shared_ptr<Entry>> dropped;
  {
    const std::lock_guard lock(mutex_);
    const auto holds = [](const Entry &entry, const SharedText &text) {
      return entry.text.same_storage(text) && entry.text.size() == text.size();
    };
    // The live documents whose current text has no analysis yet: each may
    // keep one earlier text to start from.
    std::vector<std::string_view> waiting;
    for (const LiveText &text : live) {
      if (std::none_of(entries_.begin(), entries_.end(),
                       [&](const auto &entry) { return holds(*entry, text.text); })) {
        waiting.push_back(text.document);
      }
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
      const Entry &entry = **it;
      const auto next = std::next(it);
      const bool alive = std::any_of(live.begin(), live.end(),
                                     [&](const LiveText &text) { return holds(entry, text.text); });
      const auto base = entry.document.empty()
                            ? waiting.end()
                            : std::find(waiting.begin(), waiting.end(), entry.document);
      if (base != waiting.end() && !alive) {
        waiting.erase(base); // the most recent earlier text comes first
      } else if (!alive) {
        dropped.splice(dropped.end(), entries_, it);
      }
      it = next;
    }
  }
  // The trees are released here, outside the lock.
}

AnalysisCache &shared_analyses() {
  static AnalysisCache cache;
  return cache;
}

} // namespace orvex::lsp::features
