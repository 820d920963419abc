// The findings of the rules whose reach is one top-level expression
// (`RuleReach::TopLevelExpression`), kept per expression of a file between
// two lints of it.
//
// Such a rule's findings in an expression are a function of the
// expression's text alone, so after an edit only the expressions whose
// text changed are walked for them again; the others get the findings of
// the last lint, moved to where the expression now starts. The rules that
// read more are run over the whole file as before, and the passes after
// the element pass (fix checks, suppression, order) see every finding, so
// the result equals that of a lint without the memo.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvex-parser/cst/kind.hpp"
#include "src/linter/diagnostic.hpp"

namespace orvex::linter {

/// The findings made in one top-level expression, positions counted from
/// its start.
struct ExpressionFindings {
  cst::RawKind kind = 0;
  Diagnostics findings;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

/// Expression texts to their findings.
using ExpressionFindingsMap =
    std::unordered_map<std::string, ExpressionFindings, TextHash, std::equal_to<>>;

/// What the findings of a memo were made under: the enabled rules of reach
/// `TopLevelExpression` that visit nodes, in rule-set order, and the
/// roxygen markdown mode the tree was parsed in.
struct ExpressionFindingsKey {
  std::vector<std::string_view> rule_ids;
  bool roxygen_markdown = false;

  friend bool operator==(const ExpressionFindingsKey &, const ExpressionFindingsKey &) = default;
};

/// One file's memo. A lint takes the map and puts back the one of the text
/// it linted; a lint that fails in between leaves the memo empty, and the
/// next one walks every expression. Safe to share between threads: two
/// lints at once each get whole maps, one of them empty.
class ExpressionFindingsMemo {
public:
  /// The map of the last lint when it was made under `key`, else an empty
  /// one; the memo is empty after.
  ExpressionFindingsMap take(const ExpressionFindingsKey &key);
  void put(ExpressionFindingsKey key, ExpressionFindingsMap expressions);

private:
  std::mutex mutex_;
  ExpressionFindingsKey key_;
  ExpressionFindingsMap expressions_;
};

/// What a lint hands the element pass for reuse: the memo of the file (none
/// for a lint from scratch) and the roxygen markdown mode its tree was
/// parsed in.
struct ExpressionReuse {
  ExpressionFindingsMemo *memo = nullptr;
  bool roxygen_markdown = false;
};

/// `finding` with its range and fix moved by `delta` bytes (negative moves
/// towards the start).
LintDiagnostic shifted(LintDiagnostic finding, std::int64_t delta);

} // namespace orvex::linter
