/*
 * Checks text for parse errors and uses the first lint's keys to decide which deletions later
 * passes may apply.
 */
#include "src/linter/fix/fix_loop.hpp"

#include "orvex-parser/parser/core.hpp"

namespace orvex::linter::fix {

bool parses_cleanly(std::string_view text) { return parser::core::parse(text, {}).errors.empty(); }

namespace {

// The rule id and the words, joined by a byte that neither holds.
std::string key_of(const LintDiagnostic &finding) {
  // Offsets stay out of the key, since applied fixes shift them; findings with equal rule and
  // words share one key.
  std::string key(finding.rule);
  key += '\0';
  key += finding.message.body;
  return key;
}

} // namespace

FindingKeys finding_keys(const Diagnostics &findings) {
  FindingKeys keys;
  for (const LintDiagnostic &finding : findings) {
    keys.insert(key_of(finding));
  }
  return keys;
}

bool may_fix_in_later_pass(const LintDiagnostic &finding, const FindingKeys &first) {
  // An empty edit (start 5, end 5, no content) is no deletion, so it passes.
  const bool deletion =
      finding.fix && finding.fix->content.empty() && finding.fix->end > finding.fix->start;
  return !deletion || first.contains(key_of(finding));
}

} // namespace orvex::linter::fix
