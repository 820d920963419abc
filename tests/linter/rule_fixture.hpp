// The one runner of the lint rule tests: R code with the expected finding
// ranges marked by « and », linted through the whole engine (suppressions,
// selection, final order) with only the named rules enabled. R itself uses
// `[[`, so ranges are not marked with brackets.
//
//   expect_marked("equals-na", "if («x == NA») y\n");
//   expect_marked("equals-na", "«x == NA»\n", "is.na(x)\n");  // + Safe fixes
//
// A rule's table of cases goes through `check_rule_cases`: each row is a
// marked text and the text once every fix is applied; the table states the
// words and the applicability every finding carries. `run_rule` runs one
// rule object alone, without the engine, for tests of a rule's own parts
// (over the context a `TextContext` builds);
// `expect_documented` checks a rule's description and examples, and
// `check_words` the words of a rule's first finding on each of a few texts,
// `check_finding_texts` those of the one finding of each row's rule;
// `check_description_cases` runs a DESCRIPTION rule's table.
//
// Every Safe fix a fixture produces is also checked one at a time: the fixed
// text parses, keeps every comment, and, linted again, does not report the
// same finding (same rule, same start, same message).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-base/path.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/config/lint_config.hpp"
#include "src/ide/lint_paths.hpp"
#include "src/ide/single_file.hpp"
#include "src/linter/check/entries.hpp"
#include "src/linter/fix/apply_fixes.hpp"
#include "src/linter/fix/fix_loop.hpp"
#include "src/linter/fix/fix_post_pass.hpp"
#include "src/linter/rule.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rule_set.hpp"
#include "src/linter/run_rules.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/cfg.hpp"
#include "tests/support/temp_dir.hpp"

namespace orvex::linter::testing {

// Running one rule over a text as the engine would: parse, build the name
// model and the control-flow graphs, walk the tree in preorder handing each
// node and token whose kind the rule subscribes to to `check_node`, call
// `check_file`, then withhold the fixes the engine's post-pass withholds (a
// lost comment, a regrouping). No project, the built-in package tables, the
// default configuration.
inline cst::ParseResult parse_r(std::string_view text) {
  return parser::core::parse(text, parser::core::ParseOptions{});
}

/// A text parsed, with its name model and control-flow graphs, and the
/// `RuleContext` the engine would give a rule over it. The text need not
/// parse: the tests that hand a rule every element of a broken tree use it
/// too. Not copyable: the context points into it.
class TextContext {
public:
  explicit TextContext(std::string_view text, std::span<const std::string_view> enabled = {})
      : parsed_(parse_r(text)), model_(semantic::build_semantic_model(parsed_.root())),
        control_flow_(semantic::cfg::build_file_control_flow(parsed_.root())),
        enabled_(enabled.begin(), enabled.end()), context_(inputs()) {}
  TextContext(const TextContext &) = delete;
  TextContext &operator=(const TextContext &) = delete;

  [[nodiscard]] const cst::ParseResult &parsed() const { return parsed_; }
  [[nodiscard]] const RuleContext &context() const { return context_; }

private:
  [[nodiscard]] RuleContext::Inputs inputs() const {
    RuleContext::Inputs inputs;
    inputs.path = &path_;
    inputs.root = parsed_.root();
    inputs.semantic = &model_;
    inputs.control_flow = &control_flow_;
    inputs.provider = &provider_;
    inputs.undesirable_functions = &undesirable_functions_;
    inputs.enabled_rules = enabled_;
    inputs.compat = &compat_;
    return inputs;
  }

  cst::ParseResult parsed_;
  semantic::SemanticModel model_;
  semantic::cfg::FileControlFlow control_flow_;
  semantic::BuiltinPackageProvider provider_;
  config::UndesirableFunctionConfig undesirable_functions_;
  config::CompatConfig compat_;
  Path path_{"-"};
  std::vector<std::string_view> enabled_;
  RuleContext context_;
};

/// The findings of `rule` on `text`, which must parse without errors (the
/// engine runs no rule on a file with syntax errors).
inline Diagnostics run_rule(const Rule &rule, std::string_view text) {
  const std::array<std::string_view, 1> enabled{rule.id()};
  const TextContext run(text, enabled);
  const cst::ParseResult &parsed = run.parsed();
  EXPECT_TRUE(parsed.ok()) << "the text does not parse:\n" << text;
  const std::vector<cst::CstKind> kinds = rule.node_kinds();
  Diagnostics out;
  for (const cst::WalkEvent event : parsed.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      continue;
    }
    const cst::CstKind kind = cst::kind_from_raw(event.element.raw_kind());
    if (std::ranges::find(kinds, kind) != kinds.end()) {
      rule.check_node(event.element, run.context(), out);
    }
  }
  rule.check_file(run.context(), out);
  withhold_fixes_that_lose_comments_or_regroup(parsed.root(), out);
  return out;
}

/// `text` with the bytes the fix covers replaced by its content.
inline std::string apply_fix(std::string_view text, const Fix &fix) {
  std::string out(text.substr(0, fix.start));
  out += fix.content;
  out += text.substr(fix.end);
  return out;
}

/// The source text a finding's range covers.
inline std::string_view range_text(std::string_view text, const LintDiagnostic &finding) {
  return text.substr(finding.range.start, finding.range.length());
}

inline constexpr std::string_view kOpen = "\xC2\xAB";  // «
inline constexpr std::string_view kClose = "\xC2\xBB"; // »

struct Marked {
  std::string text;
  std::vector<cst::TextSpan> ranges;
};

/// The text without its markers, and the ranges they enclosed, in order of
/// their opening marker. Markers do not nest.
inline Marked unmark(std::string_view marked) {
  Marked out;
  std::optional<std::uint32_t> open;
  for (std::size_t i = 0; i < marked.size();) {
    if (marked.substr(i, kOpen.size()) == kOpen) {
      open = static_cast<std::uint32_t>(out.text.size());
      i += kOpen.size();
    } else if (marked.substr(i, kClose.size()) == kClose) {
      EXPECT_TRUE(open) << "» without «: " << marked;
      out.ranges.push_back({open.value_or(0), static_cast<std::uint32_t>(out.text.size())});
      open.reset();
      i += kClose.size();
    } else {
      out.text += marked[i++];
    }
  }
  EXPECT_FALSE(open) << "« without »: " << marked;
  return out;
}

struct FixtureOptions {
  /// The rules enabled besides the rule under test.
  std::vector<std::string> extra_rules;
  /// `[compat]` floors.
  std::optional<std::string> compat_r;
  std::optional<std::string> compat_roxygen2;
  /// The path the text is linted under.
  std::string path = "-";
};

/// The findings of `rules` on `text`, through the engine with no project.
inline Diagnostics lint_with(std::vector<std::string> rules, std::string_view text,
                             const FixtureOptions &options = {}) {
  config::LintConfig lint;
  lint.select = std::move(rules);
  lint.compat_r = options.compat_r;
  lint.compat_roxygen2 = options.compat_roxygen2;
  auto findings = ide::lint_source_in_memory(Path(options.path), text, lint);
  EXPECT_TRUE(findings) << (findings ? "" : check::display_lint_error(findings.error()));
  return findings ? std::move(*findings) : Diagnostics{};
}

/// A file of a package and its text, for `lint_package_file`.
struct PackageFile {
  std::string_view path;
  std::string_view text;
};

/// The findings of `rules` on the file `linted` of the package `pkg`, which
/// is made in `dir` with a version-0.1.0 DESCRIPTION and `files` (paths
/// under `pkg/`), and linted whole, as `orvex lint pkg` does.
inline Diagnostics lint_package_file(const orvex::testing::TempDir &dir,
                                     std::span<const PackageFile> files, std::string_view linted,
                                     std::vector<std::string> rules) {
  dir.make_package("pkg", "Package: pkg\nVersion: 0.1.0\n");
  for (const PackageFile &file : files) {
    dir.write("pkg/" + std::string(file.path), file.text);
  }
  config::LintConfig lint;
  lint.select = std::move(rules);
  const Path inputs[] = {Path(dir / "pkg")};
  auto report = ide::lint_paths(inputs, lint, {}, nullptr);
  EXPECT_TRUE(report);
  if (!report) {
    return {};
  }
  for (ide::FileLintResult &result : report->results) {
    if (result.path == Path(dir / ("pkg/" + std::string(linted)))) {
      return std::move(result.diagnostics);
    }
  }
  return {};
}

/// `text` with the fixes of `rules` applied, pass after pass, as `--fix`
/// does: the Safe ones, or with `unsafe` every one, as `--fix
/// --unsafe-fixes` does.
inline std::string with_fixes(const std::vector<std::string> &rules, std::string text,
                              const FixtureOptions &options, bool unsafe) {
  for (int pass = 0; pass < fix::kMaxFixPasses; ++pass) {
    const Diagnostics findings = lint_with(rules, text, options);
    std::vector<const Fix *> fixes;
    for (const LintDiagnostic &finding : findings) {
      if (finding.fix && (unsafe || finding.fix->applicability == Applicability::Safe)) {
        fixes.push_back(&*finding.fix);
      }
    }
    const fix::FixResult fixed = fix::apply_fixes(text, fixes, unsafe);
    if (fixed.applied == 0) {
      break;
    }
    text = fixed.text;
  }
  return text;
}

/// `text` with the Safe fixes of `rules` applied, pass after pass, as
/// `--fix` does.
inline std::string with_safe_fixes(const std::vector<std::string> &rules, std::string text,
                                   const FixtureOptions &options = {}) {
  return with_fixes(rules, std::move(text), options, false);
}

/// The findings of `rule` alone among `findings`.
inline Diagnostics of_rule(std::string_view rule, const Diagnostics &findings) {
  Diagnostics out;
  for (const LintDiagnostic &finding : findings) {
    if (finding.rule == rule) {
      out.push_back(finding);
    }
  }
  return out;
}

/// The comment texts of a text, in order, leaving out those that overlap
/// `edited` (when given).
inline std::vector<std::string> comments_of(std::string_view text,
                                            std::optional<cst::TextSpan> edited = std::nullopt) {
  std::vector<std::string> comments;
  const cst::ParseResult parsed = parser::core::parse(text, {});
  for (const cst::WalkEvent event : parsed.root().preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Token &&
        event.element.raw_kind() == static_cast<cst::RawKind>(cst::CstKind::COMMENT)) {
      const cst::TextSpan span = event.element.span();
      if (edited && span.start <= edited->end && edited->start <= span.end) {
        continue;
      }
      comments.emplace_back(event.element.text());
    }
  }
  return comments;
}

/// The rules whose fixes edit directive comments on purpose.
inline bool edits_directives(std::string_view rule) { return rule.ends_with("-suppression"); }

/// `text` with the one fix applied.
inline std::string with_fix(std::string_view text, const Fix &fix) {
  const Fix *fixes[] = {&fix};
  return fix::apply_fixes(text, fixes, true).text;
}

/// Checks every Safe fix of `rule`'s findings on `text` on its own: the
/// result parses, keeps every comment, and does not report that finding
/// again. `where` names the text in failure messages.
inline void expect_sound_safe_fixes(std::string_view rule, std::string_view text,
                                    const Diagnostics &findings, const FixtureOptions &options,
                                    std::string_view where) {
  for (const LintDiagnostic &finding : findings) {
    if (finding.rule != rule || !finding.fix || finding.fix->applicability != Applicability::Safe) {
      continue;
    }
    const Fix &fix = *finding.fix;
    const std::string fixed = with_fix(text, fix);
    const cst::ParseResult parsed = parser::core::parse(fixed, {});
    EXPECT_TRUE(parsed.ok()) << rule << ": the fixed text does not parse (" << where << "):\n"
                             << fixed;
    // A rule about directives rewrites or deletes its directive comment;
    // every other comment must survive any fix.
    std::optional<cst::TextSpan> before;
    std::optional<cst::TextSpan> after;
    if (edits_directives(rule)) {
      before =
          cst::TextSpan{static_cast<std::uint32_t>(fix.start), static_cast<std::uint32_t>(fix.end)};
      after = cst::TextSpan{static_cast<std::uint32_t>(fix.start),
                            static_cast<std::uint32_t>(fix.start + fix.content.size())};
    }
    EXPECT_EQ(comments_of(fixed, after), comments_of(text, before))
        << rule << ": the fix dropped a comment (" << where << "):\n"
        << fixed;
    std::vector<std::string> rules{std::string(rule)};
    rules.insert(rules.end(), options.extra_rules.begin(), options.extra_rules.end());
    for (const LintDiagnostic &again : lint_with(rules, fixed, options)) {
      EXPECT_FALSE(again.rule == rule && again.range.start == finding.range.start &&
                   again.message.body == finding.message.body)
          << rule << ": the fixed text reports the same finding (" << where << "):\n"
          << fixed;
    }
  }
}

/// Lints the unmarked text with `rule` (and the extra rules) and expects
/// exactly the marked ranges among `rule`'s findings; when `fixed` is given,
/// applying every Safe fix at once must give it. Returns `rule`'s findings.
inline Diagnostics expect_marked(std::string_view rule, std::string_view marked,
                                 std::optional<std::string_view> fixed = std::nullopt,
                                 const FixtureOptions &options = {}) {
  const Marked expected = unmark(marked);
  std::vector<std::string> rules{std::string(rule)};
  rules.insert(rules.end(), options.extra_rules.begin(), options.extra_rules.end());
  const Diagnostics all = lint_with(rules, expected.text, options);
  const Diagnostics findings = of_rule(rule, all);
  std::vector<cst::TextSpan> found;
  for (const LintDiagnostic &finding : findings) {
    found.push_back(finding.range);
  }
  std::vector<cst::TextSpan> wanted = expected.ranges;
  const auto by_position = [](cst::TextSpan a, cst::TextSpan b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  };
  std::ranges::sort(wanted, by_position);
  std::ranges::sort(found, by_position);
  std::string shown;
  for (const LintDiagnostic &finding : findings) {
    shown += "\n  [" + std::to_string(finding.range.start) + ", " +
             std::to_string(finding.range.end) + ") " + finding.message.body;
  }
  EXPECT_EQ(found, wanted) << rule << " on:\n" << expected.text << "found:" << shown;
  if (fixed) {
    std::vector<const Fix *> fixes;
    for (const LintDiagnostic &finding : findings) {
      if (finding.fix) {
        fixes.push_back(&*finding.fix);
      }
    }
    EXPECT_EQ(fix::apply_fixes(expected.text, fixes, false).text, *fixed) << rule << " fixing:\n"
                                                                          << expected.text;
  }
  expect_sound_safe_fixes(rule, expected.text, findings, options, expected.text);
  return findings;
}

/// One row of a rule's table: the code with the expected findings between «
/// and » (nothing marked: no finding), and the whole text after applying
/// every fix the findings carry, Safe and Unsafe alike (none: no finding
/// carries a fix).
struct RuleCase {
  std::string_view marked;
  std::optional<std::string_view> fixed = std::nullopt;
  /// The fixes' applicability, where it is not the table's.
  std::optional<Applicability> applicability = std::nullopt;
  /// The message body, where it is not the table's.
  std::string_view message = {};
  /// The path the text is linted under, where it is not the table's.
  std::string_view path = {};
};

/// What every finding of a table carries; a field left empty is not
/// checked.
struct RuleExpectations {
  std::string_view message = {};
  std::optional<std::string_view> suggestion = std::nullopt;
  std::optional<Applicability> applicability = std::nullopt;
  /// The fix descriptions the rule may use.
  std::vector<std::string_view> fix_descriptions = {};
  /// Every fix, alone and all together, keeps every comment of the code.
  bool keep_comments = true;
  /// A row with `fixed` has a fix on every finding, not just on one.
  bool every_finding_fixed = false;
  FixtureOptions options = {};
};

/// Each row through `expect_marked` (the ranges exactly, every Safe fix
/// sound on its own), then the words and fixes of every finding: each fix
/// alone leaves text that parses; with `fixed`, at least one fix, and all of
/// them applied give `fixed`, which parses; without, no finding carries a
/// fix. A row whose code does not parse fails: it would pass vacuously.
inline void check_rule_cases(std::string_view rule, std::span<const RuleCase> cases,
                             const RuleExpectations &expected = {}) {
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(c.marked);
    const std::string text = unmark(c.marked).text;
    ASSERT_TRUE(parser::core::parse(text, {}).ok()) << text;
    FixtureOptions options = expected.options;
    if (!c.path.empty()) {
      options.path = std::string(c.path);
    }
    const Diagnostics findings = expect_marked(rule, c.marked, std::nullopt, options);
    const std::string_view message = c.message.empty() ? expected.message : c.message;
    const std::optional<Applicability> applicability =
        c.applicability ? c.applicability : expected.applicability;
    std::vector<const Fix *> fixes;
    for (const LintDiagnostic &finding : findings) {
      EXPECT_EQ(finding.message.name, rule);
      if (!message.empty()) {
        EXPECT_EQ(finding.message.body, message);
      }
      if (expected.suggestion) {
        EXPECT_EQ(finding.message.suggestion, std::optional<std::string>(*expected.suggestion));
      }
      if (expected.every_finding_fixed) {
        EXPECT_EQ(finding.fix.has_value(), c.fixed.has_value()) << finding.message.body;
      }
      if (!finding.fix) {
        continue;
      }
      fixes.push_back(&*finding.fix);
      if (applicability) {
        EXPECT_EQ(finding.fix->applicability, *applicability);
      }
      if (!expected.fix_descriptions.empty()) {
        EXPECT_NE(std::ranges::find(expected.fix_descriptions, finding.fix->description),
                  expected.fix_descriptions.end())
            << finding.fix->description;
      }
      const std::string alone = with_fix(text, *finding.fix);
      EXPECT_TRUE(parser::core::parse(alone, {}).ok()) << alone;
      if (expected.keep_comments) {
        EXPECT_EQ(comments_of(alone), comments_of(text)) << alone;
      }
    }
    const std::string fixed = fix::apply_fixes(text, fixes, true).text;
    if (!c.fixed) {
      EXPECT_TRUE(fixes.empty()) << "a finding carries a fix: " << fixed;
      continue;
    }
    EXPECT_FALSE(fixes.empty()) << "no finding carries a fix";
    EXPECT_EQ(fixed, *c.fixed);
    EXPECT_TRUE(parser::core::parse(fixed, {}).ok()) << fixed;
    if (expected.keep_comments) {
      EXPECT_EQ(comments_of(fixed), comments_of(text)) << fixed;
    }
  }
}

/// The words of the first finding of a rule on `text`: its message body and
/// suggestion, and the description of its fix.
struct FindingWords {
  std::string_view text;
  std::string_view body;
  std::string_view suggestion;
  /// None: the finding has no fix.
  std::optional<std::string_view> fix_description;
};

/// Each row's text linted with `rule` alone: its first finding carries the
/// row's words, and a fix exactly when the row names one.
inline void check_words(std::string_view rule, std::span<const FindingWords> cases) {
  for (const FindingWords &c : cases) {
    SCOPED_TRACE(c.text);
    const Diagnostics findings = of_rule(rule, lint_with({std::string(rule)}, c.text));
    ASSERT_FALSE(findings.empty());
    const LintDiagnostic &finding = findings.front();
    EXPECT_EQ(finding.rule, rule);
    EXPECT_EQ(finding.message.name, rule);
    EXPECT_EQ(finding.message.body, c.body);
    EXPECT_EQ(finding.message.suggestion, std::optional<std::string>(c.suggestion));
    ASSERT_EQ(finding.fix.has_value(), c.fix_description.has_value());
    if (finding.fix) {
      EXPECT_EQ(finding.fix->description, *c.fix_description);
    }
  }
}

/// The one finding a rule reports on `code`, linted with that rule alone:
/// a warning with these words and a fix of this description and
/// applicability.
struct FindingTexts {
  std::string_view rule;
  std::string_view code;
  std::string_view body;
  std::string_view suggestion;
  std::string_view fix_description;
  Applicability applicability;
};

/// Each row's code linted with its rule alone gives exactly the row's one
/// finding.
inline void check_finding_texts(std::span<const FindingTexts> cases) {
  for (const FindingTexts &c : cases) {
    SCOPED_TRACE(std::string(c.rule) + ": " + std::string(c.code));
    const Diagnostics findings = of_rule(c.rule, lint_with({std::string(c.rule)}, c.code));
    ASSERT_EQ(findings.size(), 1U);
    const LintDiagnostic &finding = findings.front();
    EXPECT_EQ(finding.message.name, c.rule);
    EXPECT_EQ(finding.message.body, c.body);
    EXPECT_EQ(finding.message.suggestion, std::optional<std::string>(c.suggestion));
    EXPECT_EQ(finding.severity, Severity::Warning);
    ASSERT_TRUE(finding.fix);
    EXPECT_EQ(finding.fix->description, c.fix_description);
    EXPECT_EQ(finding.fix->applicability, c.applicability);
  }
}

/// What a rule's documentation must say and show.
struct DocumentedRule {
  /// The rule's id, when checked.
  std::string_view id = {};
  /// The description starts with it.
  std::string_view first_sentence;
  Severity severity = Severity::Warning;
  bool enabled = true;
  /// The number of examples; none: at least one.
  std::optional<std::size_t> n_examples = std::nullopt;
  /// The number of findings of each example; none: at least one.
  std::optional<std::size_t> n_findings = std::nullopt;
};

/// Checks a rule's description, defaults and examples: each example has a
/// caption ending in `:` and code ending in a newline, and the rule flags
/// it, alone and through the engine.
inline void expect_documented(const Rule &rule, const DocumentedRule &expected) {
  SCOPED_TRACE(rule.id());
  if (!expected.id.empty()) {
    EXPECT_EQ(rule.id(), expected.id);
  }
  EXPECT_TRUE(rule.description().starts_with(expected.first_sentence)) << rule.description();
  EXPECT_EQ(rule.severity(), expected.severity);
  EXPECT_EQ(rule.default_enabled(), expected.enabled);
  const std::vector<RuleExample> examples = rule.examples();
  if (expected.n_examples) {
    ASSERT_EQ(examples.size(), *expected.n_examples);
  }
  ASSERT_FALSE(examples.empty());
  for (const RuleExample &example : examples) {
    SCOPED_TRACE(example.code);
    EXPECT_TRUE(example.caption.ends_with(":"));
    EXPECT_TRUE(example.code.ends_with("\n"));
    const std::size_t n_engine =
        of_rule(rule.id(), lint_with({std::string(rule.id())}, example.code)).size();
    if (expected.n_findings) {
      EXPECT_EQ(n_engine, *expected.n_findings);
    } else {
      EXPECT_NE(n_engine, 0U);
      EXPECT_FALSE(run_rule(rule, example.code).empty());
    }
  }
}

/// The same for a DESCRIPTION text and a DESCRIPTION rule: `rule`'s
/// findings must cover exactly the marked ranges.
inline Diagnostics expect_marked_description(std::string_view rule, std::string_view marked) {
  const Marked expected = unmark(marked);
  config::LintConfig lint;
  lint.select = std::vector<std::string>{std::string(rule)};
  const RuleSet rules = RuleSet::from_config(lint);
  const FileLint result = lint_description_file(Path("DESCRIPTION"), expected.text, rules, nullptr);
  EXPECT_NE(result.status, LintStatus::Blocked) << "the DESCRIPTION does not parse:\n"
                                                << expected.text;
  const Diagnostics findings = of_rule(rule, result.diagnostics);
  std::vector<cst::TextSpan> found;
  std::string shown;
  for (const LintDiagnostic &finding : findings) {
    found.push_back(finding.range);
    shown += "\n  [" + std::to_string(finding.range.start) + ", " +
             std::to_string(finding.range.end) + ") " + finding.message.body;
  }
  EXPECT_EQ(found, expected.ranges) << rule << " on:\n" << expected.text << "found:" << shown;
  return findings;
}

/// One DESCRIPTION text with the expected findings marked, and their message
/// bodies in file order.
struct DescriptionCase {
  std::string_view marked;
  std::vector<std::string_view> bodies;
};

/// Each row through `expect_marked_description`: exactly the marked ranges,
/// with the row's bodies, and each finding with a suggestion.
inline void check_description_cases(std::string_view rule, std::span<const DescriptionCase> cases) {
  for (const DescriptionCase &c : cases) {
    const Diagnostics findings = expect_marked_description(rule, c.marked);
    std::vector<std::string_view> bodies;
    for (const LintDiagnostic &finding : findings) {
      bodies.emplace_back(finding.message.body);
      EXPECT_TRUE(finding.message.suggestion) << finding.message.body;
    }
    EXPECT_EQ(bodies, c.bodies) << c.marked;
  }
}

} // namespace orvex::linter::testing

namespace orvex::cst {
inline void PrintTo(const TextSpan &span, std::ostream *out) {
  *out << "[" << span.start << ", " << span.end << ")";
}
} // namespace orvex::cst
