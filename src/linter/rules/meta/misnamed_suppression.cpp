/*
 * Reports directives that name an unknown rule id, and comments that failed to parse as
 * directives. The rule walks two lists the file's suppressions already hold: first the parsed
 * directives, then the malformed ones. For an unknown id it asks nearest_rule_id, which measures
 * the word against the registry's ids with bounded_distance; a single winner becomes a safe fix,
 * and otherwise the finding has none. Malformed comments take their wording from malformed_texts
 * and are reported without a fix.
 */
#include "src/linter/rules/meta/misnamed_suppression.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <string>
#include <vector>

#include "orvex-base/utf8.hpp"
#include "src/linter/registry.hpp"
#include "src/linter/rules/meta/meta_rule.hpp"

namespace orvex::linter::rules::meta {

namespace {

constexpr std::string_view kId = "misnamed-suppression";

constexpr std::string_view kDescription =
    R"(Flags an `# orvex` directive that names a rule orvex does not ship, or that does not parse as a directive at all (an unknown verb, a missing one, a rule named where the form takes none).

Either way the directive suppresses nothing, silently, which looks like success. When exactly one shipped rule id is an unambiguous near-match, the fix rewrites the id and leaves the reason alone; otherwise the finding is report-only.

`syntax-error` is not a lint rule: parse errors are reported before any rule runs and cannot be suppressed.
)";

// The edit distance of `a` and `b` when it is at most `limit`; none beyond.
std::optional<std::size_t> bounded_distance(const std::u32string &a, const std::u32string &b,
                                            std::size_t limit) {
  // Levenshtein distance in two rows: while row i is filled, `previous[j]` is the cost of turning
  // the first i - 1 characters of `a` into the first j of `b`. Row zero is j insertions, so an
  // empty `a` yields b.size().
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> current(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) {
    previous[j] = j;
  }
  for (std::size_t i = 1; i <= a.size(); ++i) {
    current[0] = i;
    std::size_t row_minimum = current[0];
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
      row_minimum = std::min(row_minimum, current[j]);
    }
    // Each cell adds a cost of 0 or 1 to a cell above or to its left, so the minimum of later rows
    // cannot drop below this one. Once it passes the limit, the final distance must too.
    if (row_minimum > limit) {
      return std::nullopt;
    }
    std::swap(previous, current);
  }
  // The last swap left the finished row in `previous`; `current` holds an older one.
  if (previous[b.size()] > limit) {
    return std::nullopt;
  }
  return previous[b.size()];
}

struct MalformedTexts {
  std::string body;
  std::string suggestion;
};

MalformedTexts malformed_texts(const suppression::MalformedDirective &malformed) {
  const std::string_view word = malformed.text;
  // The prefix comes from the directive's own scope, so a broken `# orvex-format` comment is
  // answered with an `# orvex-format` example.
  const std::string_view prefix = prefix_of(malformed.scope);
  switch (malformed.problem) {
  case suppression::DirectiveErrorKind::InvalidVerb:
    return {
        fmt::format("`{}` is not an orvex directive verb, so this directive does nothing", word),
        fmt::format("write one of `skip`, `off`, `on`, `skip-file`: `# {} skip: <reason>`",
                    prefix)};
  case suppression::DirectiveErrorKind::MissingVerb:
    return {fmt::format("`{}` names no verb, so this directive does nothing", word),
            fmt::format("say what to do: `# {} skip: <reason>`", prefix)};
  case suppression::DirectiveErrorKind::UnexpectedRule:
    return {fmt::format("`{}` is not something a `# {}` directive can take", word, prefix),
            "a format directive names no rule, and `# orvex` covers every rule; write the reason "
            "after a `:`"};
  case suppression::DirectiveErrorKind::LegacyVerb:
    return {fmt::format("`{}` mixes the deprecated `# orvex-ignore` with the verb spelling", word),
            fmt::format("write one or the other: `# orvex-lint {} <rule>: <reason>`", word)};
  }
  // Reached only by a problem value outside the four cases; both texts are then empty.
  return {};
}

constexpr auto kExamples = std::to_array<RuleExample>(
    {{"The rule ID is misspelled, so the directive suppresses nothing:",
      "# orvex-lint skip unusd-binding: leftover from a refactor\nx <- 1\n"},
     {"A comma-separated list is not supported — write one directive per rule:",
      "# orvex-lint skip browser, repeat: debugging\nx <- 1\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Meta,
    .default_enabled = true,
    .fixes = kSafeFixes,
    .holds_for = kNoOperand,
    .description = kDescription,
    .examples = kExamples,
};

class MisnamedSuppressionRule final : public Rule {
public:
  MisnamedSuppressionRule() : Rule(kMetadata) {}

  void check_file(const RuleContext &context, Diagnostics &out) const override {
    const suppression::Suppressions &suppressions = context.suppressions();
    for (const suppression::SuppressionDirective &directive : suppressions.directives) {
      if (!directive.rule.is_named() || is_known_rule_id(directive.rule.word)) {
        continue;
      }
      const std::string &word = directive.rule.word;
      std::string body =
          fmt::format("`{}` is not an orvex lint rule, so this directive suppresses nothing", word);
      // The comma test comes before the near-match: `browser,` is one edit from `browser`, so if
      // that is a shipped id the fix would merely drop the comma and hide that one directive takes
      // one rule.
      if (word.find(',') != std::string::npos) {
        out.push_back(make_diagnostic(
            kId, directive.rule_range, std::move(body),
            "a directive names one rule; write a separate `# orvex-lint skip` per rule"));
      } else if (const std::optional<std::string_view> near = nearest_rule_id(word)) {
        // The fix covers only the rule word, which keeps the verb and the reason as written.
        out.push_back(make_diagnostic(
            kId, directive.rule_range, std::move(body), fmt::format("did you mean `{}`?", *near),
            Fix::safe(directive.rule_range.start, directive.rule_range.end, std::string(*near),
                      fmt::format("Replace `{}` with `{}`", word, *near))));
      } else {
        out.push_back(make_diagnostic(kId, directive.rule_range, std::move(body)));
      }
    }
    for (const suppression::MalformedDirective &malformed : suppressions.malformed) {
      MalformedTexts texts = malformed_texts(malformed);
      out.push_back(make_diagnostic(kId, malformed.range, std::move(texts.body), texts.suggestion));
    }
  }
};

} // namespace

std::optional<std::string_view> nearest_rule_id(std::string_view word) {
  const std::u32string target = utf8::scalars_of(word);
  const std::size_t n = target.size();
  // Below 3 characters n / 3 would be 0, so the limit is set to 1. `unusd-binding` has 13
  // characters: 13 / 3 is 4, capped to 2, and `unused-binding` is 1 edit away, so it qualifies.
  const std::size_t limit = n < 3 ? 1 : std::min<std::size_t>(n / 3, 2);
  std::optional<std::string_view> best;
  // One past the limit, so the first id within the limit always beats it and a tie can only be
  // with a real candidate.
  std::size_t best_distance = limit + 1;
  bool tied = false;
  for (const std::string_view id : all_rule_ids()) {
    const std::u32string candidate = utf8::scalars_of(id);
    const std::size_t gap = candidate.size() > n ? candidate.size() - n : n - candidate.size();
    // A length gap needs at least that many insertions or deletions, so these ids can be dropped
    // without filling the table.
    if (gap > limit) {
      continue;
    }
    const std::optional<std::size_t> distance = bounded_distance(target, candidate, limit);
    if (!distance) {
      continue;
    }
    // A strictly closer id clears a tie between farther ones: distances 2, 2, 1 return the third
    // id, while 1, 1 return none.
    if (*distance < best_distance) {
      best = id;
      best_distance = *distance;
      tied = false;
    } else if (*distance == best_distance) {
      tied = true;
    }
  }
  if (tied) {
    return std::nullopt;
  }
  return best;
}

std::unique_ptr<Rule> make_misnamed_suppression_rule() {
  return std::make_unique<MisnamedSuppressionRule>();
}

} // namespace orvex::linter::rules::meta
