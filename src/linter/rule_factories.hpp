// The factories of every lint rule, declared from the rule list: each
// returns a fresh object of one rule. The registry calls them in list order;
// the rule tests call them to test one rule alone.
#pragma once

#include <memory>

#include "src/linter/rule.hpp"

namespace orvex::linter::rules {

#define ORVEX_RULE(group, name)                                                                    \
  namespace group {                                                                                \
  std::unique_ptr<Rule> make_##name##_rule();                                                      \
  }
#define ORVEX_DESCRIPTION_RULE(group, name)                                                        \
  namespace group {                                                                                \
  std::unique_ptr<DescriptionRule> make_##name##_rule();                                           \
  }
#include "src/linter/rules.def"

} // namespace orvex::linter::rules
