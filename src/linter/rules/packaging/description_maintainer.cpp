/*
 * Judges the `Maintainer` value in steps and reports at most one finding for it.
 * `matches_maintainer_pattern` first tests the general shape, built from `quoted` and `dotted`.
 * Only a value that passes goes on to the checks for a second person, a missing name and an
 * unquoted comma, and those checks count on the angle brackets the pattern has established.
 */
#include "src/linter/rules/packaging/description_maintainer.hpp"
#include "src/linter/rule.hpp"

#include <array>
#include <fmt/format.h>
#include <string>

#include "orvex-base/ascii.hpp"
#include "orvex-base/white_space.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"

namespace orvex::linter::rules::packaging {

namespace {

constexpr std::string_view kAddress = "jane.doe@example.org";

bool is_local_character(char c) {
  return ascii::is_alnum(static_cast<unsigned char>(c)) ||
         std::string_view("!#$%*/?|^{}`~&'+=_-").find(c) != std::string_view::npos;
}

bool is_domain_character(char c) {
  return ascii::is_alnum(static_cast<unsigned char>(c)) || c == '-';
}

// Non-empty runs of `allowed` characters joined by single periods.
template <typename Allowed> bool dotted(std::string_view text, Allowed &&allowed) {
  // `run` counts the characters since the last period, so a period with nothing before it fails at
  // once and a trailing one fails at the end: `jane.doe` passes, while `.jane`, `jane..doe` and
  // `jane.` do not.
  if (text.empty()) {
    return false;
  }
  std::size_t run = 0;
  for (const char c : text) {
    if (c == '.') {
      if (run == 0) {
        return false;
      }
      run = 0;
    } else if (allowed(c)) {
      ++run;
    } else {
      return false;
    }
  }
  return run > 0;
}

// The minimum is tested first, so `front` and `back` are not called on empty text, and a lone `"`
// cannot serve as both opening and closing quote. A minimum of 3 demands something between the
// quotes; 2 accepts an empty pair.
bool quoted(std::string_view text, std::size_t minimum) {
  return text.size() >= minimum && text.front() == '"' && text.back() == '"';
}

constexpr auto kExamples = std::to_array<RuleExample>(
    {{"A maintainer with no address, which is what R's `.valid_maintainer_field_regexp` "
      "mostly catches:",
      "Package: mypkg\nVersion: 0.1.0\nMaintainer: Jane Doe\n"},
     {"Two maintainers, where R's `Maintainer` holds exactly one:",
      "Package: mypkg\nVersion: 0.1.0\nMaintainer: Jane Doe <jane.doe@example.org>, John "
      "Roe <john.roe@example.org>\n"},
     {"A comma in an unquoted display name, which reads as a list of people:",
      "Package: mypkg\nVersion: 0.1.0\nMaintainer: Doe, Jane "
      "<jane.doe@example.org>\n"}});

constexpr RuleMetadata kMetadata{
    .id = "description-malformed-maintainer",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description = R"(Flag a `Maintainer` value R or CRAN will object to.

R's `.valid_maintainer_field_regexp` wants exactly one `Name <address>`, or the literal `ORPHANED`; a missing address is the common case. Three of CRAN's pretest checks are added: text after the address (which is what two maintainers look like), an address with no name, and a comma in an unquoted display name, repaired by quoting the name, as in `"Doe, Jane" <jane.doe@example.org>`.

R's pattern is ported as written and not tightened to RFC 5322: a quoted local part, a domain with no top-level domain and a label beginning with `-` all pass. A value wrapped across continuation lines is accepted as R accepts it. An absent or empty `Maintainer` is not this rule's finding. There is no autofix.
)",
    .examples = kExamples,
};

class MalformedMaintainerRule final : public DescriptionRule {
public:
  MalformedMaintainerRule() : DescriptionRule(kMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    const std::optional<FoundField> found = find_description_field(context.root, "Maintainer");
    // Covers both an absent field and one whose value lines are all empty.
    if (!found) {
      return;
    }
    const std::string &value = found->value.text;
    if (value == "ORPHANED") {
      return;
    }
    const cst::TextSpan range = found->value.range;
    const std::string shown = escape_newlines(value);
    if (!matches_maintainer_pattern(value)) {
      const std::size_t open = value.find('<');
      // The brackets only choose the message: `Jane Doe` is told that the address is missing,
      // while `Jane <jane>` has brackets and is told the expected form.
      const bool bracketed =
          open != std::string::npos && value.find('>', open) != std::string::npos;
      if (bracketed) {
        out.push_back(make_diagnostic(
            id(), range,
            fmt::format("`{}` is not a valid `Maintainer` field: R requires one `Name <address>`, "
                        "or `ORPHANED`",
                        shown),
            fmt::format("Write the field as `Name <{}>`.", kAddress)));
      } else {
        out.push_back(make_diagnostic(
            id(), range, fmt::format("`{}` has no email address", shown),
            fmt::format("Add the maintainer's address: `Name <{}>`, or `ORPHANED` if the package "
                        "has no maintainer.",
                        kAddress)));
      }
      return;
    }
    std::string flat = value;
    // One character replaces one character, so positions in `flat` and `value` agree.
    std::ranges::replace(flat, '\n', ' ');
    const std::size_t open = flat.find('<');
    // Both searches succeed, because a value that passed the pattern ends in `>` and has a `<`
    // before it.
    const std::size_t close = flat.find('>', open);
    if (!trim(std::string_view(flat).substr(close + 1)).empty()) {
      out.push_back(
          make_diagnostic(id(), range, fmt::format("`{}` names more than one person", shown),
                          "Name one maintainer here and credit everyone else in "
                          "`Authors@R`: R's `Maintainer` is the single person to write to."));
      return;
    }
    const std::string_view name = trim(std::string_view(value).substr(0, value.find('<')));
    if (name.empty()) {
      out.push_back(make_diagnostic(
          id(), range, fmt::format("`{}` gives an address but no name", shown),
          fmt::format("Put the maintainer's name in front of the address: `Name <{}>`.",
                      kAddress)));
      return;
    }
    // The quotes must enclose the whole name: `"Doe, Jane"` is accepted, but `"Doe", Jane` is
    // reported.
    if (name.find(',') != std::string_view::npos && !quoted(name, 2)) {
      out.push_back(make_diagnostic(
          id(), range,
          fmt::format("the maintainer name `{}` contains a comma but is not quoted",
                      escape_newlines(name)),
          fmt::format("Quote the name (`\"Doe, Jane\" <{}>`), so the comma does not read as a "
                      "second maintainer.",
                      kAddress)));
    }
  }
};

} // namespace

bool matches_maintainer_pattern(std::string_view value) {
  if (value.empty() || value.back() != '>') {
    return false;
  }
  const std::string_view before = value.substr(0, value.size() - 1);
  // Searching from the end takes the bracket nearest the closing `>`, so earlier brackets become
  // part of the name and are not checked here.
  const std::size_t open = before.rfind('<');
  if (open == std::string_view::npos) {
    return false;
  }
  const std::string_view address = before.substr(open + 1);
  // The last `@` separates the parts, which lets a quoted local part contain one:
  // `"a@b"@example.org` splits into `"a@b"` and `example.org`.
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) {
    return false;
  }
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  // Between quotes any character is accepted, including spaces, while an unquoted local part must
  // satisfy `dotted`.
  const bool local_ok = quoted(local, 3) || dotted(local, is_local_character);
  return local_ok && dotted(domain, is_domain_character);
}

std::unique_ptr<DescriptionRule> make_description_malformed_maintainer_rule() {
  return std::make_unique<MalformedMaintainerRule>();
}

} // namespace orvex::linter::rules::packaging
