/*
 * Rewrites an R regular expression in RE2 syntax in one pass from left to right, without building
 * a syntax tree. A cursor moves over the pattern; each step reads one construct and appends its
 * RE2 form to the output string. Since a repetition is written after what it repeats, the pass
 * remembers where the last atom starts in the output, and a stack keeps the starts of open groups.
 * The first failing step ends the pass and decides the status; a finished output is test-compiled
 * by RE2 before it is returned. The rewriting for `ls()` is a separate string edit that the
 * translation does not call.
 */
#include "src/project/r_regex.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include <re2/re2.h>

namespace orvex::project {

namespace {

// The largest count of an interval R accepts (`RE_DUP_MAX`).
constexpr int kMaxRepeat = 255;

// The byte length of the UTF-8 sequence that starts with `lead`; 1 for a
// byte that starts none, which is then copied as it is.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) {
    return 4;
  }
  // Bytes from 0xF8 up also arrive here and give 1, like the continuation bytes 0x80 to 0xBF
  // below, so the cursor still moves on by one.
  if (lead >= 0xE0) {
    return lead < 0xF0 ? 3 : 1;
  }
  return lead >= 0xC0 ? 2 : 1;
}

// The character of `text` at `at` (a whole UTF-8 sequence), or the rest.
std::string_view character_at(std::string_view text, std::size_t at) {
  // `at` must be below the size, since `text[at]` is read first. `substr` cuts at the end, so a
  // sequence broken off by the end of the text gives a shorter view instead of reading past it.
  return text.substr(at, sequence_length(static_cast<unsigned char>(text[at])));
}

// The ranges are spelled out because `std::ispunct` depends on the C locale. Bytes of a multi-byte
// character fall in none of them.
bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
         (c >= '{' && c <= '~');
}

// `character` as an RE2 literal, outside brackets or inside them.
void append_literal(std::string &out, std::string_view character) {
  // RE2 reads a backslash before ASCII punctuation as that character itself, but one before a
  // letter or digit may start an escape such as `\d`, so those are copied bare.
  if (character.size() == 1 && is_ascii_punctuation(character[0])) {
    out.push_back('\\');
  }
  out.append(character);
}

// The code point of a UTF-8 character, for comparing range ends; bytes
// that start no sequence stand for themselves.
char32_t code_point(std::string_view character) {
  // The cast keeps bytes above 0x7F from being sign-extended when they are masked and shifted.
  // Example: `é` is C3 A9, which gives (3 << 6) | 0x29 = 0xE9.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
  switch (character.size()) {
  case 2:
    return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  case 3:
    return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  case 4:
    return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
           (byte(3) & 0x3F);
  default:
    return byte(0);
  }
}

// The members of a POSIX class inside an RE2 bracket. R matches in a
// UTF-8 locale, where letters are every script's letters.
std::optional<std::string_view> class_members(std::string_view name) {
  struct Entry {
    std::string_view name;
    std::string_view members;
  };
  // Each entry is written without its outer brackets so that it can be joined with other members:
  // `[[:digit:]a]` becomes `[0-9a]`. The views point at string literals, so a returned one stays
  // valid after the call.
  static constexpr Entry kClasses[] = {
      {"alpha", "\\p{L}"},
      {"upper", "\\p{Lu}"},
      {"lower", "\\p{Ll}"},
      {"alnum", "\\p{L}0-9"},
      {"digit", "0-9"},
      {"xdigit", "0-9A-Fa-f"},
      {"space", "\\t\\n\\v\\f\\r \\x{A0}\\p{Z}"},
      {"blank", "\\t \\p{Zs}"},
      {"punct", "[:punct:]"},
      {"print", "[:print:]\\x{A0}-\\x{10FFFF}"},
      {"graph", "[:graph:]\\x{A1}-\\x{10FFFF}"},
      {"cntrl", "[:cntrl:]"},
  };
  for (const Entry &entry : kClasses) {
    if (entry.name == name) {
      return entry.members;
    }
  }
  return std::nullopt;
}

// Good for one run: `run` moves the output away and does not reset the cursor. It holds only a
// view of the pattern, whose characters must outlive it.
class Translator {
public:
  explicit Translator(std::string_view pattern) : pattern_(pattern) {}

  RRegexTranslation run() {
    // Lets `.` match a newline too, which RE2 does not do by default. Being in place before any
    // atom, it also shifts every recorded output offset equally.
    out_ = "(?s)";
    while (at_ < pattern_.size()) {
      if (const std::optional<RRegexStatus> failure = step()) {
        return {*failure, {}};
      }
    }
    // An entry left on the stack is a group that was opened and never closed, as in `(a`.
    if (!groups_.empty()) {
      return {RRegexStatus::Invalid, {}};
    }
    re2::RE2::Options options;
    // A pattern RE2 refuses is an ordinary outcome here, so it must not write to the error log.
    options.set_log_errors(false);
    // Catches what the steps let through but RE2 refuses, for example nested counts above its
    // limit: `a{100}{100}` becomes `(?:a{100}){100}`, 10000 repeats.
    if (!re2::RE2(out_, options).ok()) {
      return {RRegexStatus::Unsupported, {}};
    }
    return {RRegexStatus::Translated, std::move(out_)};
  }

private:
  // An atom begins at `start` of the output: a repetition may follow.
  void atom(std::size_t start) {
    atom_start_ = start;
    repeated_ = false;
    lazy_ = false;
  }

  // Nothing a repetition could apply to: the start, `(`, `|`, an anchor.
  void no_atom() {
    atom_start_.reset();
    repeated_ = false;
    lazy_ = false;
  }

  // The start is taken before appending, so that it covers the backslash of an escaped character.
  void literal(std::string_view character) {
    const std::size_t start = out_.size();
    append_literal(out_, character);
    atom(start);
  }

  // `text` must already be valid RE2 syntax, as it is appended without escaping, and must form a
  // single atom.
  void text_atom(std::string_view text) {
    const std::size_t start = out_.size();
    out_.append(text);
    atom(start);
  }

  // Applies a repetition operator: one with nothing before it repeats the
  // empty string and is dropped; `?` right after one makes it lazy; a
  // second `*` or `+` is an error; an interval after a repetition repeats
  // the repeated atom.
  std::optional<RRegexStatus> repeat(std::string_view op, bool interval) {
    // The state stays as it is, so several operators in a row are dropped alike: `**a` becomes
    // `a`.
    if (!atom_start_) {
      return std::nullopt;
    }
    if (repeated_) {
      if (op == "?" && !lazy_) {
        out_.push_back('?');
        lazy_ = true;
        return std::nullopt;
      }
      if (!interval) {
        return RRegexStatus::Invalid;
      }
      // RE2 rejects an operator directly after another, so the repeated atom is wrapped: `a*{2}`
      // becomes `(?:a*){2}`. The insertion leaves the offsets in `groups_` valid, because open
      // groups start before the atom. `atom_start_` now points at the wrapper, so a further
      // interval wraps the whole again.
      out_.insert(*atom_start_, "(?:");
      out_.push_back(')');
    }
    out_.append(op);
    repeated_ = true;
    lazy_ = false;
    return std::nullopt;
  }

  // `{m}`, `{m,}`, `{m,n}` or `{,n}` at `at_` (just after the brace).
  std::optional<RRegexStatus> interval() {
    const auto number = [&]() -> std::optional<int> {
      int value = 0;
      bool digits = false;
      while (at_ < pattern_.size() && pattern_[at_] >= '0' && pattern_[at_] <= '9') {
        value = value * 10 + (pattern_[at_] - '0');
        digits = true;
        ++at_;
        // Stopping here keeps `value` from overflowing on a long run of digits. The result, 256,
        // fails the range check below, and digits left unread fail the check for `}` first.
        if (value > kMaxRepeat) {
          return kMaxRepeat + 1;
        }
      }
      return digits ? std::optional<int>(value) : std::nullopt;
    };
    const std::optional<int> low = number();
    // Without a comma both bounds are the same, so `{3}` passes the checks below as 3 to 3.
    std::optional<int> high = low;
    bool comma = false;
    if (at_ < pattern_.size() && pattern_[at_] == ',') {
      comma = true;
      ++at_;
      high = number();
    }
    // Besides a missing `}`, this refuses `{}`, which has neither number nor comma, and `{,}`,
    // which has a comma but no bound.
    if (at_ >= pattern_.size() || pattern_[at_] != '}' || (!low && !comma) || (!low && !high)) {
      return RRegexStatus::Invalid;
    }
    ++at_;
    const int min = low.value_or(0);
    if (min > kMaxRepeat || (high && (*high > kMaxRepeat || *high < min))) {
      return RRegexStatus::Invalid;
    }
    // The lower bound is always written out: `{,4}` becomes `{0,4}`, since RE2 would take `{,4}`
    // as literal text. `{2,}` keeps its open end.
    std::string op = "{" + std::to_string(min);
    if (comma) {
      op += ",";
      if (high) {
        op += std::to_string(*high);
      }
    }
    op += "}";
    // The interval is checked before this call, so a bad one is an error even where a good one
    // would be dropped for having nothing before it.
    return repeat(op, true);
  }

  // One bracket expression, `at_` just after its `[`.
  std::optional<RRegexStatus> bracket() {
    std::string members;
    bool negated = false;
    if (at_ < pattern_.size() && pattern_[at_] == '^') {
      negated = true;
      ++at_;
    }
    // A `]` in first place, also after `^`, is a member and does not close the bracket: `[]a]`
    // becomes `[\]a]`.
    bool first = true;
    while (true) {
      if (at_ >= pattern_.size()) {
        return RRegexStatus::Invalid;
      }
      if (pattern_[at_] == ']' && !first) {
        ++at_;
        break;
      }
      first = false;
      if (pattern_.substr(at_, 2) == "[:") {
        // The search starts after `[:`, so the colon of the opening cannot be taken for the one of
        // `:]`, and the length computed for the name cannot go below zero.
        const std::size_t end = pattern_.find(":]", at_ + 2);
        if (end == std::string_view::npos) {
          return RRegexStatus::Invalid;
        }
        const std::optional<std::string_view> class_set =
            class_members(pattern_.substr(at_ + 2, end - at_ - 2));
        if (!class_set) {
          return RRegexStatus::Invalid;
        }
        at_ = end + 2;
        // A `-` right before the closing `]` is allowed and becomes a literal member in the next
        // round: `[[:digit:]-]` takes digits and the hyphen.
        if (pattern_.substr(at_, 1) == "-" && pattern_.substr(at_ + 1, 1) != "]") {
          return RRegexStatus::Invalid; // a class cannot end a range
        }
        members.append(*class_set);
        continue;
      }
      if (pattern_.substr(at_, 2) == "[=" || pattern_.substr(at_, 2) == "[.") {
        return RRegexStatus::Invalid; // R's engine knows no collating element
      }
      // A backslash gets no special treatment here; it is escaped as a member like other
      // punctuation, so `[^\.]` becomes `[^\\\.]`.
      const std::string_view low = character_at(pattern_, at_);
      at_ += low.size();
      // A `-` makes a range only when something other than `]` follows. The size test also
      // guarantees that the upper end read below exists.
      if (pattern_.substr(at_, 1) == "-" && at_ + 1 < pattern_.size() && pattern_[at_ + 1] != ']') {
        ++at_;
        if (pattern_.substr(at_, 2) == "[=" || pattern_.substr(at_, 2) == "[." ||
            pattern_.substr(at_, 2) == "[:") {
          return RRegexStatus::Invalid;
        }
        const std::string_view high = character_at(pattern_, at_);
        at_ += high.size();
        // Refuses a reversed range such as `[z-a]`, and a range whose end would start another,
        // such as `[a-c-e]`; `[a-c-]` is accepted with a literal hyphen at its end.
        if (code_point(high) < code_point(low) ||
            (pattern_.substr(at_, 1) == "-" && pattern_.substr(at_ + 1, 1) != "]")) {
          return RRegexStatus::Invalid;
        }
        append_literal(members, low);
        members.push_back('-');
        append_literal(members, high);
        continue;
      }
      append_literal(members, low);
    }
    text_atom(std::string(negated ? "[^" : "[") + members + "]");
    return std::nullopt;
  }

  // `(?flags)` or `(?flags:` at `at_` (just after the `?`). R's engine
  // knows the flags i, n, r and U; n (newlines end `.` and `[^…]`) and r
  // (right-associative concatenation) change nothing for a name.
  std::optional<RRegexStatus> flags() {
    std::string kept;
    while (at_ < pattern_.size() && pattern_[at_] != ')' && pattern_[at_] != ':') {
      const char flag = pattern_[at_++];
      if (flag == 'i' || flag == 'U' || flag == '-') {
        kept.push_back(flag);
      } else if (flag != 'n' && flag != 'r') {
        return RRegexStatus::Invalid;
      }
    }
    if (at_ >= pattern_.size()) {
      return RRegexStatus::Invalid;
    }
    // Dropping `n` and `r` can leave a minus with no flag after it: `(?i-n)` is kept as `i-` and
    // trimmed to `i`.
    while (!kept.empty() && kept.back() == '-') {
      kept.pop_back();
    }
    const bool group = pattern_[at_++] == ':';
    if (group) {
      // Recorded before the opening is appended, so that the matching `)` makes the whole group
      // the atom.
      groups_.push_back(out_.size());
      out_.append("(?" + kept + ":");
    } else if (!kept.empty()) {
      out_.append("(?" + kept + ")");
    }
    no_atom();
    return std::nullopt;
  }

  // Reads one escape outside brackets, with `at_` just after the backslash. Failing cases need not
  // move the cursor, because `run` stops at the first failure.
  std::optional<RRegexStatus> escape() {
    if (at_ >= pattern_.size()) {
      return RRegexStatus::Invalid; // a trailing backslash
    }
    const char c = pattern_[at_];
    switch (c) {
    case 'w':
    case 'W':
    case 's':
    case 'S':
    case 'd':
    case 'D': {
      ++at_;
      const bool upper = c == 'W' || c == 'S' || c == 'D';
      const char lower = upper ? static_cast<char>(c - 'A' + 'a') : c;
      // The lookup of `space` can be dereferenced because that name is in the class table. A
      // capital only negates the same set: `\D` becomes `[^0-9]`.
      const std::string_view members = lower == 'w'   ? "\\p{L}0-9_"
                                       : lower == 's' ? *class_members("space")
                                                      : "0-9";
      text_atom(std::string(upper ? "[^" : "[") + std::string(members) + "]");
      return std::nullopt;
    }
    case 'b':
    case 'B':
      ++at_;
      out_.append(c == 'b' ? "\\b" : "\\B");
      // A boundary takes up no characters, so a repetition after it is dropped like one after `^`.
      no_atom();
      return std::nullopt;
    case '<':
    case '>':
      return RRegexStatus::Unsupported;
    case 't':
    case 'n':
    case 'r':
    case 'f':
    case 'e': {
      ++at_;
      const std::string_view code = c == 't'   ? "\\t"
                                    : c == 'n' ? "\\n"
                                    : c == 'r' ? "\\r"
                                    : c == 'f' ? "\\f"
                                               : "\\x1B";
      text_atom(code);
      return std::nullopt;
    }
    case 'x':
      ++at_;
      return hex_escape();
    case 'Q': {
      ++at_;
      const std::size_t end = pattern_.find("\\E", at_);
      const std::string_view quoted =
          pattern_.substr(at_, end == std::string_view::npos ? std::string_view::npos : end - at_);
      // Without a closing `\E` the quotation runs to the end of the pattern.
      at_ = end == std::string_view::npos ? pattern_.size() : end + 2;
      for (std::size_t i = 0; i < quoted.size();) {
        const std::string_view character = character_at(quoted, i);
        // Each character becomes an atom of its own, so a repetition after `\E` applies to the
        // last one only: `\Qab\E*` becomes `ab*`.
        literal(character);
        i += character.size();
      }
      return std::nullopt;
    }
    default:
      break;
    }
    if (c >= '0' && c <= '9') {
      return RRegexStatus::Unsupported; // a backreference
    }
    // Other escapes stand for the character itself. `literal` adds a backslash only where RE2
    // needs one: `\.` stays `\.`, while `\q` becomes `q`.
    const std::string_view character = character_at(pattern_, at_);
    at_ += character.size();
    literal(character);
    return std::nullopt;
  }

  // `\xHH` (one or two digits) or `\x{H…}`, `at_` just after the `x`.
  std::optional<RRegexStatus> hex_escape() {
    const auto is_hex = [](char h) {
      return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
    };
    std::string digits;
    if (pattern_.substr(at_, 1) == "{") {
      const std::size_t end = pattern_.find('}', at_);
      if (end == std::string_view::npos) {
        return RRegexStatus::Invalid;
      }
      digits = std::string(pattern_.substr(at_ + 1, end - at_ - 1));
      at_ = end + 1;
    } else {
      while (digits.size() < 2 && at_ < pattern_.size() && is_hex(pattern_[at_])) {
        digits.push_back(pattern_[at_++]);
      }
    }
    // Digits in braces have not been checked yet, so this tests them too. Six digits are enough
    // for the highest code point, 10FFFF; a larger six-digit value is left for RE2 to refuse in
    // `run`.
    if (digits.empty() || digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), is_hex)) {
      return RRegexStatus::Unsupported;
    }
    // The braces let a single digit through, which RE2 does not accept in the bare form: `\xA`
    // becomes `\x{A}`.
    text_atom("\\x{" + digits + "}");
    return std::nullopt;
  }

  // Reads one construct at `at_`, which must be inside the pattern, and returns a status only on
  // failure. On success it must move the cursor on, or the loop in `run` would not end.
  std::optional<RRegexStatus> step() {
    const char c = pattern_[at_];
    switch (c) {
    case '\\':
      ++at_;
      return escape();
    case '[':
      ++at_;
      return bracket();
    case '(':
      ++at_;
      if (pattern_.substr(at_, 1) == "?") {
        ++at_;
        return flags();
      }
      groups_.push_back(out_.size());
      out_.push_back('(');
      no_atom();
      return std::nullopt;
    case ')':
      ++at_;
      if (groups_.empty()) {
        literal(")");
        return std::nullopt;
      }
      out_.push_back(')');
      // The closed group becomes the atom, starting at its opening parenthesis, so `(ab)*{2}` is
      // wrapped as `(?:(ab)*){2}`. The offset has to be read before it is popped.
      atom(groups_.back());
      groups_.pop_back();
      return std::nullopt;
    case '|':
    case '^':
    case '$':
      ++at_;
      out_.push_back(c);
      // Nothing repeatable stands before the next character now: `a|*b` becomes `a|b`.
      no_atom();
      return std::nullopt;
    case '*':
    case '+':
    case '?':
      ++at_;
      return repeat(std::string_view(&pattern_[at_ - 1], 1), false);
    case '{':
      ++at_;
      return interval();
    case '.':
      ++at_;
      text_atom(".");
      return std::nullopt;
    default: {
      const std::string_view character = character_at(pattern_, at_);
      at_ += character.size();
      literal(character);
      return std::nullopt;
    }
    }
  }

  std::string_view pattern_;
  std::size_t at_ = 0;
  std::string out_;
  // Output offset of the atom that the next repetition applies to; empty when there is none.
  std::optional<std::size_t> atom_start_;
  // Whether that atom already carries a repetition, which decides how a further operator is taken.
  bool repeated_ = false;
  // Whether that repetition already has its `?`; meaningful only while `repeated_` is set.
  bool lazy_ = false;
  // Where each open group starts in the output.
  std::vector<std::size_t> groups_;
};

} // namespace

RRegexTranslation translate_r_regex(std::string_view pattern) { return Translator(pattern).run(); }

std::string ls_pattern(std::string_view pattern) {
  if (pattern.find('[') == std::string_view::npos || pattern.find(']') != std::string_view::npos) {
    return std::string(pattern);
  }
  if (pattern == "[") {
    return "\\[";
  }
  bool after_other = false;
  // Looks at every `[<-`, because a later one can call for the rewriting even when the first
  // stands at the start or after a backslash.
  for (std::size_t at = pattern.find("[<-"); at != std::string_view::npos;
       at = pattern.find("[<-", at + 1)) {
    after_other = after_other || (at > 0 && pattern[at - 1] != '\\');
  }
  std::string out(pattern);
  if (after_other) {
    // Only the first occurrence changes, whichever one set the flag: `x[<-` becomes `x\[<-`, and
    // `[<-a[<-` becomes `\[<-a[<-`. The flag implies that the search finds one.
    out.insert(out.find("[<-"), "\\");
  }
  return out;
}

} // namespace orvex::project
