/*
 * Answers two questions about a file's place in its project, from the visibility and rule context
 * passed in.
 */
#include "src/linter/rules/correctness/binding_support.hpp"

#include <optional>

#include "src/semantic/builtin_symbols.hpp"

namespace orvex::linter::rules::correctness {

bool name_defined_anywhere(const project_graph::Visibility &visibility, std::string_view name) {
  const std::string_view plain = semantic::strip_backticks(name);
  // Without package exports, `second_names` alone decides.
  return visibility.second_names.contains(plain) ||
         (visibility.package_exports && visibility.package_exports->contains(plain));
}

bool in_package_r_directory(const RuleContext &context) {
  if (context.project().description_facts == nullptr) {
    return false;
  }
  const std::optional<Path> directory = context.path().parent();
  // Only the immediate parent counts: `R/a.R` passes, `R/sub/a.R` does not.
  return directory && directory->file_name() == "R";
}

} // namespace orvex::linter::rules::correctness
