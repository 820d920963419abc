#include "src/semantic/interpolation.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "orvex-base/ascii.hpp"
#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::semantic {

using ast::element_kind;
using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

namespace {

// ------------------------------------------------------------ the lists

struct GlueFunction {
  std::string_view name;
  TemplateMode mode;
};

constexpr std::array<GlueFunction, 8> kGlueFunctions = {{
    {"glue", TemplateMode::Glue},
    {"glue_data", TemplateMode::Glue},
    {"glue_safe", TemplateMode::GlueSafe},
    {"glue_data_safe", TemplateMode::GlueSafe},
    {"glue_sql", TemplateMode::GlueSql},
    {"glue_data_sql", TemplateMode::GlueSql},
    {"glue_col", TemplateMode::GlueCol},
    {"glue_data_col", TemplateMode::GlueCol},
}};

// A cli function and the positions of its unnamed template arguments, one
// bit per position: most take the message first, `cli_process_done(id, msg)`
// takes it second, `cli_process_failed(id, msg, msg_class)` second and third,
// and `cli_status_clear(id, ...)` takes none.
struct CliFunction {
  std::string_view name;
  std::uint8_t positions;
};

constexpr std::uint8_t kFirst = 0b001;
constexpr std::uint8_t kSecond = 0b010;

constexpr std::array<CliFunction, 34> kCliFunctions = {{
    {"format_inline", kFirst},
    {"format_error", kFirst},
    {"format_warning", kFirst},
    {"format_message", kFirst},
    {"cli_abort", kFirst},
    {"cli_warn", kFirst},
    {"cli_inform", kFirst},
    {"cli_text", kFirst},
    {"cli_h1", kFirst},
    {"cli_h2", kFirst},
    {"cli_h3", kFirst},
    {"cli_ul", kFirst},
    {"cli_ol", kFirst},
    {"cli_dl", kFirst},
    {"cli_li", kFirst},
    {"cli_alert", kFirst},
    {"cli_alert_success", kFirst},
    {"cli_alert_danger", kFirst},
    {"cli_alert_warning", kFirst},
    {"cli_alert_info", kFirst},
    {"cli_rule", kFirst},
    {"cli_blockquote", kFirst},
    {"cli_bullets", kFirst},
    {"cli_status", kFirst},
    {"cli_status_update", kSecond},
    {"cli_status_clear", 0},
    {"cli_process_start", kFirst},
    {"cli_process_done", kSecond},
    {"cli_process_failed", kSecond | 0b100},
    {"cli_progress_bar", kFirst},
    {"cli_progress_along", kSecond},
    {"cli_progress_output", kFirst},
    {"cli_progress_message", kFirst},
    {"cli_progress_step", kFirst},
}};

// The named arguments of any cli function that hold templates.
constexpr std::array<std::string_view, 14> kCliTemplateArgNames = {
    "msg",    "text",    "left",     "name",     "right",      "quote",       "center",
    "format", "message", "citation", "msg_done", "msg_failed", "format_done", "format_failed",
};

std::optional<TemplateMode> glue_mode(std::string_view callee) noexcept {
  for (const GlueFunction &function : kGlueFunctions) {
    if (function.name == callee) {
      return function.mode;
    }
  }
  return std::nullopt;
}

const CliFunction *cli_function(std::string_view callee) noexcept {
  for (const CliFunction &function : kCliFunctions) {
    if (function.name == callee) {
      return &function;
    }
  }
  return nullptr;
}

bool is_cli_template_arg_name(std::string_view name) noexcept {
  return std::find(kCliTemplateArgNames.begin(), kCliTemplateArgNames.end(), name) !=
         kCliTemplateArgNames.end();
}

// ---------------------------------------------------------------- calls

// How one classified call reads its templates.
struct CallClass {
  TemplateMode mode = TemplateMode::Glue;
  // Null for the glue functions.
  const CliFunction *cli = nullptr;
  // `glue_data(.x, ...)` and its kin take the data first, never a template.
  bool data_first = false;
};

// True when the callee before `(` is a `::` or `:::` expression whose
// package cannot be read, as in `a::b::f(x)` (which R refuses): such a
// callee is qualified all the same, never a plain name.
bool has_unreadable_package(CstNode call) noexcept {
  const CstElement callee = ast::element_before_kind(call, CstKind::LPAREN);
  if (!callee || !callee.is_node() || element_kind(callee) != CstKind::BINARY_EXPR) {
    return false;
  }
  const std::optional<CstKind> op = ast::BinaryExpr::cast(callee.as_node())->op_kind();
  return op && (*op == CstKind::COLON2 || *op == CstKind::COLON3);
}

std::optional<CallClass> classify(std::string_view callee,
                                  std::optional<std::string_view> package) noexcept {
  const bool glue_allowed = !package || *package == "glue";
  const bool cli_allowed = !package || *package == "cli";
  if (glue_allowed) {
    if (const std::optional<TemplateMode> mode = glue_mode(callee)) {
      return CallClass{*mode, nullptr, callee.starts_with("glue_data")};
    }
  }
  if (cli_allowed) {
    if (const CliFunction *function = cli_function(callee)) {
      return CallClass{TemplateMode::CliMarkup, function, false};
    }
  }
  return std::nullopt;
}

bool is_template_arg(const CallClass &call_class, std::size_t position,
                     std::optional<std::string_view> name) noexcept {
  if (call_class.cli == nullptr) {
    return !name && !(position == 0 && call_class.data_first);
  }
  if (name) {
    return is_cli_template_arg_name(*name);
  }
  return position < 8 && ((call_class.cli->positions >> position) & 1U) != 0;
}

// `get("x")`, `get(x = "x")`, `base::get("x")`: the string names the variable
// read, verbatim. An `envir` or `pos` argument reads it elsewhere.
std::vector<TemplateRead> get_reads(CstNode call) {
  if (call_has_named_arg(call, "envir") || call_has_named_arg(call, "pos")) {
    return {};
  }
  std::optional<ast::Arg> target;
  std::optional<ast::Arg> first_unnamed;
  for (const ast::Arg arg : ast::args_of(call)) {
    const std::optional<std::string_view> name = arg.name();
    if (name && *name == "x") {
      target = arg;
      break;
    }
    if (!name && !first_unnamed) {
      first_unnamed = arg;
    }
  }
  if (!target) {
    target = first_unnamed;
  }
  if (!target) {
    return {};
  }
  const std::optional<CstToken> token = arg_string_token(target->node());
  if (!token) {
    return {};
  }
  std::optional<std::string> name = decode_string_literal(token->text());
  if (!name) {
    return {};
  }
  std::vector<TemplateRead> reads;
  reads.push_back(make_interpolated_read(call, std::move(*name), token->span()));
  return reads;
}

// The delimiters and the literal switch of one call.
struct TemplateOptions {
  std::string open = "{";
  std::string close = "}";
  bool literal = false;
};

// None when a delimiter argument is not a decodable string literal, or a
// delimiter is empty: the call's templates cannot be cut then.
std::optional<TemplateOptions> template_options(CstNode call) {
  TemplateOptions options;
  bool literal_seen = false;
  for (const ast::Arg arg : ast::args_of(call)) {
    const std::optional<std::string_view> name = arg.name();
    if (!name) {
      continue;
    }
    if (*name == ".open" || *name == ".close") {
      const std::optional<CstToken> token = arg_string_token(arg.node());
      if (!token) {
        return std::nullopt;
      }
      std::optional<std::string> delimiter = decode_string_literal(token->text());
      if (!delimiter) {
        return std::nullopt;
      }
      (*name == ".open" ? options.open : options.close) = std::move(*delimiter);
    } else if (*name == ".literal" && !literal_seen) {
      literal_seen = true;
      options.literal = ast::is_true_literal(arg.value());
    }
  }
  if (options.open.empty() || options.close.empty()) {
    return std::nullopt;
  }
  return options;
}

// --------------------------------------------------------------- decoding

int hex_value(char c) noexcept { return ascii::hex_value(static_cast<unsigned char>(c)); }

constexpr bool is_octal_digit(char c) noexcept { return c >= '0' && c <= '7'; }

constexpr bool is_surrogate(std::uint32_t code) noexcept {
  return code >= 0xD800 && code <= 0xDFFF;
}

// Exactly `count` hex digits at `at`, as one number; none when fewer stand
// there.
std::optional<std::uint32_t> fixed_hex(std::string_view text, std::size_t at,
                                       std::size_t count) noexcept {
  if (at + count > text.size()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = hex_value(text[at + i]);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

// `r"(...)"`, `R'-[...]-'`, `r"--{...}--"`: the dashes and the bracket after
// the opening quote must be mirrored before the closing quote.
std::optional<std::string> decode_raw(std::string_view text) {
  const char quote = text[1];
  std::size_t dashes = 0;
  while (2 + dashes < text.size() && text[2 + dashes] == '-') {
    ++dashes;
  }
  const std::size_t bracket_at = 2 + dashes;
  // r, quote, dashes, bracket, then bracket, dashes, quote at the end.
  if (text.size() < 2 * dashes + 5) {
    return std::nullopt;
  }
  char closing = 0;
  switch (text[bracket_at]) {
  case '(':
    closing = ')';
    break;
  case '[':
    closing = ']';
    break;
  case '{':
    closing = '}';
    break;
  default:
    return std::nullopt;
  }
  const std::size_t closing_at = text.size() - dashes - 2;
  if (text.back() != quote || text[closing_at] != closing) {
    return std::nullopt;
  }
  for (std::size_t i = closing_at + 1; i + 1 < text.size(); ++i) {
    if (text[i] != '-') {
      return std::nullopt;
    }
  }
  return std::string(text.substr(bracket_at + 1, closing_at - bracket_at - 1));
}

// ---------------------------------------------------------------- scanning

// The next expression of `text` at or after `from`: its first byte and the
// position of its closing delimiter. None when no expression starts there
// or the one that starts is never closed.
struct FoundExpression {
  std::size_t begin;
  std::size_t end;
};

// The bytes at which the scan of an expression has something to decide:
// quotes and `#` (unless quotes and comments are off) and the first bytes of
// the delimiters. Every other byte is passed over by one table lookup, so a
// scan costs about a nanosecond a byte; markup is scanned once per level.
class ExpressionScanner {
public:
  ExpressionScanner(std::string_view open, std::string_view close, bool literal) noexcept
      : open_(open), close_(close), literal_(literal) {
    decides_[static_cast<unsigned char>(open.front())] = true;
    decides_[static_cast<unsigned char>(close.front())] = true;
    if (!literal) {
      for (const unsigned char c : {'"', '\'', '`', '#'}) {
        decides_[c] = true;
      }
    }
  }

  [[nodiscard]] std::optional<FoundExpression> next(std::string_view text,
                                                    std::size_t from) const noexcept {
    std::size_t q = 0;
    for (std::size_t search = from;;) {
      const std::size_t at = text.find(open_, search);
      if (at == std::string_view::npos) {
        return std::nullopt;
      }
      q = at + open_.size();
      if (text.compare(q, open_.size(), open_) != 0) {
        break;
      }
      // `{{` is an escaped delimiter: plain text.
      search = q + open_.size();
    }
    if (q >= text.size()) {
      return std::nullopt;
    }
    std::size_t depth = 1;
    std::size_t i = q;
    const std::size_t n = text.size();
    while (i < n) {
      const char c = text[i];
      if (!decides_[static_cast<unsigned char>(c)]) {
        ++i;
        continue;
      }
      if (!literal_) {
        if (c == '"' || c == '\'' || c == '`') {
          i = after_quote(text, i + 1, c);
          continue;
        }
        if (c == '#') {
          const std::size_t line_feed = text.find('\n', i);
          if (line_feed == std::string_view::npos) {
            return std::nullopt;
          }
          i = line_feed + 1;
          continue;
        }
      }
      if (starts_at(text, i, open_)) {
        ++depth;
        i += open_.size();
      } else if (starts_at(text, i, close_)) {
        if (depth == 1) {
          return FoundExpression{q, i};
        }
        --depth;
        i += close_.size();
      } else {
        ++i;
      }
    }
    return std::nullopt;
  }

private:
  // True when `delimiter` stands at `i` (below the text's size); the usual
  // one-byte delimiters cost one comparison.
  static bool starts_at(std::string_view text, std::size_t i, std::string_view delimiter) noexcept {
    if (delimiter.size() == 1) {
      return text[i] == delimiter[0];
    }
    return text.compare(i, delimiter.size(), delimiter) == 0;
  }

  // The position after the quote `quote` that closes a quote opened before
  // `i`; a backslash skips the byte after it. The end of the text when none
  // does.
  static std::size_t after_quote(std::string_view text, std::size_t i, char quote) noexcept {
    const char stops[] = {quote, '\\', '\0'};
    for (;;) {
      i = text.find_first_of(std::string_view(stops, 2), i);
      if (i == std::string_view::npos) {
        return text.size();
      }
      if (text[i] == quote) {
        return i + 1;
      }
      i += 2;
    }
  }

  std::string_view open_;
  std::string_view close_;
  bool literal_;
  std::array<bool, 256> decides_{};
};

// `{.cls x}`, `{?s}` and `{ .val {y}}` are cli markup, not code.
bool is_markup(std::string_view expression) noexcept {
  const std::string_view trimmed = trim_start(expression);
  return !trimmed.empty() && (trimmed[0] == '.' || trimmed[0] == '?' || trimmed[0] == '#');
}

// True when some node lies more than `limit` levels below `root`; walks the
// tree with its stackless preorder cursor, stopping at the first such node.
bool tree_depth_exceeds(CstNode root, std::uint32_t limit) noexcept {
  std::uint32_t depth = 0;
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Enter) {
      if (++depth > limit) {
        return true;
      }
    } else if (event.kind == cst::WalkEvent::Kind::Leave) {
      --depth;
    }
  }
  return false;
}

// Raises this thread's count of nested code analyses for its lifetime.
thread_local std::uint32_t code_nesting = 0;

class CodeNestingLevel {
public:
  CodeNestingLevel() noexcept { ++code_nesting; }
  ~CodeNestingLevel() { --code_nesting; }
  CodeNestingLevel(const CodeNestingLevel &) = delete;
  CodeNestingLevel &operator=(const CodeNestingLevel &) = delete;
};

void append_names(std::vector<std::string> &out, std::optional<std::vector<std::string>> names) {
  if (names) {
    out.insert(out.end(), std::make_move_iterator(names->begin()),
               std::make_move_iterator(names->end()));
  }
}

// `glue_col("{blue {x}}")`: `blue {x}` is no code, so the expressions inside
// it are read, and so on inward, at most `kMaxStyleNesting` levels. A
// stack of pending expressions, innermost levels on top, keeps text order.
std::vector<std::string> glue_col_names(std::string_view expression, std::string_view open,
                                        std::string_view close, bool literal) {
  struct Pending {
    std::string_view text;
    std::uint32_t level;
  };
  std::vector<std::string> out;
  std::vector<Pending> pending{{expression, 0}};
  while (!pending.empty()) {
    const Pending current = pending.back();
    pending.pop_back();
    if (std::optional<std::vector<std::string>> names = analyze_interpolated_code(current.text)) {
      append_names(out, std::move(names));
      continue;
    }
    if (current.level >= kMaxStyleNesting) {
      continue;
    }
    const std::vector<std::string_view> inner =
        scan_interpolation_braces(current.text, open, close, TemplateMode::GlueCol, literal);
    for (auto it = inner.rbegin(); it != inner.rend(); ++it) {
      pending.push_back({*it, current.level + 1});
    }
  }
  return out;
}

} // namespace

// ------------------------------------------------------------------ calls

std::optional<std::string_view> callee_package(CstNode call) noexcept {
  const CstElement callee = ast::element_before_kind(call, CstKind::LPAREN);
  if (!callee || !callee.is_node()) {
    return std::nullopt;
  }
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(callee.as_node());
  if (!binary) {
    return std::nullopt;
  }
  const std::optional<ast::NamespaceAccess> access = binary->namespace_access();
  if (!access) {
    return std::nullopt;
  }
  return access->package;
}

bool call_has_named_arg(CstNode call, std::string_view name) noexcept {
  for (const ast::Arg arg : ast::args_of(call)) {
    const std::optional<std::string_view> arg_name = arg.name();
    if (arg_name && *arg_name == name) {
      return true;
    }
  }
  return false;
}

std::optional<CstToken> arg_string_token(CstNode arg) noexcept {
  const std::optional<ast::Arg> typed = ast::Arg::cast(arg);
  if (!typed) {
    return std::nullopt;
  }
  const CstElement value = typed->value();
  if (!value || !value.is_token() || element_kind(value) != CstKind::STRING) {
    return std::nullopt;
  }
  return value.as_token();
}

// `c()` calls nest as deep as the parser lets them (512 levels); a stack of
// argument iterators flattens them without recursion.
void collect_template_literals(CstElement value, std::vector<TemplateLiteral> &out) {
  struct Level {
    ast::ArgRange::iterator next;
    ast::ArgRange::iterator end;
  };
  std::vector<Level> levels;
  CstElement current = value;
  for (;;) {
    if (current && current.is_token() && element_kind(current) == CstKind::STRING) {
      out.push_back({current.as_token().text(), current.span()});
    } else if (current && current.is_node()) {
      const std::optional<ast::CallExpr> call = ast::CallExpr::cast(current.as_node());
      if (call && call->callee_name() == "c" && !callee_package(call->node()) &&
          !has_unreadable_package(call->node())) {
        const ast::ArgRange args = call->args();
        levels.push_back({args.begin(), args.end()});
      }
    }
    current = CstElement();
    while (!levels.empty() && levels.back().next == levels.back().end) {
      levels.pop_back();
    }
    if (levels.empty()) {
      return;
    }
    current = (*levels.back().next).value();
    ++levels.back().next;
  }
}

TemplateRead make_interpolated_read(CstNode call, std::string name, cst::TextSpan literal_range) {
  TemplateRead read{std::move(name), literal_range, std::nullopt, std::nullopt};
  if (!callee_package(call)) {
    const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
    const CstToken token = typed ? typed->callee_name_token() : CstToken();
    if (!token) {
      throw InvariantError("a classified call has a callee token");
    }
    read.callee = std::string(token.text());
    read.callee_range = token.span();
  }
  return read;
}

std::vector<TemplateRead> cli_interpolating_function(CstNode call) {
  const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
  if (!typed) {
    return {};
  }
  const std::optional<std::string_view> callee = typed->callee_name();
  if (!callee) {
    return {};
  }
  // Most calls name none of the functions: settle that on the name alone.
  if (*callee != "get" && !glue_mode(*callee) && cli_function(*callee) == nullptr) {
    return {};
  }
  const std::optional<std::string_view> package = callee_package(call);
  if (!package && has_unreadable_package(call)) {
    return {};
  }
  if (*callee == "get" && (!package || *package == "base")) {
    return get_reads(call);
  }
  const std::optional<CallClass> call_class = classify(*callee, package);
  if (!call_class) {
    return {};
  }
  if (call_has_named_arg(call, ".envir") || call_has_named_arg(call, ".transformer")) {
    return {};
  }
  const std::optional<TemplateOptions> options = template_options(call);
  if (!options) {
    return {};
  }

  // `glue("{x}", x = 1)` reads its own argument, not a variable.
  std::vector<std::string_view> own_names;
  std::vector<TemplateLiteral> literals;
  std::size_t position = 0;
  for (const ast::Arg arg : typed->args()) {
    const std::optional<std::string_view> name = arg.name();
    if (name && call_class->cli == nullptr) {
      own_names.push_back(*name);
    }
    if (is_template_arg(*call_class, position, name)) {
      collect_template_literals(arg.value(), literals);
    }
    ++position;
  }

  std::vector<TemplateRead> reads;
  for (const TemplateLiteral &literal : literals) {
    const std::optional<std::string> text = decode_string_literal(literal.text);
    if (!text) {
      continue;
    }
    for (const std::string_view expression : scan_interpolation_braces(
             *text, options->open, options->close, call_class->mode, options->literal)) {
      for (std::string &name : interpolated_expression_names(
               expression, options->open, options->close, call_class->mode, options->literal)) {
        if (std::find(own_names.begin(), own_names.end(), name) != own_names.end()) {
          continue;
        }
        reads.push_back(make_interpolated_read(call, std::move(name), literal.range));
      }
    }
  }
  return reads;
}

// ------------------------------------------------------- template strings

std::optional<std::string> decode_string_literal(std::string_view text) {
  if (text.size() > 4 && (text[0] == 'r' || text[0] == 'R') &&
      (text[1] == '"' || text[1] == '\'')) {
    return decode_raw(text);
  }
  if (text.size() < 2 || (text[0] != '"' && text[0] != '\'') || text.back() != text[0]) {
    return std::nullopt;
  }
  const std::string_view body = text.substr(1, text.size() - 2);
  std::string out;
  out.reserve(body.size());
  std::size_t i = 0;
  while (i < body.size()) {
    const std::size_t backslash = body.find('\\', i);
    if (backslash == std::string_view::npos) {
      out.append(body.substr(i));
      break;
    }
    out.append(body.substr(i, backslash - i));
    i = backslash + 1;
    if (i >= body.size()) {
      return std::nullopt; // `\` just before the closing quote
    }
    const char c = body[i];
    switch (c) {
    case 'n':
      out.push_back('\n');
      ++i;
      continue;
    case 'r':
      out.push_back('\r');
      ++i;
      continue;
    case 't':
      out.push_back('\t');
      ++i;
      continue;
    case 'a':
      out.push_back('\a');
      ++i;
      continue;
    case 'b':
      out.push_back('\b');
      ++i;
      continue;
    case 'f':
      out.push_back('\f');
      ++i;
      continue;
    case 'v':
      out.push_back('\v');
      ++i;
      continue;
    case '\\':
    case '"':
    case '\'':
      out.push_back(c);
      ++i;
      continue;
    case '\n': // a line continuation: the line break is dropped
      ++i;
      continue;
    case '\r':
      // A line continuation: `\` and a CR, or a CR LF.
      ++i;
      if (i < body.size() && body[i] == '\n') {
        ++i;
      }
      continue;
    case 'x': {
      const int first = i + 1 < body.size() ? hex_value(body[i + 1]) : -1;
      if (first < 0) {
        return std::nullopt;
      }
      auto code = static_cast<std::uint32_t>(first);
      i += 2;
      if (i < body.size() && hex_value(body[i]) >= 0) {
        code = code * 16 + static_cast<std::uint32_t>(hex_value(body[i]));
        ++i;
      }
      utf8::append(out, static_cast<char32_t>(code));
      continue;
    }
    case 'u':
    case 'U': {
      const std::size_t digits = c == 'u' ? 4 : 8;
      const std::optional<std::uint32_t> code = fixed_hex(body, i + 1, digits);
      if (!code || is_surrogate(*code) || *code > 0x10FFFF) {
        return std::nullopt;
      }
      utf8::append(out, static_cast<char32_t>(*code));
      i += 1 + digits;
      continue;
    }
    default:
      break;
    }
    if (!is_octal_digit(c)) {
      return std::nullopt;
    }
    std::uint32_t code = 0;
    for (std::size_t n = 0; n < 3 && i < body.size() && is_octal_digit(body[i]); ++n, ++i) {
      code = code * 8 + static_cast<std::uint32_t>(body[i] - '0');
    }
    utf8::append(out, static_cast<char32_t>(code));
  }
  return out;
}

// Markup is scanned again inside itself; each markup expression found becomes
// a frame above the one that found it, so the frames on the stack are the
// open levels, at most `kMaxTemplateNesting` above the template itself.
std::vector<std::string_view> scan_interpolation_braces(std::string_view text,
                                                        std::string_view open,
                                                        std::string_view close, TemplateMode mode,
                                                        bool literal) {
  std::vector<std::string_view> out;
  if (open.empty() || close.empty()) {
    return out;
  }
  struct Frame {
    std::string_view text;
    std::size_t position;
    std::uint32_t level;
  };
  const ExpressionScanner scanner(open, close, literal);
  std::vector<Frame> frames{{text, 0, 0}};
  while (!frames.empty()) {
    Frame &frame = frames.back();
    const std::optional<FoundExpression> found = scanner.next(frame.text, frame.position);
    if (!found) {
      frames.pop_back();
      continue;
    }
    const std::string_view expression = frame.text.substr(found->begin, found->end - found->begin);
    frame.position = found->end + close.size();
    if (mode == TemplateMode::CliMarkup && is_markup(expression)) {
      const std::uint32_t level = frame.level + 1;
      if (level <= kMaxTemplateNesting) {
        frames.push_back({expression, 0, level});
      }
      continue;
    }
    out.push_back(expression);
  }
  return out;
}

std::vector<std::string> interpolated_expression_names(std::string_view expression,
                                                       std::string_view open,
                                                       std::string_view close, TemplateMode mode,
                                                       bool literal) {
  std::vector<std::string> out;
  switch (mode) {
  case TemplateMode::Glue:
  case TemplateMode::CliMarkup:
    append_names(out, analyze_interpolated_code(expression));
    break;
  case TemplateMode::GlueSafe:
    out.emplace_back(expression);
    break;
  case TemplateMode::GlueSql: {
    // `{ids*}` splices a vector; the `*` is no code.
    const std::string_view trimmed = trim_end(expression);
    const std::string_view code = !trimmed.empty() && trimmed.back() == '*'
                                      ? trimmed.substr(0, trimmed.size() - 1)
                                      : expression;
    append_names(out, analyze_interpolated_code(code));
    break;
  }
  case TemplateMode::GlueCol:
    out = glue_col_names(expression, open, close, literal);
    break;
  }
  return out;
}

std::optional<std::vector<std::string>> analyze_interpolated_code(std::string_view code) {
  if (code_nesting >= kMaxCodeNesting) {
    return std::vector<std::string>();
  }
  const CodeNestingLevel level;
  const cst::ParseResult parsed = parser::core::parse(code, parser::core::ParseOptions{});
  if (!parsed.ok()) {
    return std::nullopt;
  }
  if (tree_depth_exceeds(parsed.root(), kMaxCodeTreeDepth)) {
    return std::vector<std::string>();
  }
  const SemanticModel model = build_semantic_model(parsed.root());
  std::vector<std::string> names;
  for (const NameRead &read : model.reads()) {
    if (!read.non_standard && !name_bound_in_scope_chain(model, read.scope, read.name)) {
      names.emplace_back(model.name(read.name));
    }
  }
  for (const NameId name : model.unresolved_interpolated_names()) {
    names.emplace_back(model.name(name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

} // namespace orvex::semantic
