// The DESCRIPTION rules that check one field's value against what R and
// CRAN accept: `description-malformed-name` and
// `description-malformed-version`.
#include "src/linter/rule.hpp"

#include <array>
#include <charconv>
#include <fmt/format.h>
#include <limits>
#include <string>
#include <vector>

#include "orvex-base/ascii.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/unicode_classes.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"

namespace orvex::linter::rules::packaging {

namespace {

// Compared exactly, so `Stats` does not clash with `stats`. The array's size is written out and
// has to grow with the list.
constexpr std::array<std::string_view, 14> kBasePackages{
    "base",     "compiler", "datasets", "graphics", "grDevices", "grid",  "methods",
    "parallel", "splines",  "stats",    "stats4",   "tcltk",     "tools", "utils"};

// The two rules use this differently: the name rule drops only its clash with base packages, while
// the version rule skips the file entirely.
bool is_base_priority(cst::CstNode root) { return field_value(root, "Priority") == "base"; }

// R's package-name shape, with letters and digits taken as Unicode.
bool is_valid_name(std::string_view name) {
  // The single letter would otherwise fail the two-character minimum below.
  if (name == "R") {
    return true;
  }
  // Decoding first makes the length, first and last tests count characters instead of bytes: `é`
  // takes two bytes but is one character, too short for a name.
  std::vector<char32_t> characters;
  for (std::size_t i = 0; i < name.size();) {
    const std::optional<utf8::Decoded> decoded = utf8::decode(name.substr(i));
    if (!decoded) {
      return false;
    }
    characters.push_back(decoded->scalar);
    i += decoded->length;
  }
  // Also keeps `front()` and `back()` below from being called on an empty vector.
  if (characters.size() < 2) {
    return false;
  }
  const auto letter = [](char32_t c) { return parser::unicode::is_alphabetic(c); };
  const auto letter_or_digit = [&](char32_t c) {
    return letter(c) || parser::unicode::is_numeric(c);
  };
  if (!letter(characters.front()) || !letter_or_digit(characters.back())) {
    return false;
  }
  // Looks only at the characters between the first and the last, which were tested above. In
  // `my_pkg` the underscore at index 2 fails; `a.b` passes, while `a.` has already failed on its
  // last character.
  for (std::size_t i = 1; i + 1 < characters.size(); ++i) {
    if (!letter_or_digit(characters[i]) && characters[i] != U'.') {
      return false;
    }
  }
  return true;
}

// Runs of ASCII digits joined by single `.` or `-`, at least two runs; the
// runs in order.
std::optional<std::vector<std::string_view>> version_components(std::string_view version) {
  // The components are views into `version`, so the caller must keep that text alive while it uses
  // them.
  std::vector<std::string_view> components;
  std::size_t start = 0;
  // Runs one step past the last byte, so the end of the text closes the final run just as a
  // separator would.
  for (std::size_t i = 0; i <= version.size(); ++i) {
    if (i == version.size() || version[i] == '.' || version[i] == '-') {
      // An empty run means a leading, trailing or doubled separator, or an empty version.
      if (i == start) {
        return std::nullopt;
      }
      components.push_back(version.substr(start, i - start));
      start = i + 1;
    } else if (!ascii::is_digit(static_cast<unsigned char>(version[i]))) {
      return std::nullopt;
    }
  }
  if (components.size() < 2) {
    return std::nullopt;
  }
  return components;
}

// Tests only the first seven bytes, so `2026.01.5` qualifies as well as `2026.01`. `2026.1` is too
// short, and `2026.1.02` has a period where the second month digit should be.
bool is_calendar_version(std::string_view version) {
  if (version.size() < 7) {
    return false;
  }
  const auto digit = [&](std::size_t i) {
    return ascii::is_digit(static_cast<unsigned char>(version[i]));
  };
  return digit(0) && digit(1) && digit(2) && digit(3) && (version[4] == '.' || version[4] == '-') &&
         digit(5) && digit(6);
}

std::uint64_t component_value(std::string_view component) {
  std::uint64_t value = 0;
  const auto [end, error] =
      std::from_chars(component.data(), component.data() + component.size(), value);
  // On overflow `from_chars` leaves `value` at 0, which would pass for a small component. The
  // maximum keeps it on the large side of the caller's limits.
  if (error == std::errc::result_out_of_range) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return value;
}

constexpr auto kMalformedNameExamples = std::to_array<RuleExample>(
    {{"A name R's `valid_package_name` rejects, since underscores are not name "
      "characters:",
      "Package: my_pkg\nVersion: 0.1.0\n"},
     {"A name R already ships:", "Package: stats\nVersion: 0.1.0\n"}});

constexpr RuleMetadata kMalformedNameMetadata{
    .id = "description-malformed-name",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description = R"(Flag a `Package` value R will not accept as a package name.

R's `valid_package_name` pattern is `[[:alpha:]][[:alnum:].]*[[:alnum:]]`: at least two characters, starting with a letter, ending in a letter or digit, and made of letters, digits and periods, except for the literal `R`. Letters and digits are matched as Unicode, so `café` is accepted. A name that one of R's base packages already has is reported too, unless the file declares `Priority: base`.

An absent or empty `Package` is `description-missing-field`'s finding. There is no autofix.
)",
    .examples = kMalformedNameExamples,
};

class MalformedNameRule final : public DescriptionRule {
public:
  MalformedNameRule() : DescriptionRule(kMalformedNameMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    const std::optional<FoundField> found = find_description_field(context.root, "Package");
    if (!found) {
      return;
    }
    const std::string &name = found->value.text;
    if (!is_valid_name(name)) {
      // Only a rejected name can contain line breaks, so only this message needs
      // `escape_newlines`.
      out.push_back(make_diagnostic(
          id(), found->value.range,
          fmt::format("`{}` is not a valid package name: R requires a letter, then letters, "
                      "digits, and periods, ending in a letter or digit",
                      escape_newlines(name)),
          "Rename the package: at least two characters, starting with a letter, ending in a "
          "letter or digit, and made of letters, digits, and periods."));
      return;
    }
    // Reached only by well-formed names, so a name yields at most one finding. With `Priority:
    // base`, a package called `stats` is taken to be the base package itself.
    if (is_base_priority(context.root) ||
        std::ranges::find(kBasePackages, name) == kBasePackages.end()) {
      return;
    }
    out.push_back(make_diagnostic(id(), found->value.range,
                                  fmt::format("`{}` is the name of a base R package", name),
                                  "Rename the package to one R does not already ship."));
  }
};

constexpr auto kMalformedVersionExamples = std::to_array<RuleExample>(
    {{"A version R's `valid_package_version` rejects, since a component has to be digits:",
      "Package: mypkg\nVersion: 1.0.0-beta\n"},
     {"A component with a leading zero, which sorts one way as text and another as a "
      "version:",
      "Package: mypkg\nVersion: 1.01\n"},
     {"A component too large to be a release number:", "Package: mypkg\nVersion: 1.0.5000\n"}});

// The limits 1234 and 9000 and the exemptions for years and calendar versions are spelled out in
// this text as well as in `check`, so the two have to change together.
constexpr RuleMetadata kMalformedVersionMetadata{
    .id = "description-malformed-version",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .description = R"(Flag a `Version` value R or CRAN will object to.

R's `valid_package_version` pattern is `([[:digit:]]+[.-]){1,}[[:digit:]]+`: at least two components of digits joined by `.` or `-`. CRAN's checks also note a component with a leading zero, which sorts one way as text and another as a version, and an implausibly large component (1234 or more, other than a year or a last component of 9000 or more); calendar versions such as `2026.01` are exempt from the leading-zero note. Digits are ASCII only, unlike the letters of a package name. A file with `Priority: base` is left alone.

An absent or empty `Version` is `description-missing-field`'s finding. There is no autofix.
)",
    .examples = kMalformedVersionExamples,
};

// Reports at most one finding per version, in the order malformed, leading zero, too large. The
// later tests rely on the first one having shown that the components are digits.
class MalformedVersionRule final : public DescriptionRule {
public:
  MalformedVersionRule() : DescriptionRule(kMalformedVersionMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    if (is_base_priority(context.root)) {
      return;
    }
    const std::optional<FoundField> found = find_description_field(context.root, "Version");
    if (!found) {
      return;
    }
    // The component views point into this string, which `found` owns, so `found` has to outlive
    // the loops below.
    const std::string &version = found->value.text;
    const cst::TextSpan range = found->value.range;
    const std::optional<std::vector<std::string_view>> components = version_components(version);
    if (!components) {
      out.push_back(make_diagnostic(
          id(), range,
          fmt::format("`{}` is not a valid package version: R requires runs of digits joined by "
                      "`.` or `-`",
                      escape_newlines(version)),
          "Renumber the release: at least two components, each one digits, separated by `.` or "
          "`-`."));
      return;
    }
    // Without the exemption, the `01` of `2026.01` would be reported as a leading zero. The size
    // test still applies to calendar versions.
    if (!is_calendar_version(version)) {
      for (const std::string_view component : *components) {
        // The length test lets a plain `0` through, so `1.0` is accepted while `1.01` is reported.
        if (component.size() > 1 && component[0] == '0') {
          out.push_back(make_diagnostic(
              id(), range, fmt::format("`{}` has a component with a leading zero", version),
              "Drop the leading zero: `1.01` and `1.1` are the same version to R, but not to "
              "anything that sorts the text."));
          return;
        }
      }
    }
    for (std::size_t i = 0; i < components->size(); ++i) {
      const std::string_view component = (*components)[i];
      const std::uint64_t value = component_value(component);
      const bool year = value >= 1900 && value <= 2999;
      const bool last = i + 1 == components->size();
      // A last component of 9000 or more passes, as in the development version `1.0.9000`.
      // `1.0.5000` is reported because 5000 lies between the limits, and `1.9000.1` because its
      // 9000 is not last.
      if (value < 1234 || year || (last && value >= 9000)) {
        continue;
      }
      out.push_back(make_diagnostic(
          id(), range,
          fmt::format("`{}` has an implausibly large component (`{}`)", version, component),
          "Check the number: a component of 1234 or more is usually a typo or a date in the "
          "wrong slot."));
      return;
    }
  }
};

} // namespace

std::unique_ptr<DescriptionRule> make_description_malformed_name_rule() {
  return std::make_unique<MalformedNameRule>();
}
std::unique_ptr<DescriptionRule> make_description_malformed_version_rule() {
  return std::make_unique<MalformedVersionRule>();
}

} // namespace orvex::linter::rules::packaging
