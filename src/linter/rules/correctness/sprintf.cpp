#include "src/linter/rules/correctness/sprintf.hpp"
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "orvex-base/ascii.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/linter/rules/performance/call_arguments_support.hpp"

namespace orvex::linter::rules::correctness {

namespace {

constexpr std::string_view kId = "sprintf";

constexpr std::string_view kDescription =
    R"(Validate literal formats passed to base `sprintf()`: flag invalid conversions, definitely missing or excess arguments, and a call whose format contains no fields.

The format is read as R reads it: escape sequences are decoded first (`"\x25s"` is `%s`), `%%` is a literal percent, and a conversion is `%`, an optional argument position `n$` (1 to 99), flags (space, `#`, `+`, `-`, `0`), a width (digits or `*`), a precision (`.` followed by digits, `*` or nothing) and one of the conversion characters `aAdifeEgGosxX`; a `*` width or precision takes an argument of its own, in turn or as `*n$`, and a conversion may hold only one `*`. A conversion R rejects is reported at its string.

The arguments are matched as R matches them (`fmt =`, or an abbreviation such as `f =`, names the format wherever it stands), and then compared with the arguments the format references: a reference past the last argument, and arguments no conversion uses, are reported. A `c()` of literals is checked element by element against the same arguments. A format that is not a literal (a name, a raw string, a `paste()` call) is left alone, and a call that passes `...` is checked for invalid conversions only, since its argument count is unknown. Only a call that resolves to base R's `sprintf` is checked.

A call with a single literal format, no conversion and no further argument is pointless: the safe fix replaces it with the literal itself, `%%` written as `%`. The fix is withheld when an escape sequence of the literal stands for `%`, when the call holds a comment, and where a bare string would mean something else (the callee of a call, an assignment target).
)";

constexpr std::string_view kEnd = "%<end>";

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

bool is_octal(char c) noexcept { return c >= '0' && c <= '7'; }

std::optional<unsigned> hex_value(char c) noexcept {
  const int value = ascii::hex_value(static_cast<unsigned char>(c));
  if (value < 0) {
    return std::nullopt;
  }
  return static_cast<unsigned>(value);
}

bool is_flag(char c) noexcept { return c == ' ' || c == '#' || c == '+' || c == '-' || c == '0'; }

bool is_conversion(char c) noexcept {
  return std::string_view("aAdifeEgGosxX").find(c) != std::string_view::npos;
}

// Appends `code` in UTF-8; a code above U+10FFFF stands for nothing.
void append_utf8(std::string &out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code <= 0x10FFFF) {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// The byte shown as the character with its code, so that the message stays
// valid UTF-8 whatever the byte.
std::string conversion_text(char byte) {
  std::string text = "%";
  append_utf8(text, static_cast<unsigned char>(byte));
  return text;
}

// An argument position `n$` at `i`, n from 1 to 99 as R accepts it; `i`
// moves past it only when there is one.
std::optional<std::uint64_t> read_position(std::string_view s, std::size_t &i) noexcept {
  if (i >= s.size() || s[i] < '1' || s[i] > '9') {
    return std::nullopt;
  }
  std::uint64_t value = static_cast<std::uint64_t>(s[i] - '0');
  std::size_t j = i + 1;
  if (j < s.size() && is_digit(s[j])) {
    value = value * 10 + static_cast<std::uint64_t>(s[j] - '0');
    ++j;
  }
  if (j >= s.size() || s[j] != '$') {
    return std::nullopt;
  }
  i = j + 1;
  return value;
}

} // namespace

DecodedFormat decode_format_literal(std::string_view s) {
  DecodedFormat out;
  out.text.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c != '\\' || i + 1 >= s.size()) {
      out.text += c;
      ++i;
      continue;
    }
    const char e = s[i + 1];
    i += 2;
    std::optional<std::uint32_t> code;
    if (e == 'x') {
      std::uint32_t value = 0;
      std::size_t digits = 0;
      while (digits < 2 && i < s.size() && hex_value(s[i])) {
        value = value * 16 + *hex_value(s[i]);
        ++i;
        ++digits;
      }
      if (digits > 0) {
        out.text += static_cast<char>(value);
        out.escaped_percent = out.escaped_percent || value == '%';
      }
      continue;
    }
    if (is_octal(e)) {
      std::uint32_t value = static_cast<std::uint32_t>(e - '0');
      for (std::size_t digits = 1; digits < 3 && i < s.size() && is_octal(s[i]); ++digits) {
        value = value * 8 + static_cast<std::uint32_t>(s[i] - '0');
        ++i;
      }
      if (value <= 255) {
        out.text += static_cast<char>(value);
        out.escaped_percent = out.escaped_percent || value == '%';
      }
      continue;
    }
    if (e == 'u' || e == 'U') {
      const std::size_t limit = e == 'u' ? 4 : 8;
      const bool braced = i < s.size() && s[i] == '{';
      if (braced) {
        ++i;
      }
      std::uint32_t value = 0;
      std::size_t digits = 0;
      while (digits < limit && i < s.size() && hex_value(s[i])) {
        value = value * 16 + *hex_value(s[i]);
        ++i;
        ++digits;
      }
      if (braced && i < s.size() && s[i] == '}') {
        ++i;
      }
      if (digits > 0) {
        code = value;
      }
      if (code) {
        append_utf8(out.text, *code);
        out.escaped_percent = out.escaped_percent || *code == '%';
      }
      continue;
    }
    switch (e) {
    case 'a':
      out.text += '\a';
      break;
    case 'b':
      out.text += '\b';
      break;
    case 'f':
      out.text += '\f';
      break;
    case 'n':
      out.text += '\n';
      break;
    case 'r':
      out.text += '\r';
      break;
    case 't':
      out.text += '\t';
      break;
    case 'v':
      out.text += '\v';
      break;
    default:
      out.text += e;
      break;
    }
  }
  return out;
}

void scan_format(std::string_view s, FormatScan &scan) {
  std::uint64_t next = 1;
  std::size_t i = 0;
  const auto take_in_turn = [&]() { scan.referenced.insert(next++); };
  while (i < s.size()) {
    if (s[i] != '%') {
      ++i;
      continue;
    }
    if (i + 1 < s.size() && s[i + 1] == '%') {
      i += 2;
      continue;
    }
    ++i;
    const std::optional<std::uint64_t> position = read_position(s, i);
    while (i < s.size() && is_flag(s[i])) {
      ++i;
    }
    if (i >= s.size()) {
      scan.invalid = std::string(kEnd);
      return;
    }
    bool star = false;
    if (s[i] == '*') {
      star = true;
      ++i;
      if (const std::optional<std::uint64_t> width = read_position(s, i)) {
        scan.referenced.insert(*width);
      } else {
        take_in_turn();
      }
    } else {
      while (i < s.size() && is_digit(s[i])) {
        ++i;
      }
    }
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (i < s.size() && s[i] == '*') {
        if (star) {
          // R takes one `*` per conversion.
          scan.invalid = conversion_text('*');
          return;
        }
        ++i;
        if (const std::optional<std::uint64_t> precision = read_position(s, i)) {
          scan.referenced.insert(*precision);
        } else {
          take_in_turn();
        }
      } else {
        while (i < s.size() && is_digit(s[i])) {
          ++i;
        }
      }
    }
    if (i >= s.size()) {
      scan.invalid = std::string(kEnd);
      return;
    }
    if (!is_conversion(s[i])) {
      scan.invalid = conversion_text(s[i]);
      return;
    }
    if (position) {
      scan.referenced.insert(*position);
    } else {
      take_in_turn();
    }
    ++scan.conversions;
    ++i;
  }
}

namespace {

constexpr std::array<std::string_view, 2> kFormals{"fmt", "..."};

// The longest format R takes, in bytes; a longer one is an error.
constexpr std::size_t kMaxFormatBytes = 8192;

// The format's literals: the value itself when it is a quoted string, the
// arguments of base R's `c()` when each is one; none for anything else.
std::optional<std::vector<cst::CstToken>> format_literals(cst::CstElement value,
                                                          const RuleContext &context) {
  if (matchers::string_literal_value(value)) {
    return std::vector<cst::CstToken>{value.as_token()};
  }
  const cst::CstNode combine = matchers::match_named_call(value.as_node(), "c");
  if (!combine ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), combine)) {
    return std::nullopt;
  }
  std::vector<cst::CstToken> literals;
  for (const matchers::CallArgument &argument : performance::actual_arguments(combine)) {
    if (!matchers::string_literal_value(argument.value)) {
      return std::nullopt;
    }
    literals.push_back(argument.value.as_token());
  }
  return literals;
}

// True where a bare string in place of the call would be read as a name:
// as the callee of a call (`"f"(x)` calls `f`) or as an assignment target.
bool string_would_be_a_name(cst::CstNode call) noexcept {
  const cst::CstNode parent = call.parent();
  if (!parent) {
    return false;
  }
  // Arguments sit in the call's `ARG_LIST`: a call directly under a call is
  // its callee.
  if (parent.kind() == cst::CstKind::CALL_EXPR) {
    return true;
  }
  if (const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(parent)) {
    return assignment->side(false) == cst::CstElement(call);
  }
  return false;
}

// The literal's text with `%%` written as `%`, between its own quotes.
std::string unescaped_literal(const matchers::StringLiteral &literal) {
  std::string text(1, literal.quote);
  const std::string_view contents = literal.contents;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    text += contents[i];
    if (contents[i] == '%' && i + 1 < contents.size() && contents[i + 1] == '%') {
      ++i;
    }
  }
  text += literal.quote;
  return text;
}

constexpr std::array kKinds{cst::CstKind::CALL_EXPR};
constexpr auto kExamples =
    std::to_array<RuleExample>({{"A literal format with no fields needs no `sprintf()` call:",
                                 "label <- sprintf(\"ready: 100%%\")\n"}});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .fixes = kSafeFixes,
    .holds_for = kNoOperand,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Checks calls of base R's `sprintf()` whose format is a quoted literal or
/// a `c()` of them: an invalid conversion, a referenced argument that is not
/// supplied, supplied arguments the format never uses, and a format with no
/// conversion at all, whose call is replaced by the literal (safe). When the
/// call passes `...`, only invalid conversions are reported; a format that is
/// not made of literals is left alone.
class SprintfRule final : public Rule {
public:
  SprintfRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void SprintfRule::check_node(cst::CstElement element, const RuleContext &context,
                             Diagnostics &out) const {
  const cst::CstNode call = matchers::match_named_call(element.as_node(), "sprintf");
  if (!call ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), call)) {
    return;
  }
  const std::vector<matchers::CallArgument> arguments = performance::actual_arguments(call);
  const std::vector<std::optional<std::string_view>> bound =
      performance::bind_arguments(arguments, kFormals);

  // Every argument but the format goes to `...`: those with a value are
  // the data.
  cst::CstElement format;
  bool dots = false;
  bool empty_argument = false;
  std::uint64_t data_arguments = 0;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (bound[i] == "fmt") {
      format = arguments[i].value;
      continue;
    }
    if (performance::is_dots_value(arguments[i].value)) {
      dots = true;
    }
    if (arguments[i].value) {
      ++data_arguments;
    } else {
      empty_argument = true;
    }
  }
  if (!format) {
    return;
  }
  const std::optional<std::vector<cst::CstToken>> literals = format_literals(format, context);
  if (!literals) {
    return;
  }

  FormatScan scan;
  bool escaped_percent = false;
  std::size_t format_length = 0;
  for (const cst::CstToken literal : *literals) {
    const DecodedFormat decoded =
        decode_format_literal(matchers::string_literal_value(literal)->contents);
    escaped_percent = escaped_percent || decoded.escaped_percent;
    // The literal as written bounds its value too (a raw string has no
    // escapes to decode): the longer of the two is compared with R's limit.
    format_length = std::max({format_length, decoded.text.size(),
                              matchers::string_literal_value(literal)->contents.size()});
    scan_format(decoded.text, scan);
    if (scan.invalid) {
      std::string body = "invalid `sprintf()` conversion `";
      body += *scan.invalid;
      body += "`";
      out.push_back(make_diagnostic(kId, literal.span(), std::move(body),
                                    "Use a conversion supported by base `sprintf()`."));
      return;
    }
  }
  // What `...` holds is unknown: no count can be judged.
  if (dots) {
    return;
  }

  for (const std::uint64_t number : scan.referenced) {
    if (number > data_arguments) {
      out.push_back(make_diagnostic(kId, format.span(),
                                    "`sprintf()` format references missing argument " +
                                        std::to_string(number),
                                    "Supply every argument referenced by the format."));
      return;
    }
  }
  if (data_arguments > scan.referenced.size()) {
    out.push_back(make_diagnostic(kId, call.span(),
                                  "`sprintf()` has " +
                                      std::to_string(data_arguments - scan.referenced.size()) +
                                      " excess argument(s)",
                                  "Remove arguments that the format does not use."));
    return;
  }
  if (data_arguments == 0 && scan.conversions == 0 && literals->size() == 1) {
    std::optional<Fix> fix;
    // R refuses a format longer than its limit and an empty argument
    // (`sprintf("100%%", )`) with an error, which the bare literal would
    // turn into a value.
    const bool r_refuses = empty_argument || format_length > kMaxFormatBytes;
    if (!r_refuses && !escaped_percent && !string_would_be_a_name(call)) {
      const cst::TextSpan range = call.span();
      fix = Fix::safe(range.start, range.end,
                      unescaped_literal(*matchers::string_literal_value(literals->front())),
                      "Replace `sprintf()` with the literal");
    }
    out.push_back(make_diagnostic(kId, call.span(),
                                  "`sprintf()` is pointless because the format has no fields",
                                  "Use the string literal directly.", std::move(fix)));
  }
}

std::unique_ptr<Rule> make_sprintf_rule() { return std::make_unique<SprintfRule>(); }

} // namespace orvex::linter::rules::correctness
