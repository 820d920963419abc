#include "src/lsp/features/analysis.hpp"

#include <algorithm>
#include <utility>

#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builder.hpp"

namespace orvex::lsp::features {

TextAnalysis::TextAnalysis(SharedText text)
    : tree_(parser::core::parse(std::move(text), parser::core::ParseOptions{}).tree) {}

const semantic::SemanticModel &TextAnalysis::model() const {
  std::call_once(model_once_, [this] { model_.emplace(semantic::build_semantic_model(root())); });
  return *model_;
}

struct AnalysisCache::Entry {
  /// The text itself, held so that its storage, the key, is never reused
  /// while the entry lives.
  SharedText text;
  std::once_flag once;
  std::shared_ptr<const TextAnalysis> analysis;
};

SharedAnalysis AnalysisCache::get(const SharedText &text) {
  std::shared_ptr<Entry> entry;
  {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto &e) {
      return e->text.same_storage(text) && e->text.size() == text.size();
    });
    if (found != entries_.end()) {
      entry = *found;
      entries_.splice(entries_.begin(), entries_, found);
    } else {
      entry = std::make_shared<Entry>();
      entry->text = text;
      entries_.push_front(entry);
      while (entries_.size() > capacity_) {
        entries_.pop_back();
      }
    }
  }
  // Outside the lock: a parse of another text does not wait for this one.
  // A parse that throws leaves the flag unset, and the next caller tries.
  std::call_once(entry->once,
                 [&] { entry->analysis = std::make_shared<const TextAnalysis>(entry->text); });
  return entry->analysis;
}

void AnalysisCache::retain_only(std::span<const SharedText> live) {
  std::list<std::shared_ptr<Entry>> dropped;
  {
    const std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      const bool alive = std::any_of(live.begin(), live.end(), [&](const SharedText &text) {
        return text.same_storage((*it)->text) && text.size() == (*it)->text.size();
      });
      auto next = std::next(it);
      if (!alive) {
        dropped.splice(dropped.end(), entries_, it);
      }
      it = next;
    }
  }
  // The trees are released here, outside the lock.
}

std::size_t AnalysisCache::size() const {
  const std::lock_guard lock(mutex_);
  return entries_.size();
}

AnalysisCache &shared_analyses() {
  static AnalysisCache cache;
  return cache;
}

} // namespace orvex::lsp::features
