// What the fuzz targets that lint check of every finding: it addresses the
// text it came from, and so does its fix.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "src/linter/diagnostic.hpp"

namespace orvex::linter::testing {

/// Aborts, naming `target`, `what` and the rule, when a finding's range or
/// its fix's range is reversed or runs past `text`, or when the finding's
/// rule and message disagree.
inline void check_findings(const linter::Diagnostics &findings, std::string_view text,
                           const char *target, const char *what) {
  for (const linter::LintDiagnostic &finding : findings) {
    if (finding.range.start > finding.range.end || finding.range.end > text.size() ||
        finding.rule != finding.message.name) {
      std::fprintf(stderr, "%s: %s finding of %.*s out of shape\n", target, what,
                   static_cast<int>(finding.rule.size()), finding.rule.data());
      std::abort();
    }
    if (finding.fix && (finding.fix->start > finding.fix->end || finding.fix->end > text.size())) {
      std::fprintf(stderr, "%s: %s fix of %.*s outside the text\n", target, what,
                   static_cast<int>(finding.rule.size()), finding.rule.data());
      std::abort();
    }
  }
}

} // namespace orvex::linter::testing
