#include "src/project/native_routines.hpp"

#include "src/project/namespace_exports.hpp"

#include <algorithm>
#include <utility>

#include "orvex-base/ascii.hpp"
#include "orvex-base/utf8.hpp"
#include "orvex-base/white_space.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "orvex-parser/namespace.hpp"
#include "orvex-parser/parser/unicode_classes.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::project {

namespace {

constexpr std::array<std::string_view, 8> kSourceExtensions = {"c",   "h",   "cc",  "hh",
                                                               "cpp", "cxx", "hpp", "hxx"};

bool is_identifier_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return ascii::is_alnum(byte) || c == '.' || c == '_';
}

bool is_line_blank(char c) { return c == '\t' || c == '\f' || c == '\r' || c == ' '; }

// The offset just past the literal that opens at `start` (a `"` or `'`): past
// its closing quote, or the end of the text when it is never closed. A
// backslash skips the character after it.
std::size_t literal_end(std::string_view text, std::size_t start) {
  const char quote = text[start];
  std::size_t i = start + 1;
  while (i < text.size()) {
    if (text[i] == '\\') {
      i += 2;
    } else if (text[i] == quote) {
      return i + 1;
    } else {
      ++i;
    }
  }
  return text.size();
}

// Every `{` of the text paired with the `}` that closes it, literals
// skipped, found in one pass with a stack: (open, close) by open offset; an
// unclosed `{` has no pair. Looking tables up here keeps a file full of
// unclosed tables linear.
std::vector<std::pair<std::size_t, std::size_t>> brace_pairs(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  std::vector<std::size_t> open;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      i = literal_end(text, i);
      continue;
    }
    if (c == '{') {
      open.push_back(i);
    } else if (c == '}' && !open.empty()) {
      pairs.emplace_back(open.back(), i);
      open.pop_back();
    }
    ++i;
  }
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

// The offset of the `}` that closes the `{` at `open`; none when the text
// ends first.
std::optional<std::size_t>
matching_brace(const std::vector<std::pair<std::size_t, std::size_t>> &pairs, std::size_t open) {
  const auto found = std::lower_bound(pairs.begin(), pairs.end(), std::pair(open, std::size_t{0}));
  if (found == pairs.end() || found->first != open) {
    return std::nullopt;
  }
  return found->second;
}

// Whether a character may stand between a table type's name and the `{` of
// its initialiser: the declarator (`CallEntries[]`, `*`, qualifiers written
// after the type) and the `=`.
bool passes_before_initialiser(char32_t scalar) {
  return parser::unicode::is_alphabetic(scalar) || parser::unicode::is_numeric(scalar) ||
         is_white_space_scalar(scalar) || scalar == U'_' || scalar == U'[' || scalar == U']' ||
         scalar == U'*' || scalar == U'=';
}

// The offset of the `{` that opens the initialiser of the table whose type
// name ends at `from`; none when another character (a `(` of a prototype, a
// `,` or `)` of a parameter, a `;` of a declaration) or the end comes first.
std::optional<std::size_t> initialiser_start(std::string_view text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size()) {
    if (text[i] == '{') {
      return i;
    }
    const std::optional<utf8::Decoded> decoded = utf8::decode(text.substr(i));
    if (!decoded || !passes_before_initialiser(decoded->scalar)) {
      return std::nullopt;
    }
    i += decoded->length;
  }
  return std::nullopt;
}

// The extension of a file name: the text after its last `.`, when that dot
// is not the name's first character.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) {
    return std::nullopt;
  }
  return name.substr(dot + 1);
}

} // namespace

bool is_registration_source_name(std::string_view name) {
  const std::optional<std::string_view> extension = extension_of(name);
  if (!extension || !utf8::is_valid(*extension)) {
    return false;
  }
  std::string lowered(*extension);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return std::find(kSourceExtensions.begin(), kSourceExtensions.end(), lowered) !=
         kSourceExtensions.end();
}

DynLibBindings read_dynlib_bindings(std::string_view namespace_text) {
  // The NAMESPACE reader decides what the directives bind, so the scan and
  // the package's exports agree.
  NamespaceExports exports = namespace_exports(namespace_text, {});
  return {std::move(exports.native_routines), std::move(exports.native_registration)};
}

SortedNames package_native_symbols(std::string_view namespace_text, const SortedNames &routines) {
  DynLibBindings bindings = read_dynlib_bindings(namespace_text);
  SortedNames symbols = std::move(bindings.names);
  if (!bindings.registration) {
    return symbols;
  }
  const RegistrationAffixes &affixes = *bindings.registration;
  for (const std::string &routine : routines) {
    symbols.insert(affixes.prefix + routine + affixes.suffix);
  }
  return symbols;
}

SortedNames scan_native_source(std::string_view text) {
  const std::string cleaned = strip_c_comments_and_directives(text);
  const std::string_view view = cleaned;
  const std::vector<std::pair<std::size_t, std::size_t>> pairs = brace_pairs(view);
  SortedNames names;
  for (const std::string_view type : kMethodTableTypes) {
    std::size_t from = 0;
    for (;;) {
      const std::size_t found = view.find(type, from);
      if (found == std::string_view::npos) {
        break;
      }
      const std::size_t name_end = found + type.size();
      from = name_end;
      if ((found > 0 && is_identifier_char(view[found - 1])) ||
          (name_end < view.size() && is_identifier_char(view[name_end]))) {
        continue;
      }
      const std::optional<std::size_t> open = initialiser_start(view, name_end);
      if (!open) {
        continue;
      }
      const std::optional<std::size_t> close = matching_brace(pairs, *open);
      if (!close) {
        continue;
      }
      for (const std::string_view entry :
           split_top_level_commas(view.substr(*open + 1, *close - *open - 1))) {
        if (std::optional<std::string> name = registration_entry_name(entry)) {
          names.insert(std::move(*name));
        }
      }
      from = *close;
    }
  }
  return names;
}

std::string strip_c_comments_and_directives(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool line_blank = true; // only blanks since the start of the line
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      const std::size_t end = std::min(literal_end(text, i), text.size());
      out.append(text.substr(i, end - i));
      i = end;
      line_blank = false;
      continue;
    }
    if (c == '#' && line_blank) {
      while (i < text.size() && text[i] != '\n') {
        i += (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      }
      out.push_back(' ');
      line_blank = false;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      const std::size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end;
      out.push_back(' ');
      line_blank = false;
      continue;
    }
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
      out.push_back(' ');
      line_blank = false;
      continue;
    }
    out.push_back(c);
    if (c == '\n') {
      line_blank = true;
    } else if (!is_line_blank(c)) {
      line_blank = false;
    }
    ++i;
  }
  return out;
}

std::vector<std::string_view> split_top_level_commas(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::ptrdiff_t depth = 0;
  std::size_t piece_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      std::size_t j = i + 1;
      for (;;) {
        if (j >= text.size()) {
          break;
        }
        if (text[j] == '\\') {
          if (j + 2 > text.size()) {
            pieces.push_back(text.substr(piece_start));
            return pieces;
          }
          j += 2;
        } else if (text[j] == c) {
          ++j;
          break;
        } else {
          ++j;
        }
      }
      i = j;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if (c == ')' || c == ']' || c == '}') {
      --depth;
    } else if (c == ',' && depth == 0) {
      pieces.push_back(text.substr(piece_start, i - piece_start));
      piece_start = i + 1;
    }
    ++i;
  }
  pieces.push_back(text.substr(piece_start));
  return pieces;
}

std::optional<std::string> registration_entry_name(std::string_view entry) {
  const std::string_view trimmed = trim(entry);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  if (trimmed.front() == '{') {
    const std::vector<std::string_view> parts = split_top_level_commas(trimmed.substr(1));
    return unquote_c_string(trim(parts.front()));
  }
  const std::size_t open = trimmed.find('(');
  if (open == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view macro = trim(trimmed.substr(0, open));
  if (macro.empty() || !std::all_of(macro.begin(), macro.end(), is_identifier_char)) {
    return std::nullopt;
  }
  const std::size_t close = trimmed.rfind(')');
  if (close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  const std::vector<std::string_view> parts =
      split_top_level_commas(trimmed.substr(open + 1, close - open - 1));
  const std::string_view first = trim(parts.front());
  return c_identifier_name(unquote_c_string(first), first);
}

std::optional<std::string> unquote_c_string(std::string_view text) {
  if (text.size() < 3 || text.front() != '"' || text.back() != '"') {
    return std::nullopt;
  }
  const std::string_view inner = text.substr(1, text.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (std::size_t i = 0; i < inner.size(); ++i) {
    if (inner[i] == '\\') {
      if (i + 1 == inner.size()) {
        return std::nullopt; // the backslash escapes the closing quote
      }
      ++i;
    }
    out.push_back(inner[i]);
  }
  return out;
}

std::optional<std::string> c_identifier_name(std::optional<std::string> quoted,
                                             std::string_view raw) {
  if (quoted) {
    return quoted;
  }
  if (raw.empty() || raw == "NULL") {
    return std::nullopt;
  }
  const auto first = static_cast<unsigned char>(raw.front());
  if (!ascii::is_letter(first) && raw.front() != '_' && raw.front() != '.') {
    return std::nullopt;
  }
  if (!std::all_of(raw.begin(), raw.end(), is_identifier_char)) {
    return std::nullopt;
  }
  return std::string(raw);
}

} // namespace orvex::project
