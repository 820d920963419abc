// The lint-and-fix loop over one text: lint, apply the fixes the findings
// carry, and go again with the fixed text, until a pass has nothing to do.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "src/linter/diagnostic.hpp"
#include "src/linter/fix/apply_fixes.hpp"

namespace orvex::linter::fix {

/// At most this many lint-and-fix passes per text.
inline constexpr int kMaxFixPasses = 10;

struct FixLoopOutcome {
  std::string text;
  std::uint64_t applied = 0;
  /// A pass was dropped because its fixed text did not parse: the text is
  /// that of the pass before.
  bool withheld = false;
};

/// Whether `text` parses without a single error.
bool parses_cleanly(std::string_view text);

/// The rule and words of each finding: how a later pass recognises the
/// findings that the first lint of a text reported.
using FindingKeys = std::set<std::string, std::less<>>;
FindingKeys finding_keys(const Diagnostics &findings);

/// Whether a pass after the first may apply `finding`'s fix. A deletion
/// applies only when the first lint reported the finding: a binding that an
/// earlier pass made unused (the only caller of a helper was deleted) is
/// reported, not deleted, so deletions never cascade through a package.
bool may_fix_in_later_pass(const LintDiagnostic &finding, const FindingKeys &first);

/// Runs up to `kMaxFixPasses` passes: `lint_pass(text)` gives the text's
/// findings (none on a lint error, which ends the loop); their fixes are
/// applied (the unsafe ones with `allow_unsafe`). The loop ends when no
/// finding carries a fix, when a pass applies none, when the text has a
/// syntax error, or when a pass's result does not parse, which is then
/// dropped: a fix never hands on broken code.
template <typename LintPass>
FixLoopOutcome fix_until_stable(std::string text, bool allow_unsafe, LintPass &&lint_pass) {
  FixLoopOutcome outcome{std::move(text), 0, false};
  FindingKeys first;
  for (int pass = 0; pass < kMaxFixPasses; ++pass) {
    std::optional<Diagnostics> findings = lint_pass(std::as_const(outcome.text));
    // A text that does not parse is never rewritten, whatever its syntax
    // errors offer.
    if (!findings || std::ranges::any_of(*findings, [](const LintDiagnostic &finding) {
          return finding.rule == "syntax-error";
        })) {
      break;
    }
    if (pass == 0) {
      first = finding_keys(*findings);
    }
    std::vector<const Fix *> fixes;
    for (const LintDiagnostic &finding : *findings) {
      if (finding.fix && (pass == 0 || may_fix_in_later_pass(finding, first))) {
        fixes.push_back(&*finding.fix);
      }
    }
    if (fixes.empty()) {
      break;
    }
    FixResult fixed = apply_fixes(outcome.text, fixes, allow_unsafe);
    if (fixed.applied == 0) {
      break;
    }
    if (!parses_cleanly(fixed.text)) {
      outcome.withheld = true;
      break;
    }
    outcome.applied += fixed.applied;
    outcome.text = std::move(fixed.text);
  }
  return outcome;
}

} // namespace orvex::linter::fix
