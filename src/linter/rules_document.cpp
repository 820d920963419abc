/*
 * Builds the Markdown rules document as one string, appended to from front to back. A fixed
 * introduction comes first, then the rules in the order given, with a category heading wherever
 * the category differs from that of the rule before. Each rule contributes a summary line, its
 * description and its fenced examples. Every piece ends in a newline and the next one begins with
 * its own, which is how the blank lines between blocks arise, so a change to either end shows in
 * the layout.
 */
#include "src/linter/rules_document.hpp"

#include <algorithm>
#include <optional>

#include "src/linter/registry.hpp"

namespace orvex::linter {

namespace {

constexpr std::string_view kHeader =
    R"(# Lint rules

`orvex lint` runs every rule marked *on* below. `--select RULE_ID` runs only
the rules it names, in place of `select` under `[lint]` in `orvex.toml`, so it
also turns on a rule that is off by default; `--ignore RULE_ID` turns rules
off, in place of `ignore` under `[lint]`, and wins over `--select`. Both are
repeatable or take a comma-separated list of the rule ids below, e.g.
`orvex lint --select browser,unused-function R/`. A comment
`# orvex-lint skip RULE_ID: reason` silences one rule in the next expression.

A *safe* fix is applied by `orvex lint --fix`; an *unsafe* one, which can
change what the code does, only with `--fix --unsafe-fixes`.

Whatever a rule says below, quoted code and formulas get no fix at all:
such code is a value (a call object, a formula), and any rewrite changes it.
Nor does a rewrite that would call a generic inside one of its own methods
(`anyNA(x)` in `anyNA.cls`), which would dispatch back to the method, nor
one of the call on the right of a pipe (`x |> sprintf("a")`), which the
pipe gives its left side as first argument. No
fix is safe where the code may mean something else than it reads: in the
arguments of `evalq`, `alist`, `rm`, `local(..., envir = )`, `stopifnot`
and testthat's `expect_*` (whose messages quote the code); in the
arguments whose text a function keeps: all those of `lm`, `glm` and the
others that keep their call, the data arguments of those that name a
column, a label or a message by them (`data.frame(x, T)`, `cbind`,
`table`, `t.test`, `hist`, `as.Date`, ...), and those of a file's function
that hands its `...` to one of them; in the methods
of a reference class or an R6 class (`setRefClass`, `Gen$methods`,
`R6Class`), which read the object's fields by their bare names; in the
arguments of a function of the file that captures them (`substitute`,
`match.call`, `enquo`, ...); and where a function, operator or `T`/`F`
that the fix removes or introduces may not be R's own: bound by the file,
its package or a file it sources, exported by an attached package (or one
whose exports are unknown), assigned as a field (`e$T <- 0` binds `T` where
`e` is an environment), in data-masked code (with data.table attached, the
brackets of any `x[...]`), or in a file that binds names
dynamically (`load`, `attach`, `sys.source`, `list2env`, `as.environment`,
`eval`, `evalq`, an `assign()` of a computed name, a `do.call()` of an
assignment, `environment(f) <- e`). There the fix stays, as an unsafe one.

This file is written from the rules' own metadata: run `make bless` after
changing a rule instead of editing it.
)";

// "Correctness", "Suspicious", ...: the category name as a title.
std::string category_title(RuleCategory category) {
  // Only an ASCII lower-case first letter is changed, whatever the locale: `s` (115) becomes 115 -
  // 97 + 65 = 83, `S`. The emptiness test must come first, as `front()` on an empty string is
  // undefined.
  std::string title(category_name(category));
  if (!title.empty() && title.front() >= 'a' && title.front() <= 'z') {
    title.front() = static_cast<char>(title.front() - 'a' + 'A');
  }
  return title;
}

// Reduces the list to one of four phrases; order and duplicates make no difference, and an empty
// list gives "none".
std::string_view fixes_word(std::span<const Applicability> fixes) {
  const bool safe = std::ranges::find(fixes, Applicability::Safe) != fixes.end();
  const bool unsafe = std::ranges::find(fixes, Applicability::Unsafe) != fixes.end();
  if (safe && unsafe) {
    return "safe or unsafe, by case";
  }
  if (safe) {
    return "safe";
  }
  return unsafe ? "unsafe" : "none";
}

// A fence longer than any run of backticks in `code`, so the code stays
// one block whatever it holds.
std::string fence_for(std::string_view code) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (const char c : code) {
    // Any other character resets the run, so only adjacent backticks add up: "a``b`" has runs of 2
    // and 1, and `longest` ends at 2.
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  // Markdown closes a block at a fence at least as long as the opening one, hence one more than
  // the longest run. A run of 2 gives the minimum of 3, a run of 3 gives 4.
  return std::string(std::max<std::size_t>(3, longest + 1), '`');
}

// Ends the text with a newline unless it already has one, so that what follows starts on its own
// line. Empty text adds nothing, not even a newline.
void append_block(std::string &out, std::string_view text) {
  out += text;
  if (!text.empty() && text.back() != '\n') {
    out += '\n';
  }
}

void append_rule(std::string &out, const AnyRule &entry) {
  const RuleMetadata &rule = entry.metadata();
  // The leading newline leaves a blank line after the previous section or heading, both of which
  // end in a newline.
  out += "\n### `";
  out += rule.id;
  out += "`\n\nCategory: ";
  out += category_name(rule.category);
  out += " · Default: ";
  out += rule.default_enabled ? "on" : "off";
  out += " · Fix: ";
  out += fixes_word(rule.fixes);
  out += "\n\n";
  append_block(out, rule.description);
  // The examples of a DESCRIPTION rule are DESCRIPTION files, not R.
  const std::string_view language = entry.is_description_rule() ? "" : "r";
  for (const RuleExample &example : rule.examples) {
    out += '\n';
    append_block(out, example.caption);
    // Computed per example, because the length depends on that example's code; the same string
    // must open and close the block.
    const std::string fence = fence_for(example.code);
    out += '\n';
    out += fence;
    out += language;
    out += '\n';
    // Without the newline this guarantees, code ending in `x` would run into the closing fence and
    // leave the block open.
    append_block(out, example.code);
    out += fence;
    out += '\n';
  }
}

} // namespace

std::string render_rules_markdown(std::span<const AnyRule> rules) {
  std::string out(kHeader);
  std::optional<RuleCategory> category;
  for (const AnyRule &rule : rules) {
    // An empty optional differs from every category, so the first rule always gets a heading. Only
    // neighbours are compared: categories A, A, B, A give three headings, so the caller has to
    // group the rules to get one heading per category.
    if (category != rule.metadata().category) {
      category = rule.metadata().category;
      out += "\n## ";
      out += category_title(*category);
      out += '\n';
    }
    append_rule(out, rule);
  }
  return out;
}

std::string render_rules_markdown() { return render_rules_markdown(all_rules()); }

} // namespace orvex::linter
