// What a package's NAMESPACE file declares: the names it exports (listed,
// registered as S3 methods, or matched by an export pattern), what it
// imports, its S3 methods and the native routines its `useDynLib`
// directives bind. The file is parsed as R and each directive call is read
// from the source text of its arguments; nothing is evaluated.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/namespace.hpp"
#include "src/project/native_routines.hpp"

namespace orvex::project {

/// The directives of one NAMESPACE text. Every set is sorted by byte value.
struct NamespaceExports {
  /// The affixes of a registering `useDynLib`; none when no directive asks
  /// for registration.
  std::optional<RegistrationAffixes> native_registration;
  /// Names exported by `export`, `exportClass(es)`, `exportMethods`,
  /// `S3method`, and the candidates an export pattern matches.
  SortedNames exports;
  /// The `exports` that `export`, `exportClass(es)`, `exportMethods` or a
  /// pattern name: what `pkg::name` reaches. The others are methods only
  /// `S3method` registers, which R's `getNamespaceExports` leaves out.
  SortedNames declared_exports;
  /// The `declared_exports` only `exportMethods` names: R leaves such a
  /// name out of the exports when it is a primitive (`[`, `+`) that the
  /// namespace does not define, whose methods the primitive dispatches.
  SortedNames method_only_exports;
  /// The names after the package in `importFrom` and its class and method
  /// variants.
  SortedNames imported_names;
  /// Each name `importFrom` imports, to the package it comes from (the
  /// last directive that names it).
  std::map<std::string, std::string, std::less<>> imported_from;
  /// The packages `import` brings in whole.
  SortedNames imported_packages;
  /// The packages the `importFrom` family imports from.
  SortedNames import_from_packages;
  /// `generic.class` of each `S3method`, and the method's own name too
  /// when it gives one.
  SortedNames s3_methods;
  /// The R names `useDynLib` binds to native routines.
  SortedNames native_routines;
  /// The `exportPattern` patterns (as R's `ls()` matches them) and the
  /// `exportClassPattern` ones that R takes but RE2 cannot express (a
  /// backreference, `\<`): they match no candidate here; only R can tell
  /// what they export.
  std::vector<std::string> unsupported_patterns;
  std::vector<std::string> unsupported_class_patterns;
  /// Whether a pattern was tested against the candidates: without one, the
  /// directives say the same whatever the candidates are.
  bool reads_candidates = false;
  friend bool operator==(const NamespaceExports &, const NamespaceExports &) = default;
};

/// Reads the directives of `namespace_text`. `candidates` are the object
/// names tested against the `exportPattern` regular expressions, and the
/// class objects among them (`.__C__C`, for the class `C`) by their class
/// name against the `exportClassPattern` ones (the `exportPattern` ones
/// when there are none), which export `C`. Patterns are R's extended
/// regular expressions (`r_regex.hpp`), searched unanchored; one that R
/// refuses is left out.
/// `conditions` decide the `if` directives they can (the platform of an
/// installed package); the others give both branches. Never fails.
NamespaceExports namespace_exports(std::string_view namespace_text,
                                   std::span<const std::string_view> candidates,
                                   const ns::NamespaceConditions &conditions = {});

/// The `exports` of `namespace_exports`, in sorted order.
std::vector<std::string> namespace_exported_names(std::string_view namespace_text,
                                                  std::span<const std::string_view> candidates);

/// The text of a directive argument's value, trimmed and unquoted; none
/// when the argument has no value or the value's text is blank.
std::optional<std::string> namespace_argument_text(ast::Arg arg);

/// `text` trimmed; when quoted by `"`, `'` or a backquote, the inside with
/// `\n` and `\t` translated and any other backslash escape giving the
/// escaped character. None when blank.
std::optional<std::string> unquote_namespace_text(std::string_view text);

} // namespace orvex::project
