#include "src/project/namespace_exports.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include <re2/re2.h>

#include "orvex-base/white_space.hpp"
#include "orvex-parser/namespace.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/project/r_regex.hpp"

namespace orvex::project {

namespace {

using Kind = ns::NamespaceDirectiveKind;

// The texts of the arguments that have one, in order.
std::vector<std::string> argument_texts(ast::CallExpr call) {
  std::vector<std::string> texts;
  for (const ast::Arg arg : call.args()) {
    if (std::optional<std::string> text = namespace_argument_text(arg)) {
      texts.push_back(std::move(*text));
    }
  }
  return texts;
}

// The longest name R accepts for a variable: 10000 bytes.
constexpr std::size_t kMaxExportNameBytes = 10000;

// Whether `name` could be the name of an object R binds: not empty, no
// line break, no longer than R allows.
bool is_bindable_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxExportNameBytes &&
         name.find_first_of("\n\r") == std::string_view::npos;
}

// Whether `value` is a name or a string token; a bare reserved constant
// (`NULL`, `TRUE`, `Inf`) is neither, since nothing can be bound to it.
bool is_name_token(const cst::CstElement &value) {
  if (!value || !value.is_token()) {
    return false;
  }
  if (value.kind() == cst::CstKind::STRING) {
    return true;
  }
  return value.kind() == cst::CstKind::IDENT && !parser::core::is_reserved_constant(value.text());
}

// The text of an argument that can name an exported object: a name or a
// string (`export(f, "g", `h i`)`), unquoted, holding no line break and of
// at most `kMaxExportNameBytes`. Anything else names nothing R could bind:
// `export(f(x))` makes R look for an object called "f(x)" and fail the load
// with "undefined exports", and a number or `NULL` is no name either. So a
// call nested a million deep yields nothing here instead of a megabyte of
// text.
std::optional<std::string> export_name_text(ast::Arg arg) {
  const cst::CstElement value = arg.value();
  if (!is_name_token(value)) {
    return std::nullopt;
  }
  std::optional<std::string> text = namespace_argument_text(arg);
  if (!text || !is_bindable_name(*text)) {
    return std::nullopt;
  }
  return text;
}

// The export names among the arguments, in order.
std::vector<std::string> export_name_texts(ast::CallExpr call) {
  std::vector<std::string> texts;
  for (const ast::Arg arg : call.args()) {
    if (std::optional<std::string> text = export_name_text(arg)) {
      texts.push_back(std::move(*text));
    }
  }
  return texts;
}

// Whether `value` is `pkg::name` or `pkg:::name` of two names.
bool is_namespace_access(const cst::CstElement &value) {
  if (!value || !value.is_node() || value.kind() != cst::CstKind::BINARY_EXPR) {
    return false;
  }
  const cst::CstNode node = value.as_node();
  std::size_t names = 0;
  bool colons = false;
  for (const cst::CstElement child : node.children()) {
    if (child.kind() == cst::CstKind::COLON2 || child.kind() == cst::CstKind::COLON3) {
      colons = true;
    } else if (is_name_token(child)) {
      ++names;
    } else if (!cst::is_trivia(child.kind())) {
      return false;
    }
  }
  return colons && names == 2;
}

// One `S3method(generic, class)` or `S3method(generic, class, method)`.
// Each argument is a name or a string, except that the generic may be
// `pkg::generic`; any other argument (`S3method(f(x), cls)`) makes the
// directive register nothing R could find.
void add_s3_method(ast::CallExpr call, NamespaceExports &out) {
  std::vector<std::string> texts;
  bool first = true;
  for (const ast::Arg arg : call.args()) {
    const cst::CstElement value = arg.value();
    // A class may be spelt as a reserved word: `S3method(sha1, NULL)`
    // registers `sha1.NULL`.
    const bool token =
        value && value.is_token() &&
        (value.kind() == cst::CstKind::IDENT || value.kind() == cst::CstKind::STRING);
    if (!token && !(first && is_namespace_access(value))) {
      return;
    }
    first = false;
    if (std::optional<std::string> text = namespace_argument_text(arg)) {
      texts.push_back(std::move(*text));
    }
  }
  if (texts.size() != 2 && texts.size() != 3) {
    return;
  }
  // `pkg::generic` registers the method for another package's generic,
  // once that package is loaded; the method's name has the bare generic.
  std::string_view generic = texts[0];
  if (const std::size_t colons = generic.rfind("::"); colons != std::string_view::npos) {
    generic.remove_prefix(colons + 2);
  }
  std::string signature = std::string(generic) + "." + texts[1];
  // A method registered under a name of its own is known by both names:
  // its function's, and the generic's dispatch (`length` has a method).
  if (texts.size() == 3 && is_bindable_name(texts[2])) {
    out.exports.insert(texts[2]);
    out.s3_methods.insert(std::move(texts[2]));
  } else if (texts.size() == 3) {
    return;
  } else if (is_bindable_name(signature)) {
    out.exports.insert(signature);
  }
  if (is_bindable_name(signature)) {
    out.s3_methods.insert(std::move(signature));
  }
}

void add_import_from(ast::CallExpr call, NamespaceExports &out, bool objects) {
  std::optional<std::string> package;
  for (std::string &text : argument_texts(call)) {
    if (!package) {
      package = text;
      out.import_from_packages.insert(std::move(text));
      continue;
    }
    if (objects) {
      // A later import of a name replaces an earlier one, as it does when
      // R loads the namespace.
      out.imported_from.insert_or_assign(text, *package);
    }
    out.imported_names.insert(std::move(text));
  }
}

void add_import(ast::CallExpr call, NamespaceExports &out) {
  for (const ast::Arg arg : call.args()) {
    if (arg.name()) {
      continue; // `except = ...` and other options
    }
    if (std::optional<std::string> text = namespace_argument_text(arg)) {
      out.imported_packages.insert(std::move(*text));
    }
  }
}

// The `.fixes` of a `useDynLib`: `c(prefix, suffix)` cut at its top-level
// commas (quotes and brackets kept whole), each piece unquoted; any other
// text is the one fix.
std::vector<std::string> parse_fixes(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.size() < 2 || !trimmed.starts_with("c(") || trimmed == "c(" ||
      !trimmed.ends_with(")")) {
    return {std::string(trimmed)};
  }
  const std::string_view inside = trimmed.substr(2, trimmed.size() - 3);
  std::vector<std::string> fixes;
  std::size_t depth = 0;
  std::size_t piece = 0;
  char quote = 0;
  auto take = [&](std::size_t end) {
    fixes.push_back(unquote_namespace_text(inside.substr(piece, end - piece)).value_or(""));
  };
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (quote != 0) {
      if (c == '\\') {
        ++i;
      } else if (c == quote) {
        quote = 0;
      }
      continue;
    }
    if (c == '"' || c == '\'' || c == '`') {
      quote = c;
    } else if (c == '(' || c == '[' || c == '{') {
      ++depth;
    } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
      --depth;
    } else if (c == ',' && depth == 0) {
      take(i);
      piece = i + 1;
    }
  }
  take(inside.size());
  return fixes;
}

// One `useDynLib`: every positional argument after the library names a
// routine, a named argument binds its name; `.registration = TRUE` makes
// the directive's fixes the registration affixes, replacing earlier ones.
void add_dynlib(ast::CallExpr call, NamespaceExports &out) {
  bool positional_seen = false;
  bool registration = false;
  std::vector<std::string> fixes;
  for (const ast::Arg arg : call.args()) {
    std::optional<std::string> text = namespace_argument_text(arg);
    if (!text) {
      continue;
    }
    const std::optional<std::string_view> name = arg.name();
    if (!name) {
      if (positional_seen) {
        out.native_routines.insert(std::move(*text));
      }
      positional_seen = true;
    } else if (*name == ".fixes") {
      fixes = parse_fixes(*text);
    } else if (*name == ".registration") {
      const std::string_view value = trim(*text);
      registration = registration || value == "T" || value == "TRUE";
    } else {
      out.native_routines.emplace(*name);
    }
  }
  if (registration) {
    out.native_registration =
        RegistrationAffixes{fixes.empty() ? "" : fixes[0], fixes.size() < 2 ? "" : fixes[1]};
  }
}

// Each pattern of an `exportPattern` or `exportClassPattern` directive, in
// RE2's syntax: R matches export patterns through `ls(pattern = )`, which
// rewrites a few (`ls_pattern`), and class patterns through `grep()`. A
// pattern R refuses makes the namespace fail to load and is left out.
void add_patterns(ast::CallExpr call, bool through_ls,
                  std::vector<std::unique_ptr<re2::RE2>> &patterns,
                  std::vector<std::string> &unsupported) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  for (const std::string &text : argument_texts(call)) {
    const std::string pattern = through_ls ? ls_pattern(text) : text;
    RRegexTranslation translated = translate_r_regex(pattern);
    if (translated.status == RRegexStatus::Translated) {
      patterns.push_back(std::make_unique<re2::RE2>(translated.re2, options));
    } else if (translated.status == RRegexStatus::Unsupported) {
      unsupported.push_back(pattern);
    }
  }
}

} // namespace

std::optional<std::string> unquote_namespace_text(std::string_view text) {
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) {
    return std::nullopt;
  }
  const char quote = trimmed.front();
  if (trimmed.size() < 2 || (quote != '"' && quote != '\'' && quote != '`') ||
      trimmed.back() != quote) {
    return std::string(trimmed);
  }
  const std::string_view inside = trimmed.substr(1, trimmed.size() - 2);
  std::string out;
  out.reserve(inside.size());
  for (std::size_t i = 0; i < inside.size(); ++i) {
    if (inside[i] != '\\') {
      out.push_back(inside[i]);
      continue;
    }
    if (i + 1 == inside.size()) {
      break; // a backslash right before the closing quote
    }
    const char escaped = inside[++i];
    out.push_back(escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped);
  }
  return out;
}

std::optional<std::string> namespace_argument_text(ast::Arg arg) {
  const cst::CstElement value = arg.value();
  if (!value) {
    return std::nullopt;
  }
  return unquote_namespace_text(value.text());
}

NamespaceExports namespace_exports(std::string_view namespace_text,
                                   std::span<const std::string_view> candidates,
                                   const ns::NamespaceConditions &conditions) {
  NamespaceExports out;
  std::vector<std::unique_ptr<re2::RE2>> patterns;
  std::vector<std::unique_ptr<re2::RE2>> class_patterns;
  SortedNames listed_names;
  SortedNames method_names;
  const cst::ParseResult parsed = ns::parse_namespace(namespace_text);
  for (const ns::NamespaceStatement &statement :
       ns::directive_statements(parsed.root(), conditions)) {
    if (statement.kind != ns::NamespaceStatementKind::DirectiveCall) {
      continue;
    }
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(statement.element.as_node());
    if (!call) {
      continue;
    }
    const std::optional<std::string_view> callee = call->plain_callee_name();
    if (!callee) {
      continue;
    }
    switch (ns::directive_kind(*callee)) {
    case Kind::Export:
    case Kind::ExportClass:
    case Kind::ExportClasses:
    case Kind::ExportMethods:
      for (std::string &text : export_name_texts(*call)) {
        (ns::directive_kind(*callee) == Kind::ExportMethods ? method_names : listed_names)
            .insert(text);
        out.declared_exports.insert(text);
        out.exports.insert(std::move(text));
      }
      break;
    case Kind::ExportPattern:
      add_patterns(*call, true, patterns, out.unsupported_patterns);
      break;
    case Kind::ExportClassPattern:
      add_patterns(*call, false, class_patterns, out.unsupported_class_patterns);
      break;
    case Kind::Import:
      add_import(*call, out);
      break;
    case Kind::ImportFrom:
      add_import_from(*call, out, true);
      break;
    case Kind::ImportClassFrom:
    case Kind::ImportClassesFrom:
    case Kind::ImportMethodsFrom:
      add_import_from(*call, out, false);
      break;
    case Kind::UseDynLib:
      add_dynlib(*call, out);
      break;
    case Kind::S3Method:
      add_s3_method(*call, out);
      break;
    case Kind::None:
      break;
    }
  }
  const auto matches_any = [](std::string_view name,
                              const std::vector<std::unique_ptr<re2::RE2>> &list) {
    return std::any_of(list.begin(), list.end(), [name](const std::unique_ptr<re2::RE2> &pattern) {
      return re2::RE2::PartialMatch(re2::StringPiece(name.data(), name.size()), *pattern);
    });
  };
  // A class pattern matches class names only: an installed code database
  // holds the class `C` as the object `.__C__C`, and the export is `C`.
  // `exportClassPattern("^.+Matrix")` exports no function `addMatrix`.
  // Without class patterns, R matches the class names against the export
  // patterns.
  const bool classes_by_export_patterns =
      class_patterns.empty() && out.unsupported_class_patterns.empty();
  constexpr std::string_view kClassPrefix = ".__C__";
  out.reads_candidates = !patterns.empty() || !class_patterns.empty();
  for (const std::string_view candidate : candidates) {
    if (candidate.starts_with(kClassPrefix)) {
      const std::string_view class_name = candidate.substr(kClassPrefix.size());
      if (matches_any(class_name, classes_by_export_patterns ? patterns : class_patterns)) {
        out.exports.emplace(class_name);
        out.declared_exports.emplace(class_name);
        continue;
      }
    }
    if (matches_any(candidate, patterns)) {
      out.exports.emplace(candidate);
      out.declared_exports.emplace(candidate);
      listed_names.emplace(candidate);
    }
  }
  for (const std::string &name : method_names) {
    if (!listed_names.contains(name)) {
      out.method_only_exports.insert(name);
    }
  }
  return out;
}

std::vector<std::string> namespace_exported_names(std::string_view namespace_text,
                                                  std::span<const std::string_view> candidates) {
  SortedNames exports = namespace_exports(namespace_text, candidates).exports;
  return {std::make_move_iterator(exports.begin()), std::make_move_iterator(exports.end())};
}

} // namespace orvex::project
