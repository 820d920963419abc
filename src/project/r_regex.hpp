// R's extended regular expressions (what `grep()` takes with its default
// arguments: POSIX ERE as the TRE engine reads it) written in RE2's syntax,
// so that an export pattern of a NAMESPACE selects the names R selects.
// The dialects differ where it matters for NAMESPACE files: a repetition
// operator with nothing before it (`exportPattern("*")`) repeats the empty
// string, so `"*"` matches every name; a backslash inside brackets is an
// ordinary character (`"[^\\.]"` excludes both `\` and `.`); `{,n}` means
// `{0,n}`; an unknown escape is the character itself; an unmatched `)` is
// a literal; and the character classes `[:alpha:]` and `\w` take every
// letter, not ASCII only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvex::project {

/// The outcome of `translate_r_regex`.
enum class RRegexStatus : std::uint8_t {
  /// `re2` holds a pattern RE2 compiles and that matches what R's matches.
  Translated = 0,
  /// R refuses the pattern (an unclosed bracket or group, an unknown class
  /// name, a bad interval, `a**`): R's `grep()` fails on it.
  Invalid = 1,
  /// R takes the pattern, but RE2 cannot express it (a backreference,
  /// `\<` or `\>`): only R itself can tell what it matches.
  Unsupported = 2,
};

struct RRegexTranslation {
  RRegexStatus status = RRegexStatus::Invalid;
  /// The RE2 pattern when `status` is `Translated`; empty otherwise.
  std::string re2;
};

/// `pattern`, an R extended regular expression, in RE2's syntax (UTF-8,
/// case-sensitive unless the pattern sets `(?i)`, `.` matching every
/// character). A translated pattern always compiles.
RRegexTranslation translate_r_regex(std::string_view pattern);

/// The pattern `ls(pattern = )` hands to `grep()`: when the pattern holds a
/// `[` and no `]`, a lone `"["` becomes `"\\["`, and one that has `[<-`
/// after a character other than a backslash gets its first `[<-` written
/// `\[<-`, as R's `ls()` rewrites it
/// (with a warning) before it matches the names of an environment, which is
/// how a namespace's export patterns are matched when it loads.
std::string ls_pattern(std::string_view pattern);

} // namespace orvex::project
