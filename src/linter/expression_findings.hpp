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
//
// The rules of reach `TopLevelExpressionAndNames` are kept the same way in
// a second map, whose findings are reused only while the file's names,
// binding names and attached packages and the package provider are those
// they were made with, and, for each expression, while its reads are bound
// as they were.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orvex-parser/cst/kind.hpp"
#include "src/linter/diagnostic.hpp"
#include "src/linter/fix/expression_code_facts.hpp"

namespace orvex::linter {

/// A read of a top-level expression, its range counted from the
/// expression's start, and whether a binding of its scope chain has its
/// name.
struct BoundRead {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool bound = false;

  friend bool operator==(const BoundRead &, const BoundRead &) = default;
};

/// The findings made in one top-level expression, positions counted from
/// its start, with the reads they were made under (none in the map of the
/// rules of reach `TopLevelExpression`).
struct ExpressionFindings {
  cst::RawKind kind = 0;
  std::vector<BoundRead> reads;
  Diagnostics findings;
};

/// A top-level expression's text as a key of the maps below, with its
/// hash: an expression's text is hashed once when it is looked up, and the
/// maps move, reinsert and rehash their entries by the hash they keep.
struct ExpressionText {
  std::string text;
  std::size_t hash = 0;
};

/// A text to look up, hashed once for every map it is looked up in.
struct ExpressionTextView {
  explicit ExpressionTextView(std::string_view viewed)
      : text(viewed), hash(std::hash<std::string_view>{}(viewed)) {}
  std::string_view text;
  std::size_t hash;

  /// The key of a new entry for the text.
  [[nodiscard]] ExpressionText key() const { return ExpressionText{std::string(text), hash}; }
};

struct ExpressionTextHash {
  using is_transparent = void;
  std::size_t operator()(const ExpressionText &key) const noexcept { return key.hash; }
  std::size_t operator()(const ExpressionTextView &key) const noexcept { return key.hash; }
};

struct ExpressionTextEqual {
  using is_transparent = void;
  template <typename A, typename B> bool operator()(const A &a, const B &b) const noexcept {
    return a.hash == b.hash && std::string_view(a.text) == std::string_view(b.text);
  }
};

template <typename Value>
using ExpressionTextMap =
    std::unordered_map<ExpressionText, Value, ExpressionTextHash, ExpressionTextEqual>;

/// Expression texts to their findings.
using ExpressionFindingsMap = ExpressionTextMap<ExpressionFindings>;

/// Expression texts to what the fix checks read from their code.
using ExpressionCodeFactsMap = ExpressionTextMap<ExpressionCodeFacts>;

/// Expression texts to the checks of comments and grouping of their fixes.
using ExpressionFixChecksMap = ExpressionTextMap<ExpressionFixChecks>;

/// What the findings of a memo were made under: the enabled rules of reach
/// `TopLevelExpression` (or `TopLevelExpressionAndNames`) that visit nodes,
/// in rule-set order, and the roxygen markdown mode the tree was parsed in.
struct ExpressionFindingsKey {
  std::vector<std::string_view> rule_ids;
  bool roxygen_markdown = false;
  /// For the rules of reach `TopLevelExpressionAndNames`: the provider's
  /// `contents()`, held weakly so that a memo keeps no replaced index
  /// alive; the file's names in the order they were met, the ids of those
  /// some binding has, and the packages it attaches, in order.
  std::vector<std::weak_ptr<const void>> provider;
  std::vector<std::string> names;
  std::vector<std::uint32_t> bound_names;
  std::vector<std::string> attached;

  /// The contents are compared by owner: a replaced index that has gone
  /// never equals the one that came after it at the same address.
  friend bool operator==(const ExpressionFindingsKey &a, const ExpressionFindingsKey &b) {
    const auto same_owner = [](const std::weak_ptr<const void> &x,
                               const std::weak_ptr<const void> &y) {
      return !x.owner_before(y) && !y.owner_before(x);
    };
    return a.rule_ids == b.rule_ids && a.roxygen_markdown == b.roxygen_markdown &&
           std::ranges::equal(a.provider, b.provider, same_owner) && a.names == b.names &&
           a.bound_names == b.bound_names && a.attached == b.attached;
  }
};

/// One file's memo: the findings of both levels, and what the fix checks
/// keep per expression. A lint takes each map and puts back the one of the
/// text it linted; a lint that fails in between leaves the memo empty, and the
/// next one walks every expression. Safe to share between threads: two
/// lints at once each get whole maps, one of them empty.
class ExpressionFindingsMemo {
public:
  /// Which rules a map holds the findings of: those of reach
  /// `TopLevelExpression` or of `TopLevelExpressionAndNames`.
  enum class Level : std::uint8_t { Expression, Names };

  /// The map of `level` of the last lint when it was made under `key`, else
  /// an empty one; that map of the memo is empty after.
  ExpressionFindingsMap take(Level level, const ExpressionFindingsKey &key);
  void put(Level level, ExpressionFindingsKey key, ExpressionFindingsMap expressions);

  /// The fix checks' facts of the expressions of the last lint when its
  /// tree was parsed in the roxygen markdown mode `roxygen_markdown`, else
  /// an empty map; the memo holds none after.
  ExpressionCodeFactsMap take_code_facts(bool roxygen_markdown);
  void put_code_facts(bool roxygen_markdown, ExpressionCodeFactsMap expressions);
  /// The same for the checks of comments and grouping of the fixes.
  ExpressionFixChecksMap take_fix_checks(bool roxygen_markdown);
  void put_fix_checks(bool roxygen_markdown, ExpressionFixChecksMap expressions);

private:
  struct Slot {
    ExpressionFindingsKey key;
    ExpressionFindingsMap expressions;
  };
  std::mutex mutex_;
  Slot slots_[2];
  // A map of the fix checks with the roxygen mode of the tree it was made
  // from.
  template <typename Map> struct ModeSlot {
    bool roxygen_markdown = false;
    Map expressions;
  };
  ModeSlot<ExpressionCodeFactsMap> code_facts_;
  ModeSlot<ExpressionFixChecksMap> fix_checks_;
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
