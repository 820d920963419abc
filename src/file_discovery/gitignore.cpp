// Compiling and matching gitignore-style patterns.
//
// Each pattern becomes a short token list; the common shapes (a plain name,
// "*.ext", "prefix*") get a direct string test instead, since a walk matches
// every entry against every pattern of the ignore files above it.
#include "src/file_discovery/gitignore.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "orvex-base/error.hpp"
#include "orvex-base/utf8.hpp"

namespace orvex::file_discovery {

namespace {

enum class TokenKind : std::uint8_t {
  Literal, // bytes that must appear as they are
  AnyChar, // "?": one character other than "/"
  Star,    // "*": any run of characters without "/"
  AnyDirs, // "**/" at the start or after "/": zero or more "component/"
  AnyRest, // a trailing "**": anything, "/" included
  Class,   // "[...]": one character of a set, never "/"
};

struct Token {
  TokenKind kind;
  std::uint32_t begin = 0; // Literal: offset in the literal pool; Class: class index
  std::uint32_t length = 0;
};

enum class PosixClass : std::uint16_t {
  Alnum = 1 << 0,
  Alpha = 1 << 1,
  Blank = 1 << 2,
  Cntrl = 1 << 3,
  Digit = 1 << 4,
  Graph = 1 << 5,
  Lower = 1 << 6,
  Print = 1 << 7,
  Punct = 1 << 8,
  Space = 1 << 9,
  Upper = 1 << 10,
  Xdigit = 1 << 11,
};

struct CharClass {
  bool negated = false;
  std::uint16_t posix = 0;
  std::vector<std::pair<char32_t, char32_t>> ranges;
};

// How a pattern is tested. The direct shapes skip the token matcher.
enum class Shape : std::uint8_t {
  Exact,   // the whole subject equals `literal`
  Suffix,  // "*" then `literal`, unanchored: the name ends with it
  Prefix,  // `literal` then "*", unanchored: the name starts with it
  AnyName, // "*" alone, unanchored: every name
  Tokens,  // the general matcher
};

struct Pattern {
  bool negated = false;
  bool directory_only = false;
  bool anchored = false;
  Shape shape = Shape::Tokens;
  std::string literal;
  std::uint32_t token_begin = 0;
  std::uint32_t token_end = 0;
  /// The fewest bytes a match takes: its literals and one byte per "?"
  /// or "[...]".
  std::size_t min_length = 0;
  /// The most bytes one token takes in one step: its longest literal, or
  /// four (one UTF-8 character), whichever is more.
  std::uint32_t max_step = 4;
};

bool in_posix_class(std::uint16_t mask, char32_t c) {
  if (c >= 0x80) {
    return false;
  }
  const auto byte = static_cast<unsigned char>(c);
  const bool upper = byte >= 'A' && byte <= 'Z';
  const bool lower = byte >= 'a' && byte <= 'z';
  const bool digit = byte >= '0' && byte <= '9';
  const bool alpha = upper || lower;
  const bool space = byte == ' ' || (byte >= '\t' && byte <= '\r');
  const bool cntrl = byte < 0x20 || byte == 0x7F;
  const bool graph = byte > 0x20 && byte < 0x7F;
  auto has = [mask](PosixClass posix) { return (mask & static_cast<std::uint16_t>(posix)) != 0; };
  return (has(PosixClass::Alnum) && (alpha || digit)) || (has(PosixClass::Alpha) && alpha) ||
         (has(PosixClass::Blank) && (byte == ' ' || byte == '\t')) ||
         (has(PosixClass::Cntrl) && cntrl) || (has(PosixClass::Digit) && digit) ||
         (has(PosixClass::Graph) && graph) || (has(PosixClass::Lower) && lower) ||
         (has(PosixClass::Print) && (graph || byte == ' ')) ||
         (has(PosixClass::Punct) && graph && !alpha && !digit) ||
         (has(PosixClass::Space) && space) || (has(PosixClass::Upper) && upper) ||
         (has(PosixClass::Xdigit) &&
          (digit || (byte >= 'a' && byte <= 'f') || (byte >= 'A' && byte <= 'F')));
}

std::optional<PosixClass> posix_class_named(std::string_view name) {
  static constexpr std::pair<std::string_view, PosixClass> kNames[] = {
      {"alnum", PosixClass::Alnum}, {"alpha", PosixClass::Alpha}, {"blank", PosixClass::Blank},
      {"cntrl", PosixClass::Cntrl}, {"digit", PosixClass::Digit}, {"graph", PosixClass::Graph},
      {"lower", PosixClass::Lower}, {"print", PosixClass::Print}, {"punct", PosixClass::Punct},
      {"space", PosixClass::Space}, {"upper", PosixClass::Upper}, {"xdigit", PosixClass::Xdigit},
  };
  for (const auto &[known, posix] : kNames) {
    if (known == name) {
      return posix;
    }
  }
  return std::nullopt;
}

// One character of a pattern or a path: a UTF-8 sequence, or a single byte
// where the bytes are not UTF-8 (file names need not be).
utf8::Decoded next_char(std::string_view text) {
  if (auto decoded = utf8::decode(text)) {
    return *decoded;
  }
  return utf8::Decoded{static_cast<unsigned char>(text[0]), 1};
}

} // namespace

struct Gitignore::Data {
  Path root;
  std::vector<Pattern> patterns;
  std::vector<Token> tokens;
  std::vector<CharClass> classes;
  std::string literal_pool;

  [[nodiscard]] bool class_matches(const CharClass &set, char32_t c) const {
    bool member = in_posix_class(set.posix, c);
    for (const auto &[low, high] : set.ranges) {
      member = member || (c >= low && c <= high);
    }
    return member != set.negated;
  }

  // Matches tokens [begin, end) against the whole of `text`, simulating all
  // ways of matching at once instead of backtracking: for each byte
  // position, the set of tokens that a match may start with there. A
  // pattern like "*a*a*a*a*a*a*ab" tried by backtracking against a
  // hundred "a"s re-matches each tail for every way of splitting the
  // head, which takes exponential time; here every (position, token) pair
  // is visited once, so the work is at most the text's length times the
  // pattern's tokens.
  //
  // A token at a position is either entered there (`kEntry`) or, for
  // "**/", part-way through a directory name (`kInside`): "**/" may end
  // only right after a "/", so only an entered one lets the next token
  // start. Tokens jump ahead by at most `max_step` bytes, so a ring of
  // `max_step + 1` rows holds every position still to be visited.
  [[nodiscard]] bool match_tokens(const Pattern &pattern, std::string_view text) const {
    constexpr std::uint8_t kEntry = 1;
    constexpr std::uint8_t kInside = 2;
    const std::uint32_t begin = pattern.token_begin;
    const std::size_t count = pattern.token_end - begin;
    if (pattern.min_length > text.size()) {
      return false;
    }
    const std::size_t width = count + 1;
    const std::size_t rows = std::size_t{pattern.max_step} + 1;
    thread_local std::vector<std::uint8_t> ring;
    ring.assign(rows * width, 0);
    const auto row = [&](std::size_t position) { return ring.data() + (position % rows) * width; };
    row(0)[0] = kEntry;
    for (std::size_t position = 0; position <= text.size(); ++position) {
      std::uint8_t *here = row(position);
      const bool at_end = position == text.size();
      const char byte = at_end ? '\0' : text[position];
      for (std::size_t index = 0; index < width; ++index) {
        const std::uint8_t flags = here[index];
        if (flags == 0) {
          continue;
        }
        here[index] = 0; // the row is reused for position + rows
        if (index == count) {
          if (at_end) {
            return true;
          }
          continue;
        }
        const Token &token = tokens[begin + index];
        if (token.kind == TokenKind::AnyDirs) {
          if ((flags & kEntry) != 0) {
            here[index + 1] |= kEntry; // zero directories
          }
          if (!at_end) {
            row(position + 1)[index] |= byte == '/' ? kEntry : kInside;
          }
          continue;
        }
        switch (token.kind) {
        case TokenKind::Literal: {
          const std::string_view literal(literal_pool.data() + token.begin, token.length);
          if (text.substr(position, literal.size()) == literal) {
            row(position + literal.size())[index + 1] |= kEntry;
          }
          break;
        }
        case TokenKind::AnyChar:
        case TokenKind::Class: {
          if (at_end || byte == '/') {
            break;
          }
          const utf8::Decoded c = next_char(text.substr(position));
          if (token.kind == TokenKind::Class && !class_matches(classes[token.begin], c.scalar)) {
            break;
          }
          row(position + c.length)[index + 1] |= kEntry;
          break;
        }
        case TokenKind::AnyRest:
          return true;
        case TokenKind::Star:
          here[index + 1] |= kEntry; // the empty run
          if (!at_end && byte != '/') {
            row(position + 1)[index] |= kEntry;
          }
          break;
        case TokenKind::AnyDirs:
          break;
        }
      }
    }
    return false;
  }

  [[nodiscard]] bool pattern_matches(const Pattern &pattern, std::string_view subject) const {
    switch (pattern.shape) {
    case Shape::Exact:
      return subject == pattern.literal;
    case Shape::Suffix:
      return subject.ends_with(pattern.literal);
    case Shape::Prefix:
      return subject.starts_with(pattern.literal);
    case Shape::AnyName:
      return true;
    case Shape::Tokens:
      return match_tokens(pattern, subject);
    }
    return false;
  }

  [[nodiscard]] MatchKind match(std::string_view relative, bool is_directory) const {
    if (relative.empty()) {
      return MatchKind::None;
    }
    const bool outside_root = relative.front() == '/';
    const std::size_t slash = relative.rfind('/');
    const std::string_view name =
        slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    for (auto pattern = patterns.rbegin(); pattern != patterns.rend(); ++pattern) {
      if (pattern->directory_only && !is_directory) {
        continue;
      }
      if (pattern->anchored) {
        if (outside_root || !pattern_matches(*pattern, relative)) {
          continue;
        }
      } else if (!pattern_matches(*pattern, name)) {
        continue;
      }
      return pattern->negated ? MatchKind::Keep : MatchKind::Ignore;
    }
    return MatchKind::None;
  }

  // Compiles the glob part of a pattern into tokens; `line` is the pattern
  // as written, for the error message.
  std::expected<void, PatternError> compile(std::string_view glob, std::string_view line,
                                            Pattern &pattern) {
    auto failure = [&](std::string_view reason) {
      return std::unexpected(PatternError{
          std::string(line), fmt::format("error parsing glob '{}': {}", line, reason)});
    };
    pattern.token_begin = static_cast<std::uint32_t>(tokens.size());
    std::string literal;
    auto flush_literal = [&] {
      if (!literal.empty()) {
        tokens.push_back(Token{TokenKind::Literal, static_cast<std::uint32_t>(literal_pool.size()),
                               static_cast<std::uint32_t>(literal.size())});
        literal_pool += literal;
        literal.clear();
      }
    };
    std::size_t i = 0;
    while (i < glob.size()) {
      const char c = glob[i];
      if (c == '\\') {
        if (i + 1 == glob.size()) {
          return failure("dangling '\\'");
        }
        literal += glob[i + 1];
        i += 2;
        continue;
      }
      if (c == '?') {
        flush_literal();
        tokens.push_back(Token{TokenKind::AnyChar});
        ++i;
        continue;
      }
      if (c == '*') {
        std::size_t run_end = i;
        while (run_end < glob.size() && glob[run_end] == '*') {
          ++run_end;
        }
        const bool after_separator = i == 0 || glob[i - 1] == '/';
        const bool before_separator = run_end == glob.size() || glob[run_end] == '/';
        flush_literal();
        if (run_end - i >= 2 && after_separator && before_separator) {
          if (run_end == glob.size()) {
            tokens.push_back(Token{TokenKind::AnyRest});
            i = run_end;
          } else {
            // "**/**/" matches what one "**/" does: any number of
            // directories twice is any number once.
            if (tokens.size() == pattern.token_begin || tokens.back().kind != TokenKind::AnyDirs) {
              tokens.push_back(Token{TokenKind::AnyDirs});
            }
            i = run_end + 1; // the "/" belongs to the token
          }
        } else {
          tokens.push_back(Token{TokenKind::Star});
          i = run_end;
        }
        continue;
      }
      if (c == '[') {
        auto parsed = compile_class(glob, i);
        if (!parsed) {
          return failure(parsed.error());
        }
        flush_literal();
        tokens.push_back(Token{TokenKind::Class, static_cast<std::uint32_t>(classes.size() - 1)});
        i = *parsed;
        continue;
      }
      literal += c;
      ++i;
    }
    flush_literal();
    pattern.token_end = static_cast<std::uint32_t>(tokens.size());
    for (std::uint32_t index = pattern.token_begin; index < pattern.token_end; ++index) {
      const Token &token = tokens[index];
      if (token.kind == TokenKind::Literal) {
        pattern.min_length += token.length;
        pattern.max_step = std::max(pattern.max_step, token.length);
      } else if (token.kind == TokenKind::AnyChar || token.kind == TokenKind::Class) {
        ++pattern.min_length;
      }
    }
    choose_shape(pattern);
    return {};
  }

  // Parses the set starting at glob[open] == '['; returns the index after
  // its closing ']'. As in git, the first member may be "]" itself, and "-"
  // is a member when it comes first or last.
  std::expected<std::size_t, std::string> compile_class(std::string_view glob, std::size_t open) {
    CharClass set;
    std::size_t i = open + 1;
    if (i < glob.size() && (glob[i] == '!' || glob[i] == '^')) {
      set.negated = true;
      ++i;
    }
    // The last member added on its own, which a following "-" turns into
    // the start of a range; none after a range or a "[:name:]" class.
    bool has_previous = false;
    char32_t previous = 0;
    bool first = true;
    while (true) {
      if (i >= glob.size()) {
        return std::unexpected("unclosed character class; missing ']'");
      }
      if (glob[i] == ']' && !first) {
        break;
      }
      first = false;
      if (glob[i] == '[' && i + 1 < glob.size() && glob[i + 1] == ':') {
        const std::size_t bracket = glob.find(']', i + 2);
        if (bracket == std::string_view::npos) {
          return std::unexpected("unclosed character class; missing ']'");
        }
        if (bracket >= i + 3 && glob[bracket - 1] == ':') {
          std::string_view name = glob.substr(i + 2, bracket - 1 - (i + 2));
          auto posix = posix_class_named(name);
          if (!posix) {
            return std::unexpected(fmt::format("invalid character class name '{}'", name));
          }
          set.posix |= static_cast<std::uint16_t>(*posix);
          has_previous = false;
          i = bracket + 1;
          continue;
        }
        // No ":]" closes it: the "[" is an ordinary member.
      }
      if (glob[i] == '-' && has_previous && i + 1 < glob.size() && glob[i + 1] != ']') {
        ++i;
        if (glob[i] == '\\') {
          if (i + 1 >= glob.size()) {
            return std::unexpected("unclosed character class; missing ']'");
          }
          ++i;
        }
        utf8::Decoded c = next_char(glob.substr(i));
        i += c.length;
        // The range's start was added as a member of its own; widen it. A
        // reversed range adds nothing, as in git.
        if (c.scalar >= previous) {
          set.ranges.back().second = c.scalar;
        }
        has_previous = false;
        continue;
      }
      if (glob[i] == '\\') {
        if (i + 1 >= glob.size()) {
          return std::unexpected("unclosed character class; missing ']'");
        }
        ++i;
      }
      utf8::Decoded c = next_char(glob.substr(i));
      i += c.length;
      set.ranges.emplace_back(c.scalar, c.scalar);
      previous = c.scalar;
      has_previous = true;
    }
    classes.push_back(std::move(set));
    return i + 1;
  }

  void choose_shape(Pattern &pattern) const {
    const std::uint32_t count = pattern.token_end - pattern.token_begin;
    const Token *first = tokens.data() + pattern.token_begin;
    auto literal_of = [&](const Token &token) {
      return std::string(literal_pool.data() + token.begin, token.length);
    };
    if (count == 1 && first[0].kind == TokenKind::Literal) {
      pattern.shape = Shape::Exact;
      pattern.literal = literal_of(first[0]);
    } else if (pattern.anchored) {
      pattern.shape = Shape::Tokens;
    } else if (count == 1 &&
               (first[0].kind == TokenKind::Star || first[0].kind == TokenKind::AnyRest)) {
      pattern.shape = Shape::AnyName;
    } else if (count == 2 && first[0].kind == TokenKind::Star &&
               first[1].kind == TokenKind::Literal) {
      pattern.shape = Shape::Suffix;
      pattern.literal = literal_of(first[1]);
    } else if (count == 2 && first[0].kind == TokenKind::Literal &&
               first[1].kind == TokenKind::Star) {
      pattern.shape = Shape::Prefix;
      pattern.literal = literal_of(first[0]);
    }
  }
};

namespace {

// Drops trailing spaces that are not escaped by a backslash; "a\ " keeps
// its escaped space.
std::string_view trim_trailing_spaces(std::string_view line) {
  std::size_t keep = line.size();
  std::size_t i = 0;
  std::optional<std::size_t> space_run;
  while (i < line.size()) {
    if (line[i] == ' ') {
      if (!space_run) {
        space_run = i;
      }
      ++i;
    } else if (line[i] == '\\') {
      space_run.reset();
      i += 2;
    } else {
      space_run.reset();
      ++i;
    }
  }
  if (space_run) {
    keep = *space_run;
  }
  return line.substr(0, std::min(keep, line.size()));
}

const Path &empty_path() {
  static const Path kEmpty;
  return kEmpty;
}

} // namespace

const Path &Gitignore::root() const { return data_ ? data_->root : empty_path(); }

std::size_t Gitignore::size() const { return data_ ? data_->patterns.size() : 0; }

MatchKind Gitignore::matched_relative(std::string_view relative, bool is_directory) const {
  if (!data_ || data_->patterns.empty()) {
    return MatchKind::None;
  }
  return data_->match(relative, is_directory);
}

MatchKind Gitignore::matched(std::string_view path, bool is_directory) const {
  if (!data_ || data_->patterns.empty()) {
    return MatchKind::None;
  }
  while (path.starts_with("./")) {
    path.remove_prefix(2);
  }
  const std::string &root = data_->root.str();
  if (!path.empty() && path.front() == '/' && !root.empty() && path.starts_with(root)) {
    if (path.size() == root.size()) {
      return MatchKind::None; // the root itself
    }
    if (root.back() == '/') {
      path.remove_prefix(root.size());
    } else if (path[root.size()] == '/') {
      path.remove_prefix(root.size() + 1);
    }
  }
  return data_->match(path, is_directory);
}

MatchKind Gitignore::matched_path_or_parents(std::string_view relative, bool is_directory) const {
  if (!data_ || data_->patterns.empty()) {
    return MatchKind::None;
  }
  MatchKind verdict = data_->match(relative, is_directory);
  while (verdict == MatchKind::None) {
    const std::size_t slash = relative.rfind('/');
    if (slash == std::string_view::npos || slash == 0) {
      break;
    }
    relative = relative.substr(0, slash);
    verdict = data_->match(relative, true);
  }
  return verdict;
}

GitignoreBuilder::GitignoreBuilder(Path root) : data_(std::make_unique<Gitignore::Data>()) {
  data_->root = std::move(root);
}
GitignoreBuilder::GitignoreBuilder(GitignoreBuilder &&) noexcept = default;
GitignoreBuilder &GitignoreBuilder::operator=(GitignoreBuilder &&) noexcept = default;
GitignoreBuilder::~GitignoreBuilder() = default;

std::expected<void, PatternError> GitignoreBuilder::add_line(std::string_view line) {
  check_invariant(data_ != nullptr, "gitignore builder: used after build()");
  if (line.ends_with('\r')) {
    line.remove_suffix(1);
  }
  if (line.empty() || line.front() == '#') {
    return {};
  }
  line = trim_trailing_spaces(line);
  const std::string_view written = line;
  Pattern pattern;
  if (line.starts_with('!')) {
    pattern.negated = true;
    line.remove_prefix(1);
  }
  if (line.ends_with('/') && !line.ends_with("\\/")) {
    pattern.directory_only = true;
    line.remove_suffix(1);
  }
  if (line.empty()) {
    return {}; // "", "!" or "/": nothing to match
  }
  // A "/" before the end anchors the pattern at the root; a leading one
  // does nothing else.
  if (line.find('/') != std::string_view::npos) {
    pattern.anchored = true;
    if (line.front() == '/') {
      line.remove_prefix(1);
    }
  }
  const std::size_t token_count = data_->tokens.size();
  const std::size_t class_count = data_->classes.size();
  const std::size_t pool_size = data_->literal_pool.size();
  if (auto compiled = data_->compile(line, written, pattern); !compiled) {
    data_->tokens.resize(token_count);
    data_->classes.resize(class_count);
    data_->literal_pool.resize(pool_size);
    return compiled;
  }
  data_->patterns.push_back(std::move(pattern));
  return {};
}

Gitignore GitignoreBuilder::build() && {
  check_invariant(data_ != nullptr, "gitignore builder: build() called twice");
  return Gitignore(std::shared_ptr<const Gitignore::Data>(std::move(data_)));
}

Gitignore compile_ignore_text(const Path &root, std::string_view text,
                              std::vector<IgnoreLineProblem> &problems) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  GitignoreBuilder builder(root);
  std::size_t line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const std::size_t newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    if (auto added = builder.add_line(line); !added) {
      problems.push_back(IgnoreLineProblem{line_number, std::move(added.error())});
    }
  }
  return std::move(builder).build();
}

} // namespace orvex::file_discovery
