// `description-encoding`: non-ASCII text in the fields R requires to be
// ASCII, and text R cannot read without an `Encoding` declaration.
#include "src/linter/rule.hpp"

#include <array>
#include <fmt/format.h>
#include <string>

#include "orvex-base/utf8.hpp"
#include "orvex-parser/dcf/parser.hpp"
#include "src/linter/rules/packaging/description_fields.hpp"

namespace orvex::linter::rules::packaging {

namespace {

// The byte range of the first character of `text` (from `from`) for which
// `wanted` holds of its bytes, with the character's length; none when there
// is no such character.
template <typename Wanted>
std::optional<cst::TextSpan> first_character(std::string_view text, std::uint32_t from,
                                             std::uint32_t to, Wanted &&wanted) {
  for (std::uint32_t i = from; i < to;) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t length =
        lead < 0x80 ? 1 : std::max<std::uint32_t>(1, utf8::sequence_length(lead));
    length = std::min(length, to - i);
    if (wanted(text.substr(i, length))) {
      return cst::TextSpan{i, i + length};
    }
    i += length;
  }
  return std::nullopt;
}

bool non_ascii(std::string_view character) {
  return static_cast<unsigned char>(character.front()) >= 0x80;
}

// R reads the bytes 0x80 to 0x9F as outside its ISO-8859 set.
bool outside_latin(std::string_view character) {
  for (const char c : character) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 && byte <= 0x9F) {
      return true;
    }
  }
  return false;
}

constexpr auto kExamples = std::to_array<RuleExample>(
    {{"A package containing UTF-8 text without declaring its encoding:",
      "Package: mypkg\nVersion: 0.1.0\nTitle: A 日本語 package\nLicense: MIT\n"}});

constexpr RuleMetadata kMetadata{
    .id = "description-encoding",
    .category = RuleCategory::Packaging,
    .default_enabled = true,
    .fixes = kSafeFixes,
    .holds_for = kNoOperand,
    .description =
        R"(Flag text outside R's ISO-8859 byte set in a `DESCRIPTION` with no `Encoding` field, and non-ASCII text in fields R requires to be ASCII: `Package`, `Version`, `License`, and `Encoding`.

A missing declaration has a safe fix: orvex only lints text it has already decoded as UTF-8, so it can add `Encoding: UTF-8` without guessing. Non-ASCII content in an ASCII-only field has no autofix, since the replacement text is the author's choice.
)",
    .examples = kExamples,
};

class EncodingRule final : public DescriptionRule {
public:
  EncodingRule() : DescriptionRule(kMetadata) {}

  void check(const DescriptionRuleContext &context, Diagnostics &out) const override {
    const std::string_view text = context.text();
    for (const std::string_view name : {"Package", "Version", "License", "Encoding"}) {
      const std::optional<dcf::DcfField> field = dcf::find_dcf_field(context.root, name);
      if (!field) {
        continue;
      }
      const cst::TextSpan value = field->value_range();
      if (const auto found = first_character(text, value.start, value.end, non_ascii)) {
        out.push_back(make_diagnostic(id(), *found,
                                      fmt::format("`{}` must contain ASCII text only", name),
                                      fmt::format("Replace the non-ASCII text in `{}`.", name)));
      }
    }
    if (dcf::find_dcf_field(context.root, "Encoding")) {
      return;
    }
    const auto found =
        first_character(text, 0, static_cast<std::uint32_t>(text.size()), outside_latin);
    if (!found) {
      return;
    }
    const std::string_view line_break = text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";
    // The declaration goes right after the last field, inside its record:
    // after a trailing blank line it would start a record of its own, which
    // R does not read as part of the package's.
    std::uint32_t at = static_cast<std::uint32_t>(text.size());
    for (const dcf::DcfRecord record : dcf::dcf_records(context.root)) {
      for (const dcf::DcfField field : record.fields()) {
        at = field.syntax().span().end;
      }
    }
    const bool line_ended = at > 0 && (text[at - 1] == '\n' || text[at - 1] == '\r');
    std::string insertion = line_ended ? std::string() : std::string(line_break);
    insertion += "Encoding: UTF-8";
    if (line_ended || at == text.size()) {
      insertion += line_break;
    }
    out.push_back(make_diagnostic(
        id(), *found, "DESCRIPTION contains text that requires an encoding declaration",
        "Add `Encoding: UTF-8`.",
        Fix::safe(at, at, std::move(insertion), "Add `Encoding: UTF-8`")));
  }
};

} // namespace

std::unique_ptr<DescriptionRule> make_description_encoding_rule() {
  return std::make_unique<EncodingRule>();
}

} // namespace orvex::linter::rules::packaging
