// Fuzzes the lint engine with every rule enabled: any text, linted as an R
// file and as a DESCRIPTION, must lint without failing, and every finding
// and fix must address the text it came from. Applying the safe fixes must
// not fail either.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/ide/single_file.hpp"
#include "src/linter/fix/apply_fixes.hpp"
#include "src/linter/registry.hpp"
#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"
#include "tests/linter/lint_fuzz_support.hpp"

namespace {

using namespace orvex;

// Every rule, but those that match with RE2: the system's RE2 is built
// against libstdc++ and cannot be called from this libc++ build (its
// objects hold the other library's strings). Their regular expressions are
// fixed texts; the unit tests run them over every installed DESCRIPTION.
const config::LintConfig &every_rule() {
  static const config::LintConfig lint = [] {
    config::LintConfig config;
    config.select.emplace(linter::all_rule_ids().begin(), linter::all_rule_ids().end());
#if defined(_LIBCPP_VERSION)
    config.ignore = {"description-text-format"};
#endif
    return config;
  }();
  return lint;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  auto findings = ide::lint_source_in_memory(Path("fuzz.R"), text, every_rule());
  if (!findings) {
    std::abort();
  }
  linter::testing::check_findings(*findings, text, "lint_fuzz", "R");
  std::vector<const linter::Fix *> fixes;
  for (const linter::LintDiagnostic &finding : *findings) {
    if (finding.fix) {
      fixes.push_back(&*finding.fix);
    }
  }
  (void)linter::fix::apply_fixes(text, fixes, true);

  static const linter::RuleSet rules = linter::RuleSet::from_config(every_rule());
  const linter::FileLint description =
      linter::lint_description_file(Path("DESCRIPTION"), text, rules, nullptr);
  linter::testing::check_findings(description.diagnostics, text, "lint_fuzz", "DESCRIPTION");
  return 0;
}
