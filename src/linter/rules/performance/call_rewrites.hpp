// The call-rewrite rules: six exact call shapes for which base R has a
// direct function, each reported and rewritten to that function.
//
//   which-grepl    which(grepl(p, x))                -> grep(p, x)
//   rep-len        rep(x, length.out = n)            -> rep_len(x, n)
//   list2df        do.call(cbind.data.frame, x)      -> list2DF(x)
//   length-levels  length(levels(x))                 -> nlevels(x)
//   matrix-apply   apply(x, 1, sum)                  -> rowSums(x)
//   system-file    system.file(file.path(a, b), package = p)
//                                                    -> system.file(a, b, package = p)
//
// Every rule reports through `push_rewrite_finding`, which words the finding
// after the rule's label (the engine withholds a fix that would drop a
// comment). Each replacement is a call standing where a call stood, and every
// text it carries over stands as an argument again, so no rewrite ever needs
// parentheses.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "src/linter/rule.hpp"
#include "src/linter/rules/matchers/matchers.hpp"

namespace orvex::linter::rules::performance {

/// Appends one finding of `rule_id` over `call`: the body names `label`
/// and the shape it replaces, `replaced`; the suggestion and fix
/// description name `label`, and the fix replaces the whole call with
/// `replacement`, Safe when `safe` holds, else Unsafe.
void push_rewrite_finding(std::string_view rule_id, cst::CstNode call, std::string replacement,
                          std::string_view label, std::string_view replaced, bool safe,
                          Diagnostics &out);
/// The arguments of `call` that have a value, in source order: the empty
/// argument after the last comma of `f(a, )` and a name with nothing after
/// its `=` are left out.
std::vector<matchers::CallArgument> valued_arguments(cst::CstNode call);

/// True when `value` is an `IDENT` token spelling exactly `name` that means
/// the default packages' function of that name (not a local binding).
bool is_default_ident_argument(cst::CstElement value, std::string_view name,
                               const RuleContext &context);

} // namespace orvex::linter::rules::performance
