// A package's files are one namespace for S3 dispatch too: a method that
// one file defines, or that the NAMESPACE registers, is what a generic's
// call in another file may reach, so no rule takes that generic's value as
// built by construction there.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/linter/rule_fixture.hpp"

namespace orvex::linter::testing {
namespace {

// `length(x) == 0` is one logical value unless a `length` method returns
// more; only then does `|` refuse what `||` would take.
constexpr std::string_view kUser = "f <- function(x) if (length(x) == 0 | FALSE) 1 else 2\n";

// Legend: what the package's other file and NAMESPACE hold, and the
// applicability of the one fix in `R/b.R`.
struct DispatchCase {
  std::string_view what;
  std::string_view sibling;
  std::string_view name_space;
  Applicability applicability;
};

TEST(MethodDispatch, AGenericsMethodInASiblingFileMakesItsValueNoConstruction) {
  const DispatchCase cases[] = {
      {"no method", "helper <- function(x) x\n", "export(f)\n", Applicability::Safe},
      {"a method the sibling defines", "length.pair <- function(x) c(1L, 2L)\n", "export(f)\n",
       Applicability::Unsafe},
      {"a method the NAMESPACE registers under its own name",
       "pair_length <- function(x) c(1L, 2L)\n", "export(f)\nS3method(length, pair, pair_length)\n",
       Applicability::Unsafe},
      {"a method of another generic", "dim.pair <- function(x) 1:2\n", "export(f)\n",
       Applicability::Safe},
  };
  for (const DispatchCase &c : cases) {
    SCOPED_TRACE(c.what);
    const orvex::testing::TempDir dir;
    const PackageFile files[] = {
        {"NAMESPACE", c.name_space}, {"R/a.R", c.sibling}, {"R/b.R", kUser}};
    const Diagnostics findings = lint_package_file(dir, files, "R/b.R", {"vector-logic"});
    std::size_t fixes = 0;
    for (const LintDiagnostic &finding : findings) {
      ASSERT_TRUE(finding.fix);
      EXPECT_EQ(finding.fix->applicability, c.applicability);
      ++fixes;
    }
    EXPECT_EQ(fixes, 1U);
  }
}

} // namespace
} // namespace orvex::linter::testing
