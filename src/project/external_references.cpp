#include "src/project/external_references.hpp"

#include <array>

#include "orvex-base/white_space.hpp"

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
        names.insert(unescape(text.substr(i + 1, end - i - 2)));
      }
      i = end;
    } else {
      ++i;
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
