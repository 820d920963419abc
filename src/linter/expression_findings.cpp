/*
 * Passes per-expression results from one lint to the next and moves reused findings to their new
 * place. A take empties its slot whether or not the conditions match, and a put replaces what the
 * slot holds. One mutex guards all the slots, and it is not held while a lint works on a map it
 * took.
 */
#include "src/linter/expression_findings.hpp"

#include <mutex>
#include <utility>

namespace orvex::linter {

ExpressionFindingsMap ExpressionFindingsMemo::take(Level level, const ExpressionFindingsKey &key) {
  const std::lock_guard lock(mutex_);
  Slot &slot = slots_[static_cast<std::size_t>(level)];
  ExpressionFindingsMap out = std::move(slot.expressions);
  // A moved-from map has unspecified content, so it is emptied explicitly.
  slot.expressions.clear();
  if (slot.key != key) {
    out.clear();
  }
  return out;
}

void ExpressionFindingsMemo::put(Level level, ExpressionFindingsKey key,
                                 ExpressionFindingsMap expressions) {
  const std::lock_guard lock(mutex_);
  Slot &slot = slots_[static_cast<std::size_t>(level)];
  slot.key = std::move(key);
  slot.expressions = std::move(expressions);
}

namespace {

// These maps are checked against the roxygen mode alone. After a put with true, a take with false
// returns an empty map, and so does a later take with true.
template <typename Slot> auto take_from(std::mutex &mutex, Slot &slot, bool roxygen_markdown) {
  const std::lock_guard lock(mutex);
  auto out = std::move(slot.expressions);
  slot.expressions.clear();
  if (slot.roxygen_markdown != roxygen_markdown) {
    out.clear();
  }
  return out;
}

template <typename Slot, typename Map>
void put_into(std::mutex &mutex, Slot &slot, bool roxygen_markdown, Map expressions) {
  const std::lock_guard lock(mutex);
  slot.roxygen_markdown = roxygen_markdown;
  slot.expressions = std::move(expressions);
}

} // namespace

ExpressionCodeFactsMap ExpressionFindingsMemo::take_code_facts(bool roxygen_markdown) {
  return take_from(mutex_, code_facts_, roxygen_markdown);
}

void ExpressionFindingsMemo::put_code_facts(bool roxygen_markdown,
                                            ExpressionCodeFactsMap expressions) {
  put_into(mutex_, code_facts_, roxygen_markdown, std::move(expressions));
}

ExpressionFixChecksMap ExpressionFindingsMemo::take_fix_checks(bool roxygen_markdown) {
  return take_from(mutex_, fix_checks_, roxygen_markdown);
}

void ExpressionFindingsMemo::put_fix_checks(bool roxygen_markdown,
                                            ExpressionFixChecksMap expressions) {
  put_into(mutex_, fix_checks_, roxygen_markdown, std::move(expressions));
}

// Positions go through signed 64-bit arithmetic so that a negative delta works: 12 with -5 gives
// 7. The result must not be negative and must fit the field, since the cast back would wrap.
LintDiagnostic shifted(LintDiagnostic finding, std::int64_t delta) {
  const auto move32 = [delta](std::uint32_t at) {
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(at) + delta);
  };
  const auto move64 = [delta](std::uint64_t at) {
    return static_cast<std::uint64_t>(static_cast<std::int64_t>(at) + delta);
  };
  finding.range.start = move32(finding.range.start);
  finding.range.end = move32(finding.range.end);
  // Fix offsets count from the same start as the range, so they take the same delta.
  if (finding.fix) {
    finding.fix->start = move64(finding.fix->start);
    finding.fix->end = move64(finding.fix->end);
  }
  return finding;
}

} // namespace orvex::linter
