#include "src/linter/fix/fix_loop.hpp"

#include "orvex-parser/parser/core.hpp"

namespace orvex::linter::fix {

bool parses_cleanly(std::string_view text) { return parser::core::parse(text, {}).errors.empty(); }

std::vector<const Fix *> carried_fixes(const Diagnostics &findings) {
  std::vector<const Fix *> fixes;
  for (const LintDiagnostic &finding : findings) {
    if (finding.fix) {
      fixes.push_back(&*finding.fix);
    }
  }
  return fixes;
}

} // namespace orvex::linter::fix
