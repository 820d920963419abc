#include "src/project/external_references.hpp"

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "orvex-base/white_space.hpp"
#include "orvex-parser/parser/lexer.hpp"

namespace orvex::project {

namespace {

// The end of the quoted literal opening at `open` (one past its closing
// quote), or the end of the text when it never closes. A backslash hides
// the character after it; a line feed ends an unterminated literal.
std::size_t line_literal_end(std::string_view text, std::size_t open) {
  const char quote = text[open];
  std::size_t i = open + 1;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '\\') {
      i += 2;
    } else if (c == quote) {
      return i + 1;
    } else if (c == '\n') {
      return i;
    } else {
      ++i;
    }
  }
  return text.size();
}

// The contents of a literal with each escape reduced to the character it
// names literally (`\"` gives `"`): names of R objects hold no escapes
// that matter more than this.
std::string unescape(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] == '\\' && i + 1 < body.size()) {
      ++i;
    }
    out.push_back(body[i]);
  }
  return out;
}

bool is_name_char(char c) noexcept {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '_';
}

// The names that a literal holding R code calls: `r_parse("call_type_sum(x)")`
// or `"helper(x, y)"` evaluated from C calls `call_type_sum` and `helper`.
// Every name-like word followed by `(` counts.
void add_called_names(std::string_view code, SortedNames &names) {
  std::size_t i = 0;
  while (i < code.size()) {
    if (!is_name_char(code[i])) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    while (i < code.size() && is_name_char(code[i])) {
      ++i;
    }
    std::size_t after = i;
    while (after < code.size() && (code[after] == ' ' || code[after] == '\t')) {
      ++after;
    }
    const char first = code[start];
    const bool starts_name = std::isalpha(static_cast<unsigned char>(first)) != 0 || first == '.';
    if (starts_name && after < code.size() && code[after] == '(') {
      names.emplace(code.substr(start, i - start));
    }
  }
}

} // namespace

bool is_native_source_name(std::string_view file_name) noexcept {
  constexpr std::array<std::string_view, 7> kExtensions = {"c", "cc", "cpp", "cxx",
                                                           "h", "hh", "hpp"};
  const std::size_t dot = file_name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return false;
  }
  const std::string_view extension = file_name.substr(dot + 1);
  for (const std::string_view known : kExtensions) {
    if (extension == known) {
      return true;
    }
  }
  return false;
}

SortedNames native_source_references(std::string_view text) {
  SortedNames names = scan_native_source(text);
  // Preprocessor lines are kept: `#define HANDLER "handler_call"` names the
  // object as surely as a call does.
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '"' || c == '\'') {
      const std::size_t end = line_literal_end(text, i);
      // A character literal (`'a'`) names nothing.
      if (c == '"' && end > i + 2 && text[end - 1] == '"') {
        std::string body = unescape(text.substr(i + 1, end - i - 2));
        add_called_names(body, names);
        names.insert(std::move(body));
      }
      i = end;
    } else {
      ++i;
    }
  }
  return names;
}

SortedNames r_source_names(std::string_view text) {
  using parser::lexer::LexKind;
  const auto significant = [](LexKind kind) {
    return kind != LexKind::Whitespace && kind != LexKind::Newline && kind != LexKind::Comment;
  };
  std::vector<parser::lexer::LexToken> tokens;
  for (const parser::lexer::LexToken token : parser::lexer::lex(text, false)) {
    if (significant(token.kind)) {
      tokens.push_back(token);
    }
  }
  SortedNames names;
  for (std::size_t index = 0; index < tokens.size(); ++index) {
    if (tokens[index].kind != LexKind::Ident) {
      continue;
    }
    // A name being assigned, or an argument's name, is not read.
    const LexKind next = index + 1 < tokens.size() ? tokens[index + 1].kind : LexKind::Error;
    const LexKind previous = index > 0 ? tokens[index - 1].kind : LexKind::Error;
    if (next == LexKind::AssignLeft || next == LexKind::SuperAssign || next == LexKind::AssignEq ||
        previous == LexKind::AssignRight || previous == LexKind::SuperAssignRight) {
      continue;
    }
    std::string_view name = tokens[index].text();
    if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
      name = name.substr(1, name.size() - 2);
    }
    if (!name.empty()) {
      names.emplace(name);
    }
  }
  return names;
}

SortedNames addin_bindings(std::string_view dcf_text) {
  constexpr std::string_view kField = "Binding:";
  SortedNames names;
  std::size_t start = 0;
  while (start <= dcf_text.size()) {
    const std::size_t newline = dcf_text.find('\n', start);
    const std::size_t end = newline == std::string_view::npos ? dcf_text.size() : newline;
    const std::string_view line = dcf_text.substr(start, end - start);
    if (line.starts_with(kField)) {
      const std::string_view value = trim_ascii(line.substr(kField.size()), " \t\r");
      if (!value.empty()) {
        names.emplace(value);
      }
    }
    if (newline == std::string_view::npos) {
      break;
    }
    start = newline + 1;
  }
  return names;
}

} // namespace orvex::project
