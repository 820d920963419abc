/*
 * Turns a decoded R value back into R source text, appended to one string that is passed down by
 * reference. The entry point dispatches on the value's kind; atomic vectors and lists are written
 * directly, while calls first try R's own syntax and otherwise take the form `f(a, b)`. The
 * helpers call back into the dispatcher for nested values with a depth one higher, which is what
 * bounds the recursion. The name and operator tests decide where backticks and parentheses go.
 */
#include "src/rindex/deparse.hpp"

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "orvex-base/utf8.hpp"
#include "orvex-parser/parser/unicode_classes.hpp"

namespace orvex::rindex {
namespace {

// Words that pass the character test of a name but that R reads as syntax or constants, so a
// symbol spelled like one needs backticks.
constexpr std::array<std::string_view, 19> kReservedWords = {
    "if",       "in",       "NA",          "for",         "Inf",          "NaN",   "else",
    "next",     "TRUE",     "NULL",        "while",       "break",        "FALSE", "repeat",
    "function", "NA_real_", "NA_integer_", "NA_complex_", "NA_character_"};

// A call's function symbol and its arguments (the entries after the first),
// or none when the value is not a call of a symbol.
struct SymbolCall {
  // Both members are views into the value the call was taken from, so a SymbolCall must not
  // outlive that value.
  std::string_view name;
  std::span<const RPairItem> arguments;
};

std::optional<SymbolCall> symbol_call(const RObject &value) {
  const RPairItems *items = value.items();
  if (items == nullptr || items->empty()) {
    return std::nullopt;
  }
  const SharedText *name = items->front().value.symbol_name();
  if (name == nullptr) {
    return std::nullopt;
  }
  return SymbolCall{name->view(), std::span(*items).subspan(1)};
}

// An entry that is a missing argument adds nothing after its separator, so the empty index of
// `x[1, ]` survives as `[1, ]`. Tags are quoted where needed, giving `f(n = 1L)`.
void deparse_args(std::string &out, std::span<const RPairItem> entries, std::uint32_t depth) {
  bool first = true;
  for (const RPairItem &entry : entries) {
    if (!first) {
      out += ", ";
    }
    first = false;
    if (entry.tag) {
      deparse_symbol(out, entry.tag->view());
      out += " = ";
    }
    deparse_r(out, entry.value, depth + 1);
  }
}

// A symbol is written without going through deparse_r, so the function's name still appears at the
// depth limit: a call `f(x)` exactly there becomes `f(NULL)`. Any other head is deparsed, as in
// `f(1)(2)`, where the head is itself the call `f(1)`.
void deparse_call_head(std::string &out, const RObject &value, std::uint32_t depth) {
  if (const SharedText *name = value.symbol_name()) {
    deparse_symbol(out, name->view());
  } else {
    deparse_r(out, value, depth + 1);
  }
}

// Parenthesizes by the kind of operand alone, without comparing precedence: `*` applied to `a` and
// the call `b + c` gives `a * (b + c)`, and `a + b + c` gives `(a + b) + c`. The extra pair keeps
// the grouping of the tree. A call of `(` is no operator call, so its parentheses are not doubled.
void deparse_operand(std::string &out, const RObject &value, std::uint32_t depth) {
  if (is_operator_call(value)) {
    out += '(';
    deparse_r(out, value, depth + 1);
    out += ')';
  } else {
    deparse_r(out, value, depth + 1);
  }
}

// The formals of a `function` call: its first argument when that is a pair
// list, each entry's name and, unless it has none, " = " and its default.
void deparse_function_formals(std::string &out, const RObject &formals, std::uint32_t depth) {
  // Without items the function takes no arguments, and the caller's parentheses stay empty.
  const RPairItems *items = formals.items();
  if (items == nullptr) {
    return;
  }
  bool first = true;
  for (const RPairItem &entry : *items) {
    if (!first) {
      out += ", ";
    }
    first = false;
    if (entry.tag) {
      deparse_symbol(out, entry.tag->view());
    }
    if (entry.value.kind() != RObjectKind::MissingArg) {
      out += " = ";
      deparse_r(out, entry.value, depth + 1);
    }
  }
}

// Writes the calls that R writes in their own syntax; false (and nothing
// written) for every other call, which the caller writes in call form.
bool deparse_special_call(std::string &out, std::string_view name,
                          std::span<const RPairItem> arguments, std::uint32_t depth) {
  // The argument counts belong to the conditions: an operator with an unusual count, such as the
  // one-sided `~x`, matches no branch and ends up as a backquoted call of `~`.
  const std::size_t n = arguments.size();
  auto deparse = [&](std::size_t i) { deparse_r(out, arguments[i].value, depth + 1); };
  auto operand = [&](std::size_t i) { deparse_operand(out, arguments[i].value, depth); };
  if (name == "!" && n == 1) {
    out += '!';
    operand(0);
  } else if ((name == "+" || name == "-") && n == 1) {
    out += name;
    operand(0);
  } else if (name == "(" && n == 1) {
    out += '(';
    deparse(0);
    out += ')';
  } else if ((name == "$" || name == "@") && n == 2) {
    operand(0);
    out += name;
    deparse(1);
  } else if ((name == ":" || name == "^") && n == 2) {
    // These two are written without spaces, as in `1L:n`, and so have their own branch ahead of
    // the general infix one.
    operand(0);
    out += name;
    operand(1);
  } else if ((name == "[" || name == "[[") && n >= 1) {
    operand(0);
    out += name;
    deparse_args(out, arguments.subspan(1), depth);
    out += name == "[" ? "]" : "]]";
  } else if (name == "{") {
    out += "{ ";
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) {
        out += "; ";
      }
      deparse(i);
    }
    out += " }";
  } else if ((name == "::" || name == ":::") && n == 2) {
    deparse(0);
    out += name;
    deparse(1);
  } else if (name == "if" && n >= 2) {
    out += "if (";
    deparse(0);
    out += ") ";
    deparse(1);
    if (n >= 3) {
      out += " else ";
      deparse(2);
    }
  } else if (name == "for" && n == 3) {
    out += "for (";
    deparse(0);
    out += " in ";
    deparse(1);
    out += ") ";
    deparse(2);
  } else if (name == "while" && n == 2) {
    out += "while (";
    deparse(0);
    out += ") ";
    deparse(1);
  } else if (name == "function" && n >= 2) {
    // Only the formals and the body are written; further arguments of the call are ignored.
    out += "function(";
    deparse_function_formals(out, arguments[0].value, depth);
    out += ") ";
    deparse(1);
  } else if (is_infix_operator(name) && n == 2) {
    // Binary `+` and `-` arrive here, since the branch above takes them with one argument only.
    operand(0);
    out += ' ';
    out += name;
    out += ' ';
    operand(1);
  } else {
    return false;
  }
  return true;
}

// Shared by the atomic kinds: `empty` keeps the type of a zero-length vector, a single element
// stands bare, and more are wrapped, so the integers 1 and 2 give `c(1L, 2L)`.
template <typename Elements, typename Write>
void deparse_vector(std::string &out, const Elements &elements, std::string_view empty,
                    Write &&write) {
  if (elements.empty()) {
    out += empty;
    return;
  }
  if (elements.size() == 1) {
    write(elements.front());
    return;
  }
  out += "c(";
  bool first = true;
  for (const auto &element : elements) {
    if (!first) {
      out += ", ";
    }
    first = false;
    write(element);
  }
  out += ')';
}

void deparse_list(std::string &out, const RObject &value, const RObjects &elements,
                  std::uint32_t depth) {
  const RStrings *names = names_attribute(value);
  out += "list(";
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) {
      out += ", ";
    }
    // An element is written without a name when the list has no names, when they run out before
    // it, or when its name is NA or empty.
    if (names != nullptr && i < names->size() && (*names)[i] && !(*names)[i]->empty()) {
      deparse_symbol(out, *(*names)[i]);
      out += " = ";
    }
    deparse_r(out, elements[i], depth + 1);
  }
  out += ')';
}

} // namespace

// Accepts a letter or dot first, then also digits and underscores, with letters in the Unicode
// sense: `x_1` passes, `_x` and `TRUE` do not. Text that is not valid UTF-8 fails, so it gets
// backticks.
bool is_syntactic_name(std::string_view name) {
  if (name.empty()) {
    return false;
  }
  for (const std::string_view reserved : kReservedWords) {
    if (name == reserved) {
      return false;
    }
  }
  std::string_view rest = name;
  bool first = true;
  while (!rest.empty()) {
    const std::optional<utf8::Decoded> decoded = utf8::decode(rest);
    if (!decoded) {
      return false;
    }
    const char32_t c = decoded->scalar;
    const bool letter = parser::unicode::is_alphabetic(c);
    if (first ? !(letter || c == U'.')
              : !(letter || parser::unicode::is_numeric(c) || c == U'.' || c == U'_')) {
      return false;
    }
    first = false;
    rest.remove_prefix(decoded->length);
  }
  return true;
}

// The empty name writes nothing at all, not a pair of backticks.
void deparse_symbol(std::string &out, std::string_view name) {
  if (name.empty()) {
    return;
  }
  if (is_syntactic_name(name)) {
    out += name;
    return;
  }
  out += '`';
  out += name;
  out += '`';
}

// `:` and `^` are not in the table; callers test for them separately because their spacing
// differs.
bool is_infix_operator(std::string_view name) {
  static constexpr std::array<std::string_view, 22> kOperators = {
      "&",  "*",  "+",  "-",  "/",  "<",  "=",  ">",  "|",   "~",   "%%",
      "==", "!=", "<=", ">=", "&&", "||", "<-", "->", "%/%", "<<-", "->>"};
  for (const std::string_view op : kOperators) {
    if (name == op) {
      return true;
    }
  }
  // Covers user-defined operators such as `%in%`. The size test keeps a lone `%` from counting as
  // both its first and last character.
  return name.size() >= 2 && name.front() == '%' && name.back() == '%';
}

bool is_operator_call(const RObject &value) {
  const std::optional<SymbolCall> call = symbol_call(value);
  if (!call) {
    return false;
  }
  const std::size_t n = call->arguments.size();
  // With two arguments `+` and `-` go on to the infix test at the end.
  if (call->name == "!" || call->name == "+" || call->name == "-") {
    if (n == 1) {
      return true;
    }
  }
  if (call->name == ":" || call->name == "^") {
    return n == 2;
  }
  return n == 2 && is_infix_operator(call->name);
}

void deparse_r(std::string &out, const RObject &value, std::uint32_t depth) {
  // Past the limit a subtree is replaced by `NULL`, which still reads as an R expression, so the
  // text around it stays well formed.
  if (depth > kMaxDeparseDepth) {
    out += "NULL";
    return;
  }
  switch (value.kind()) {
  case RObjectKind::Null:
  case RObjectKind::Closure:
  case RObjectKind::Environment:
  case RObjectKind::Builtin:
  case RObjectKind::Other:
    out += "NULL";
    return;
  case RObjectKind::MissingArg:
    return;
  case RObjectKind::Logical:
    // Any element other than 0 and 1 counts as NA.
    deparse_vector(out, *value.logicals(), "logical(0)", [&](std::uint8_t element) {
      out += element == 0 ? "FALSE" : element == 1 ? "TRUE" : "NA";
    });
    return;
  case RObjectKind::Integer:
    // The `L` suffix and `NA_integer_` keep the type, since a bare `5` would read back as a
    // double.
    deparse_vector(out, *value.integers(), "integer(0)",
                   [&](const std::optional<std::int32_t> &element) {
                     out += element ? fmt::format("{}L", *element) : "NA_integer_";
                   });
    return;
  case RObjectKind::Real:
    deparse_vector(out, *value.reals(), "numeric(0)",
                   [&](double element) { deparse_double(out, element); });
    return;
  case RObjectKind::Str:
    deparse_vector(
        out, *value.strings(), "character(0)", [&](const std::optional<std::string> &element) {
          deparse_string(out, element ? std::optional<std::string_view>(*element) : std::nullopt);
        });
    return;
  case RObjectKind::List:
    deparse_list(out, value, *value.elements(), depth);
    return;
  case RObjectKind::Symbol:
    deparse_symbol(out, value.symbol_name()->view());
    return;
  case RObjectKind::PairList: {
    const RPairItems &items = *value.items();
    if (items.empty()) {
      out += "NULL";
      return;
    }
    // When no special syntax applies nothing has been appended yet, so the call form below starts
    // from the same text.
    if (const std::optional<SymbolCall> call = symbol_call(value)) {
      if (deparse_special_call(out, call->name, call->arguments, depth)) {
        return;
      }
    }
    deparse_call_head(out, items.front().value, depth);
    out += '(';
    deparse_args(out, std::span(items).subspan(1), depth);
    out += ')';
    return;
  }
  }
}

std::string deparse_r(const RObject &value) {
  std::string out;
  deparse_r(out, value, 0);
  return out;
}

} // namespace orvex::rindex
