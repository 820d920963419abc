#include "src/ide/rename.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "orvex-parser/parser/core.hpp"
#include "orvex-parser/parser/unicode_classes.hpp"
#include "src/ide/rename_arguments.hpp"
#include "src/incremental/engine/engine.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project_graph/lookups.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"
#include "src/semantic/builder.hpp"
#include "src/semantic/builtin_symbols.hpp"
#include "src/semantic/package_provider.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::ide {

namespace {

using semantic::NameId;
using semantic::ScopeId;
using semantic::SemanticModel;

constexpr std::array<std::string_view, 19> kReserved{
    "if",       "in",       "NA",          "for",         "Inf",          "NaN",   "else",
    "next",     "TRUE",     "NULL",        "while",       "break",        "FALSE", "repeat",
    "function", "NA_real_", "NA_integer_", "NA_complex_", "NA_character_"};

// The next scalar value of `text` from `at`, which moves past it; none for
// bytes that are not UTF-8.
std::optional<char32_t> next_scalar(std::string_view text, std::size_t &at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  if ((lead & 0xE0U) == 0xC0) {
    length = 2;
    value = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0) {
    length = 3;
    value = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0) {
    length = 4;
    value = lead & 0x07U;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) {
    return std::nullopt;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0U) != 0x80) {
      return std::nullopt;
    }
    value = (value << 6U) | (byte(at + i) & 0x3FU);
  }
  at += length;
  return value;
}

bool ascii_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || ascii_letter(u) || ascii_digit(u) || c == '.' || c == '_';
}

// The file scope of a model.
std::optional<ScopeId> file_scope(const SemanticModel &model) {
  const auto scopes = model.scopes();
  for (std::size_t s = 0; s < scopes.size(); ++s) {
    if (scopes[s].kind == semantic::ScopeKind::File) {
      return static_cast<ScopeId>(s);
    }
  }
  return std::nullopt;
}

// One file of a rename: its model and text, the name as it stands there,
// and the scope whose binding is renamed (none where the name is read
// free, in a file that reads another file's definition).
struct FileRename {
  std::optional<SourceFile> file;
  const SemanticModel &model;
  std::string_view text;
  std::optional<ScopeId> target;
  cst::CstNode root;
  /// A function of the old or the new name may stand further out than the
  /// renamed variable, where a call that passes over the variable lands.
  bool function_further_out = true;
};

// True when a read of `name` from `scope` reaches the renamed variable.
bool reaches_target(const FileRename &f, ScopeId scope, std::string_view name) {
  return binding_scope(f.model, scope, name) == f.target;
}

RenameRefusal refusal(const FileRename &f, TextSpan span, std::string reason) {
  return RenameRefusal{f.file, span, std::move(reason)};
}

// A read that would see another binding after the rename, or a read of the
// new name the renamed binding would capture.
std::optional<RenameRefusal> find_conflict(const FileRename &f, std::string_view name,
                                           std::string_view new_name) {
  if (name == new_name) {
    return std::nullopt;
  }
  const SemanticModel &model = f.model;
  const auto shadowing = [&](ScopeId from) -> std::optional<TextSpan> {
    std::optional<ScopeId> at = from;
    while (at) {
      const auto bound = model.bindings_named(*at, new_name);
      if (!bound.empty()) {
        return model.bindings()[bound.front()].range;
      }
      if (at == f.target) {
        break;
      }
      at = model.scopes()[*at].parent;
    }
    return std::nullopt;
  };
  const auto check_read = [&](ScopeId scope, TextSpan read) -> std::optional<RenameRefusal> {
    if (!reaches_target(f, scope, name)) {
      return std::nullopt;
    }
    if (const std::optional<TextSpan> other = shadowing(scope)) {
      (void)read;
      return refusal(f, *other,
                     "`" + std::string(new_name) + "` is already bound here and a read of `" +
                         std::string(name) + "` would see it");
    }
    return std::nullopt;
  };
  for (const semantic::NameRead &read : model.reads()) {
    if (model.name(read.name) == name) {
      if (auto found = check_read(read.scope, read.range)) {
        return found;
      }
    }
  }
  for (const semantic::InterpolatedRead &read : model.interpolated_reads()) {
    if (model.name(read.name) == name) {
      if (auto found = check_read(read.scope, read.range)) {
        return found;
      }
    }
  }
  for (const semantic::LookupRead &read : model.lookup_reads()) {
    if (model.name(read.name) == name) {
      if (auto found = check_read(read.scope, read.range)) {
        return found;
      }
    }
  }
  if (!f.target) {
    return std::nullopt;
  }
  // The renamed variable's own scope may bind the new name already.
  if (const auto bound = model.bindings_named(*f.target, new_name); !bound.empty()) {
    if (!model.bindings_named(*f.target, name).empty()) {
      return refusal(f, model.bindings()[bound.front()].range,
                     "`" + std::string(new_name) + "` is already bound here");
    }
  }
  // A read of the new name that would now reach the renamed binding.
  const auto captured = [&](ScopeId scope) {
    std::optional<ScopeId> at = scope;
    while (at) {
      if (at == f.target) {
        return true;
      }
      if (!model.bindings_named(*at, new_name).empty()) {
        return false;
      }
      at = model.scopes()[*at].parent;
    }
    return false;
  };
  const auto capture_refusal = [&](TextSpan span) {
    return refusal(f, span,
                   "this read of `" + std::string(new_name) + "` would see the renamed `" +
                       std::string(name) + "`");
  };
  for (const semantic::NameRead &read : model.reads()) {
    if (model.name(read.name) == new_name && captured(read.scope)) {
      return capture_refusal(read.range);
    }
  }
  for (const semantic::InterpolatedRead &read : model.interpolated_reads()) {
    if (model.name(read.name) == new_name && captured(read.scope)) {
      return capture_refusal(read.range);
    }
  }
  return std::nullopt;
}

// The places of `name` inside a string literal read `count` times: the
// contents of a plain string equal to the name, or the name's whole-word
// uses inside the braces of a template. None when the literal holds
// escapes or the uses found are not exactly the reads.
std::optional<std::vector<TextSpan>> names_in_literal(std::string_view text, TextSpan range,
                                                      std::string_view name, std::size_t count) {
  if (range.end > text.size() || range.length() < 2) {
    return std::nullopt;
  }
  const std::string_view literal = text.substr(range.start, range.length());
  const char quote = literal.front();
  if ((quote != '"' && quote != '\'') || literal.back() != quote ||
      literal.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view inside = literal.substr(1, literal.size() - 2);
  if (inside == name) {
    if (count != 1) {
      return std::nullopt;
    }
    return std::vector<TextSpan>{{range.start + 1, range.end - 1}};
  }
  std::vector<TextSpan> found;
  int depth = 0;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (c == '{') {
      ++depth;
      continue;
    }
    if (c == '}') {
      depth = std::max(0, depth - 1);
      continue;
    }
    if (depth == 0 || inside.compare(i, name.size(), name) != 0) {
      continue;
    }
    const bool starts =
        i == 0 || (!name_char(inside[i - 1]) && inside[i - 1] != '$' && inside[i - 1] != '@');
    const std::size_t after = i + name.size();
    const bool ends = after >= inside.size() || !name_char(inside[after]);
    if (starts && ends) {
      const auto start = static_cast<std::uint32_t>(range.start + 1 + i);
      found.push_back({start, static_cast<std::uint32_t>(start + name.size())});
      i = after - 1;
    }
  }
  if (found.size() != count) {
    return std::nullopt;
  }
  return found;
}

// The edits of the names the file reads through strings that reach the
// renamed variable, or a refusal for a string where the name's place is
// not known.
std::variant<std::vector<TextSpan>, RenameRefusal> string_edits(const FileRename &f,
                                                                std::string_view name) {
  // Literal span -> the number of reads of the name it holds.
  std::map<std::uint64_t, std::pair<TextSpan, std::size_t>> literals;
  const auto count = [&](ScopeId scope, TextSpan range) {
    if (reaches_target(f, scope, name)) {
      auto &entry = literals.try_emplace(range.key(), range, 0).first->second;
      ++entry.second;
    }
  };
  for (const semantic::InterpolatedRead &read : f.model.interpolated_reads()) {
    if (f.model.name(read.name) == name) {
      count(read.scope, read.range);
    }
  }
  for (const semantic::LookupRead &read : f.model.lookup_reads()) {
    if (f.model.name(read.name) == name) {
      count(read.scope, read.range);
    }
  }
  std::vector<TextSpan> out;
  for (const auto &[key, entry] : literals) {
    std::optional<std::vector<TextSpan>> spans =
        names_in_literal(f.text, entry.first, name, entry.second);
    if (!spans) {
      return refusal(f, entry.first,
                     "`" + std::string(name) +
                         "` is read inside this string at a place the rename cannot tell");
    }
    out.insert(out.end(), spans->begin(), spans->end());
  }
  return out;
}

// The span an occurrence's edit replaces: a string naming the variable
// (`"f" <- 1`) keeps its quotes.
TextSpan edit_span(std::string_view text, TextSpan span) {
  if (span.length() >= 2 && span.end <= text.size()) {
    const char first = text[span.start];
    if ((first == '"' || first == '\'') && text[span.end - 1] == first) {
      return {span.start + 1, span.end - 1};
    }
  }
  return span;
}

// The start of the line holding `offset`.
std::size_t line_start(std::string_view text, std::size_t offset) {
  const std::size_t newline = text.rfind('\n', offset == 0 ? 0 : offset - 1);
  return newline == std::string_view::npos || offset == 0 ? 0 : newline + 1;
}

// The `@param` names equal to `name` in the roxygen block right above the
// line holding `offset`.
std::vector<TextSpan> roxygen_param_spans(std::string_view text, std::uint32_t offset,
                                          std::string_view name) {
  std::vector<TextSpan> out;
  std::size_t line = line_start(text, offset);
  while (line > 0) {
    const std::size_t previous = line_start(text, line - 1);
    const std::string_view content = text.substr(previous, line - 1 - previous);
    const std::size_t first = content.find_first_not_of(" \t");
    if (first == std::string_view::npos || content.compare(first, 2, "#'") != 0) {
      break;
    }
    constexpr std::string_view kTag = "@param";
    const std::size_t tag = content.find(kTag, first + 2);
    if (tag != std::string_view::npos) {
      std::size_t at = content.find_first_not_of(" \t", tag + kTag.size());
      if (at != std::string_view::npos && at > tag + kTag.size()) {
        const std::size_t end = std::min(content.find_first_of(" \t", at), content.size());
        // `@param x,y` documents both.
        while (at < end) {
          const std::size_t comma = std::min(content.find(',', at), end);
          if (content.substr(at, comma - at) == name) {
            const auto start = static_cast<std::uint32_t>(previous + at);
            out.push_back({start, static_cast<std::uint32_t>(start + name.size())});
          }
          at = comma + 1;
        }
      }
    }
    line = previous;
  }
  return out;
}

// The roxygen tags of a renamed parameter: those above the function that
// declares it (the assignment that holds the function, when there is one).
std::vector<TextSpan> parameter_doc_spans(const FileRename &f, std::string_view name) {
  if (!f.target) {
    return {};
  }
  const TextSpan function = f.model.scopes()[*f.target].range;
  std::uint32_t start = function.start;
  for (const semantic::Binding &binding : f.model.bindings()) {
    if (binding.made_by.start <= function.start && function.end <= binding.made_by.end &&
        f.model.scopes()[binding.scope].kind == semantic::ScopeKind::File) {
      start = std::min(start, binding.made_by.start);
    }
  }
  return roxygen_param_spans(f.text, start, name);
}

// The `export()` entries naming `name` in a NAMESPACE text. One that
// roxygen generates is edited too: until roxygen makes it again from the
// tags (which follow the function), R would refuse to load a package whose
// NAMESPACE exports a name it no longer defines.
std::vector<TextSpan> namespace_export_spans(std::string_view text, std::string_view name) {
  std::vector<TextSpan> out;
  constexpr std::string_view kExport = "export(";
  std::size_t at = 0;
  while ((at = text.find(kExport, at)) != std::string_view::npos) {
    if (at > 0 && name_char(text[at - 1])) {
      at += kExport.size();
      continue;
    }
    const std::size_t open = at + kExport.size();
    const std::size_t close = text.find(')', open);
    if (close == std::string_view::npos) {
      break;
    }
    std::size_t item = open;
    while (item < close) {
      const std::size_t comma = std::min(text.find(',', item), close);
      std::size_t begin = text.find_first_not_of(" \t\r\n", item);
      std::size_t end = comma;
      while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t' ||
                             text[end - 1] == '\n' || text[end - 1] == '\r')) {
        --end;
      }
      if (begin < end && end - begin >= 2 && (text[begin] == '"' || text[begin] == '\'') &&
          text[end - 1] == text[begin]) {
        ++begin;
        --end;
      }
      if (begin < end && text.substr(begin, end - begin) == name) {
        out.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end)});
      }
      item = comma + 1;
    }
    at = close;
  }
  return out;
}

// The NAMESPACE of the package that holds `file`, with the
// edits of its `export(name)` entries; none without one or without entries.
std::optional<OtherFileEdits> namespace_edits(IncrementalDb &snapshot, const Path &file,
                                              std::string_view name) {
  const project_graph::Project &project = project_graph::workspace_project(snapshot);
  const auto member =
      std::find_if(project.files.begin(), project.files.end(),
                   [&](const project_graph::ProjectFile &f) { return f.path == file; });
  if (member == project.files.end() || !member->package_root) {
    return std::nullopt;
  }
  for (const auto &[root, text] : project.namespace_texts) {
    if (root != *member->package_root) {
      continue;
    }
    std::vector<TextSpan> spans = namespace_export_spans(text, semantic::strip_backticks(name));
    if (spans.empty()) {
      return std::nullopt;
    }
    return OtherFileEdits{root.join(Path("NAMESPACE")), text, std::move(spans)};
  }
  return std::nullopt;
}

// True when `span` holds the name itself: as written, backquoted or
// quoted. An implicit read (the parameters `NextMethod()` hands on) spans
// a whole call instead.
bool spans_the_name(std::string_view text, TextSpan span, std::string_view name) {
  if (span.end > text.size()) {
    return false;
  }
  const std::string_view written = text.substr(span.start, span.length());
  if (written == name) {
    return true;
  }
  return written.size() == name.size() + 2 && written.substr(1, name.size()) == name &&
         (written.front() == '`' || written.front() == '"' || written.front() == '\'') &&
         written.back() == written.front();
}

// True when the identifier at `span` is the function a call calls.
bool is_callee(cst::CstNode root, TextSpan span) {
  const cst::CstToken token = root ? root.tree()->token_at_offset(span.start) : cst::CstToken();
  const cst::CstNode parent = token ? token.parent() : cst::CstNode();
  return parent && parent.kind() == cst::CstKind::CALL_EXPR && parent.first_token() == token &&
         token.span() == span;
}

// True when the binding assigns a function written out (`f <- function(x)
// …`): a call of its name reaches it. A call passes over a variable whose
// value is no function, and a parameter's value cannot be told.
bool binds_a_function(cst::CstNode root, const semantic::Binding &binding) {
  if (binding.kind != semantic::BindingKind::Assignment || !root) {
    return false;
  }
  const cst::CstToken token = root.tree()->token_at_offset(binding.made_by.start);
  for (cst::CstNode node = token ? token.parent() : cst::CstNode(); node; node = node.parent()) {
    if (node.span() == binding.made_by) {
      if (node.kind() != cst::CstKind::ASSIGNMENT_EXPR) {
        return false;
      }
      for (const cst::CstElement child : node.children()) {
        if (child.is_node() && child.as_node().kind() == cst::CstKind::FUNCTION_EXPR) {
          return true;
        }
      }
      return false;
    }
    if (node.span().start < binding.made_by.start || node.span().end > binding.made_by.end) {
      break;
    }
  }
  return false;
}

// A call among the occurrences whose callee the rename cannot be sure is
// the renamed variable: R looks a called name up among functions only, so
// a call of `c` skips a `c <- 2` (and a parameter `c` that holds no
// function) and reaches R's `c`, which the renamed call would not. Where
// no function of the old or new name stands further out, such a call
// fails before and after alike.
std::optional<RenameRefusal> call_past_binding(const FileRename &f, std::string_view name,
                                               const std::vector<TextSpan> &occurrences) {
  if (!f.target || !f.function_further_out) {
    return std::nullopt;
  }
  const auto bound = f.model.bindings_named(*f.target, name);
  const bool all_functions =
      !bound.empty() && std::all_of(bound.begin(), bound.end(), [&](semantic::BindingId id) {
        return binds_a_function(f.root, f.model.bindings()[id]);
      });
  if (all_functions) {
    return std::nullopt;
  }
  for (const TextSpan span : occurrences) {
    if (is_callee(f.root, span)) {
      return refusal(f, span,
                     "`" + std::string(name) +
                         "` is called here, and a call passes over a variable that holds no "
                         "function: which `" +
                         std::string(name) + "` it reaches cannot be told");
    }
  }
  return std::nullopt;
}

// True when a function of one of `names` may stand further out than the
// variable of `target`: R's, the package's or one it imports, or a binding
// of a scope around the target. Always for a file-scope variable, whose
// outside the file does not show.
bool function_further_out(IncrementalDb &snapshot, SourceFile file, const SemanticModel &model,
                          std::optional<ScopeId> target,
                          std::initializer_list<std::string_view> names) {
  if (!target || model.scopes()[*target].kind == semantic::ScopeKind::File) {
    return true;
  }
  const semantic::BuiltinPackageProvider builtin;
  const project_graph::Visibility &visibility = project_graph::visible_symbols(snapshot, file);
  if (visibility.attached && !visibility.attached->empty()) {
    return true;
  }
  for (const std::string_view name : names) {
    if (builtin.is_base_symbol(semantic::strip_backticks(name)) ||
        visibility.visible_names.contains_any_spelling(name)) {
      return true;
    }
    for (std::optional<ScopeId> at = model.scopes()[*target].parent; at;
         at = model.scopes()[*at].parent) {
      if (!model.bindings_named(*at, name).empty()) {
        return true;
      }
    }
  }
  return false;
}

// A `<<-` whose variable the model places in the wrong scope. R assigns
// the variable of the nearest function around the assigning one that binds
// the name (the file scope when none does); the model takes the function
// right around it. So where that function binds the name only by such
// assignments, they reach a variable further out: the renamed one, or
// another one when the rename starts from them.
std::optional<RenameRefusal> super_assignment_elsewhere(const FileRename &f,
                                                        std::string_view name) {
  if (!f.target) {
    return std::nullopt;
  }
  const SemanticModel &model = f.model;
  const auto only_super = [&](ScopeId scope) {
    const auto bound = model.bindings_named(scope, name);
    return !bound.empty() && std::all_of(bound.begin(), bound.end(), [&](semantic::BindingId id) {
      return model.bindings()[id].kind == semantic::BindingKind::SuperAssignment;
    });
  };
  const auto in_function = [&](ScopeId scope) {
    return model.scopes()[scope].kind != semantic::ScopeKind::File;
  };
  const auto refused = [&](ScopeId scope) {
    return refusal(f, model.bindings()[model.bindings_named(scope, name).front()].range,
                   "this `<<-` assigns the `" + std::string(name) +
                       "` of a function further out than the one around it, which the rename "
                       "cannot follow");
  };
  if (in_function(*f.target) && only_super(*f.target)) {
    return refused(*f.target);
  }
  for (std::size_t s = 0; s < model.scopes().size(); ++s) {
    const auto scope = static_cast<ScopeId>(s);
    if (scope == *f.target || !in_function(scope) || !only_super(scope)) {
      continue;
    }
    for (std::optional<ScopeId> at = model.scopes()[scope].parent; at;
         at = model.scopes()[*at].parent) {
      if (!model.bindings_named(*at, name).empty() && !only_super(*at)) {
        if (*at == *f.target) {
          return refused(scope);
        }
        break;
      }
    }
  }
  return std::nullopt;
}

// A read at the top level of the file, above the definition there: it
// runs as the file loads, before the definition, and sees another file's
// (one the rename may edit) or a package's. The rename cannot tell which.
std::optional<RenameRefusal> read_before_definition(const FileRename &f, std::string_view name,
                                                    const std::vector<TextSpan> &occurrences) {
  if (!f.target || f.model.scopes()[*f.target].kind != semantic::ScopeKind::File) {
    return std::nullopt;
  }
  for (const semantic::NameRead &read : f.model.reads()) {
    if (read.scope == *f.target && f.model.name(read.name) == name &&
        std::find(occurrences.begin(), occurrences.end(), read.range) == occurrences.end()) {
      return refusal(f, read.range,
                     "this read of `" + std::string(name) +
                         "` comes before its definition in the file, and which one it sees "
                         "cannot be told");
    }
  }
  return std::nullopt;
}

// An assignment of the name inside the renamed variable's scope that the
// model does not record (quoted code such as `eval(substitute(function()
// {...}))`, whose reads it records): the rename would edit the reads
// around it and leave the variable it sets.
std::optional<RenameRefusal> unmodelled_assignment(const FileRename &f, std::string_view name,
                                                   const std::vector<TextSpan> &occurrences) {
  if (!f.target || !f.root) {
    return std::nullopt;
  }
  const TextSpan scope = f.model.scopes()[*f.target].range;
  const auto recorded = [&](TextSpan span) {
    const auto at = [span](const auto &item) { return item.range == span; };
    return std::any_of(f.model.bindings().begin(), f.model.bindings().end(), at) ||
           std::any_of(f.model.reads().begin(), f.model.reads().end(), at) ||
           std::find(occurrences.begin(), occurrences.end(), span) != occurrences.end();
  };
  for (cst::CstToken token = f.root.tree()->token_at_offset(scope.start);
       token && token.span().start < scope.end; token = token.next_token()) {
    const cst::CstNode parent = token.parent();
    if (token.kind() != cst::CstKind::IDENT || !parent ||
        parent.kind() != cst::CstKind::ASSIGNMENT_EXPR ||
        !spans_the_name(f.text, token.span(), name) || recorded(token.span())) {
      continue;
    }
    return refusal(f, token.span(),
                   "this assignment of `" + std::string(name) +
                       "` is in code the rename cannot read (quoted code), so which variable it "
                       "sets cannot be told");
  }
  return std::nullopt;
}

// Everything a rename edits in one file beside the occurrences found by
// navigation: the names inside strings; a refusal for a conflict.
std::optional<RenameRefusal> add_file(const FileRename &f, std::string_view name,
                                      std::string_view new_name,
                                      const std::vector<TextSpan> &occurrences, RenameEdits &out) {
  if (std::optional<RenameRefusal> conflict = find_conflict(f, name, new_name)) {
    return conflict;
  }
  for (const TextSpan span : occurrences) {
    if (!spans_the_name(f.text, span, name)) {
      return refusal(f, span, "`" + std::string(name) + "` is read here without being written out");
    }
  }
  if (std::optional<RenameRefusal> call = call_past_binding(f, name, occurrences)) {
    return call;
  }
  if (std::optional<RenameRefusal> elsewhere = super_assignment_elsewhere(f, name)) {
    return elsewhere;
  }
  if (std::optional<RenameRefusal> early = read_before_definition(f, name, occurrences)) {
    return early;
  }
  if (std::optional<RenameRefusal> quoted = unmodelled_assignment(f, name, occurrences)) {
    return quoted;
  }
  auto strings = string_edits(f, name);
  if (auto *refused = std::get_if<RenameRefusal>(&strings)) {
    return std::move(*refused);
  }
  for (const TextSpan span : occurrences) {
    out.edits.push_back({f.file, edit_span(f.text, span)});
  }
  for (const TextSpan span : std::get<std::vector<TextSpan>>(strings)) {
    out.edits.push_back({f.file, span});
  }
  return std::nullopt;
}

std::uint32_t clamp(const OpenText &document, std::uint32_t offset) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(offset, document.text.view().size()));
}

RenameAnswer finish(RenameEdits edits) {
  if (edits.edits.empty() && edits.other_files.empty()) {
    return std::monostate{};
  }
  return edits;
}

// A top-level definition renamed to a name another file of its package
// already defines at top level: the readers would then see two
// definitions, and which one wins depends on the collation order.
std::optional<RenameRefusal> top_level_conflict(IncrementalDb &snapshot, SourceFile own,
                                                const std::vector<SourceFile> &files,
                                                std::string_view new_name) {
  const std::vector<SourceFile> *members = snapshot.workspace_members();
  for (const SourceFile file : files) {
    const std::optional<Path> &path = snapshot.source_path(file);
    if (!path) {
      continue;
    }
    for (const Path &definer :
         project_graph::reference_candidate_files(snapshot, *path, new_name).definer_files) {
      const std::optional<SourceFile> other = snapshot.source_file_for_path(definer);
      if (!other || members == nullptr ||
          !std::binary_search(members->begin(), members->end(), *other)) {
        continue;
      }
      const std::optional<semantic::SymbolOccurrences> found =
          find_symbol_by_name(incremental::semantic_model(snapshot, *other), new_name);
      if (found && !found->definitions.empty()) {
        return RenameRefusal{*other == own ? std::nullopt : std::optional<SourceFile>(*other),
                             found->definitions.front(),
                             "`" + std::string(new_name) +
                                 "` is already defined at top level here"};
      }
    }
  }
  return std::nullopt;
}

// A new top-level name that dispatch would find by its text: a function
// renamed to `format.money` becomes a method that `format(x)` calls. (A
// method keeps its name: `rename_start` refuses it.)
std::optional<RenameRefusal> s3_method_name(IncrementalDb &snapshot, SourceFile own,
                                            const Symbol &symbol, std::string_view new_name) {
  const SemanticModel &model = incremental::semantic_model(snapshot, own);
  if (const std::optional<std::string> generic =
          s3_generic_of(snapshot, own, model, semantic::strip_backticks(new_name))) {
    return RenameRefusal{
        std::nullopt, symbol.range,
        fmt::format("`{}` would be taken for a method of the S3 generic `{}`", new_name, *generic)};
  }
  return std::nullopt;
}

// The package's files that see its top-level functions though navigation
// counts them as no readers: its tests (testthat runs them in the
// package's namespace) and scripts, added to `files` with their free reads
// of `name`. A file that binds the name at its top level reads its own.
// The package of the first of `files` that defines `name` (`own` counts as
// one), none outside packages.
std::optional<project_graph::FilePackage> defining_package(IncrementalDb &snapshot, SourceFile own,
                                                           std::string_view name,
                                                           const std::vector<SourceFile> &files) {
  for (const SourceFile file : files) {
    if (file == own || find_symbol_by_name(incremental::semantic_model(snapshot, file), name)) {
      if (std::optional<project_graph::FilePackage> package =
              project_graph::file_package(snapshot, file)) {
        return package;
      }
    }
  }
  return std::nullopt;
}

// A read of `name` that a file of the package leaves free and the rename
// would not edit: the project places it elsewhere (a read at the top level
// of another file, which runs as the package loads), though it may see the
// renamed definition. The rename cannot tell which it reads.
std::optional<RenameRefusal>
unedited_package_read(IncrementalDb &snapshot, SourceFile own, std::string_view name,
                      const project_graph::FilePackage &package,
                      const std::map<SourceFile, std::vector<TextSpan>> &spans) {
  for (const project_graph::ProjectFile &member :
       project_graph::workspace_project(snapshot).files) {
    if (member.package_root != package.root) {
      continue;
    }
    const SemanticModel &model = incremental::semantic_model(snapshot, member.file);
    const auto edited = spans.find(member.file);
    for (const TextSpan read : semantic::free_read_ranges(model, name)) {
      if (edited == spans.end() ||
          std::find(edited->second.begin(), edited->second.end(), read) == edited->second.end()) {
        return RenameRefusal{
            member.file == own ? std::nullopt : std::optional<SourceFile>(member.file), read,
            "this read of `" + std::string(name) +
                "` may see the renamed definition, which the rename cannot tell "
                "for sure"};
      }
    }
  }
  return std::nullopt;
}

void add_package_readers(IncrementalDb &snapshot, std::string_view name,
                         const project_graph::FilePackage &package, std::vector<SourceFile> &files,
                         std::map<SourceFile, std::vector<TextSpan>> &spans) {
  for (const project_graph::ProjectFile &member :
       project_graph::workspace_project(snapshot).files) {
    if (member.package_root != package.root ||
        std::find(files.begin(), files.end(), member.file) != files.end()) {
      continue;
    }
    const SemanticModel &model = incremental::semantic_model(snapshot, member.file);
    if (find_symbol_by_name(model, name)) {
      continue;
    }
    std::vector<TextSpan> reads;
    for (const semantic::NameRead &read : model.reads()) {
      if (model.name(read.name) == name && !binding_scope(model, read.scope, name)) {
        reads.push_back(read.range);
      }
    }
    const auto reaches_none = [&](auto list) {
      return std::any_of(list.begin(), list.end(), [&](const auto &read) {
        return model.name(read.name) == name && !binding_scope(model, read.scope, name);
      });
    };
    if (reads.empty() && !reaches_none(model.lookup_reads()) &&
        !reaches_none(model.interpolated_reads())) {
      continue;
    }
    files.push_back(member.file);
    spans[member.file] = std::move(reads);
  }
}

// True when the model reads or binds `name`, spelled exactly so.
bool uses_name(const SemanticModel &model, std::string_view name) {
  const std::optional<NameId> id = model.find_name(name);
  if (!id) {
    return false;
  }
  const auto named = [&](const auto &list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const auto &item) { return item.name == *id; });
  };
  return named(model.reads()) || named(model.bindings()) || named(model.lookup_reads()) ||
         named(model.interpolated_reads());
}

// Why a name the code also writes the other way (`helper` and
// `` `helper` ``) is not renamed: the model keeps the two spellings apart,
// so the rename would edit one and leave the other reading the old name.
// The symbol's file, and every workspace file for a file-scope name.
// Empty when only one spelling occurs.
std::string other_spelling_refusal(IncrementalDb &snapshot, SourceFile own, const Symbol &symbol) {
  const std::string_view name = symbol.name;
  const bool quoted = name.size() > 2 && name.front() == '`' && name.back() == '`';
  const std::string other =
      quoted ? std::string(name.substr(1, name.size() - 2)) : "`" + std::string(name) + "`";
  bool found = uses_name(incremental::semantic_model(snapshot, own), other);
  if (!found && (symbol.kind == SymbolKind::TopLevel || symbol.kind == SymbolKind::Free)) {
    for (const project_graph::ProjectFile &member :
         project_graph::workspace_project(snapshot).files) {
      if (member.file != own &&
          uses_name(incremental::semantic_model(snapshot, member.file), other)) {
        found = true;
        break;
      }
    }
  }
  if (!found) {
    return {};
  }
  return fmt::format("`{}` is written {} backquotes elsewhere, and the rename would leave those "
                     "places reading the old name",
                     semantic::strip_backticks(name), quoted ? "without" : "with");
}

// Why a function whose calls are written with its name's form keeps it:
// `a %+% b` calls `%+%` and `second(x) <- 0` calls `second<-`, and a new
// name, which is a syntactic one, would make neither. Empty otherwise.
std::string called_by_its_form(std::string_view name) {
  const std::string_view bare = semantic::strip_backticks(name);
  if (bare.size() >= 2 && bare.front() == '%' && bare.back() == '%') {
    return fmt::format("`{}` is an operator, called as `a {} b`, and a new name would not be one",
                       bare, bare);
  }
  if (bare.size() > 2 && bare.ends_with("<-")) {
    return fmt::format("`{}` is a replacement function, called as `{}(x) <- value`, and a new "
                       "name would not be one",
                       bare, bare.substr(0, bare.size() - 2));
  }
  return {};
}

// Why a top-level function named `name` keeps its name: S3 dispatch finds
// a method (`format.money`, or one the NAMESPACE registers with
// `S3method`) by its name, so `format(x)` would no longer reach it. Empty
// for any other name.
std::string s3_method_refusal(IncrementalDb &snapshot, SourceFile own, std::string_view name) {
  const std::string_view bare = semantic::strip_backticks(name);
  const project_graph::Visibility &visibility = project_graph::visible_symbols(snapshot, own);
  if (visibility.package_s3_methods && visibility.package_s3_methods->contains(bare)) {
    return fmt::format("`{}` is registered as an S3 method in the NAMESPACE, and dispatch finds "
                       "it by its name",
                       bare);
  }
  if (const std::optional<std::string> generic =
          s3_generic_of(snapshot, own, incremental::semantic_model(snapshot, own), bare)) {
    return fmt::format("`{}` may be a method of the S3 generic `{}`, which dispatch finds by its "
                       "name",
                       bare, *generic);
  }
  return {};
}

// A rename over the snapshot, which holds the document's text as `own`.
// What a rename from `offset` of `own` starts from: the symbol there (none
// where no name stands) and its occurrences, or why the symbol is renamed
// nowhere. Rename and prepareRename both ask it, so the one accepts what
// the other renames.
struct RenameStart {
  std::optional<Symbol> symbol;
  Occurrences occurrences;
  /// Empty when the rename goes ahead (up to the new name's own checks).
  std::string refusal;
};

RenameStart rename_start(IncrementalDb &snapshot, SourceFile own, std::uint32_t offset) {
  RenameStart start;
  start.symbol = symbol_at_offset(snapshot, own, offset);
  if (!start.symbol) {
    return start;
  }
  const Symbol &symbol = *start.symbol;
  if (symbol.kind == SymbolKind::Qualified) {
    start.refusal = fmt::format("`{}` is named with its package `{}`, whose code is not renamed",
                                symbol.name, symbol.package);
  } else if (is_dots_name(symbol.name)) {
    start.refusal = fmt::format("`{}` is not a name a rename can change", symbol.name);
  } else if (std::string problem = called_by_its_form(symbol.name); !problem.empty()) {
    start.refusal = std::move(problem);
  } else {
    start.occurrences = occurrences_of(snapshot, own, symbol);
    if (start.occurrences.uncertain) {
      start.refusal = fmt::format(
          "which definition of `{}` each of its uses sees cannot be told for sure", symbol.name);
    } else if (start.occurrences.list.empty()) {
      start.refusal =
          fmt::format("`{}` is defined nowhere in the workspace (a package's function, or a name "
                      "no file binds)",
                      symbol.name);
    } else if (std::string spelled = other_spelling_refusal(snapshot, own, symbol);
               !spelled.empty()) {
      start.refusal = std::move(spelled);
    } else if (symbol.kind == SymbolKind::TopLevel || symbol.kind == SymbolKind::Free) {
      start.refusal = s3_method_refusal(snapshot, own, symbol.name);
    }
  }
  return start;
}

RenameAnswer rename_in_workspace(IncrementalDb &snapshot, SourceFile own, std::uint32_t offset,
                                 std::string_view new_name) {
  RenameStart start = rename_start(snapshot, own, offset);
  if (!start.symbol) {
    return RenameRefusal{std::nullopt, TextSpan{offset, offset}, "no name stands here"};
  }
  if (!start.refusal.empty()) {
    return RenameRefusal{std::nullopt, start.symbol->range, std::move(start.refusal)};
  }
  const std::optional<Symbol> &symbol = start.symbol;
  const Occurrences &occurrences = start.occurrences;
  std::vector<SourceFile> files;
  std::map<SourceFile, std::vector<TextSpan>> spans;
  for (const Occurrence &occurrence : occurrences.list) {
    auto [entry, made] = spans.try_emplace(occurrence.file);
    if (made) {
      files.push_back(occurrence.file);
    }
    entry->second.push_back(occurrence.span);
  }
  const bool top_level =
      symbol->kind == SymbolKind::TopLevel ||
      std::any_of(files.begin(), files.end(), [&](SourceFile file) {
        return file != own &&
               find_symbol_by_name(incremental::semantic_model(snapshot, file), symbol->name);
      });
  std::optional<project_graph::FilePackage> package;
  if (top_level) {
    package = defining_package(snapshot, own, symbol->name, files);
  }
  if (package) {
    add_package_readers(snapshot, symbol->name, *package, files, spans);
    if (std::optional<RenameRefusal> refused =
            unedited_package_read(snapshot, own, symbol->name, *package, spans)) {
      return std::move(*refused);
    }
  }
  if (top_level && new_name != symbol->name) {
    if (std::optional<RenameRefusal> refused = s3_method_name(snapshot, own, *symbol, new_name)) {
      return std::move(*refused);
    }
    if (std::optional<RenameRefusal> refused = top_level_conflict(snapshot, own, files, new_name)) {
      return std::move(*refused);
    }
  }
  RenameEdits edits;
  bool function_renamed = false;
  for (const SourceFile file : files) {
    const SemanticModel &model = incremental::semantic_model(snapshot, file);
    std::optional<ScopeId> target;
    if (file == own && symbol->scope) {
      target = symbol->scope;
    } else if (find_symbol_by_name(model, symbol->name)) {
      target = file_scope(model);
      function_renamed = true;
    }
    if (file == own && symbol->kind == SymbolKind::TopLevel) {
      function_renamed = true;
    }
    if (target) {
      // Reads the scope chain leads to the renamed binding that navigation
      // leaves out: the call a function makes of itself in its own body,
      // which lies inside the assignment that binds it.
      std::vector<TextSpan> &file_spans = spans[file];
      // A read in the target scope itself is placed by navigation, which
      // knows that a read inside an assignment precedes its binding.
      for (const semantic::NameRead &read : model.reads()) {
        if (model.name(read.name) == symbol->name && read.scope != *target &&
            binding_scope(model, read.scope, symbol->name) == target) {
          file_spans.push_back(read.range);
        }
      }
      std::sort(file_spans.begin(), file_spans.end(),
                [](TextSpan a, TextSpan b) { return a.start < b.start; });
      file_spans.erase(std::unique(file_spans.begin(), file_spans.end()), file_spans.end());
    }
    const DocumentTree tree(snapshot, file);
    const FileRename f{
        file == own ? std::nullopt : std::optional<SourceFile>(file),
        model,
        snapshot.source_text(file).view(),
        target,
        tree.root(),
        function_further_out(snapshot, file, model, target, {symbol->name, new_name})};
    if (std::optional<RenameRefusal> refused =
            add_file(f, symbol->name, new_name, spans[file], edits)) {
      return std::move(*refused);
    }
    if (file == own && symbol->kind == SymbolKind::Parameter) {
      for (const TextSpan span : parameter_doc_spans(f, symbol->name)) {
        edits.edits.push_back({std::nullopt, span});
      }
    }
  }
  if (symbol->kind == SymbolKind::Parameter) {
    // The calls of the function name the parameter in their arguments.
    auto arguments = parameter_argument_edits(snapshot, own, *symbol, new_name);
    if (auto *refused = std::get_if<RenameRefusal>(&arguments)) {
      if (refused->file == own) {
        refused->file.reset();
      }
      return std::move(*refused);
    }
    for (const RenameEdit &edit : std::get<std::vector<RenameEdit>>(arguments)) {
      edits.edits.push_back(edit);
    }
  }
  if (function_renamed) {
    // The package's NAMESPACE, once, found from the first file that
    // defines the name.
    for (const SourceFile file : files) {
      const SemanticModel &model = incremental::semantic_model(snapshot, file);
      const std::optional<Path> &path = snapshot.source_path(file);
      if (!path || !find_symbol_by_name(model, symbol->name)) {
        continue;
      }
      if (std::optional<OtherFileEdits> exports = namespace_edits(snapshot, *path, symbol->name)) {
        edits.other_files.push_back(std::move(*exports));
      }
      break;
    }
  }
  for (RenameEdit &edit : edits.edits) {
    if (edit.file == own) {
      edit.file.reset();
    }
  }
  // The name the rename started from is one it edits: a field (`x$name`)
  // or an argument name is no use of the variable whose edits were found.
  const TextSpan started = edit_span(snapshot.source_text(own).view(), symbol->range);
  if (!edits.edits.empty() &&
      std::none_of(edits.edits.begin(), edits.edits.end(),
                   [&](const RenameEdit &edit) { return !edit.file && edit.span == started; })) {
    return RenameRefusal{std::nullopt, symbol->range,
                         fmt::format("`{}` here is not a use of the variable `{}` that the other "
                                     "places name (a field, or an argument name)",
                                     symbol->name, symbol->name)};
  }
  return finish(std::move(edits));
}

} // namespace

bool is_dots_name(std::string_view name) {
  if (name == "...") {
    return true;
  }
  if (name.size() < 3 || name.substr(0, 2) != "..") {
    return false;
  }
  return std::all_of(name.begin() + 2, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

namespace {

bool is_syntactic_name(std::string_view name) {
  std::size_t at = 0;
  bool first = true;
  while (at < name.size()) {
    const std::optional<char32_t> c = next_scalar(name, at);
    if (!c) {
      return false;
    }
    const bool alphabetic = *c >= 0xAA && parser::unicode::is_alphabetic(*c);
    if (first) {
      const bool dot_start =
          *c == '.' && (name.size() == 1 || !ascii_digit(static_cast<unsigned char>(name[1])));
      if (!ascii_letter(*c) && !alphabetic && !dot_start) {
        return false;
      }
      first = false;
      continue;
    }
    const bool numeric = *c >= 0xB2 && parser::unicode::is_numeric(*c);
    if (!ascii_letter(*c) && !ascii_digit(*c) && *c != '.' && *c != '_' && !alphabetic &&
        !numeric) {
      return false;
    }
  }
  return true;
}

} // namespace

bool is_valid_new_name(std::string_view name) { return !new_name_problem(name); }

std::optional<std::string> new_name_problem(std::string_view name) {
  if (name.empty()) {
    return "the new name is empty";
  }
  for (std::size_t at = 0; at < name.size();) {
    if (!next_scalar(name, at)) {
      return "the new name is not valid UTF-8";
    }
  }
  if (is_dots_name(name)) {
    return fmt::format("`{}` is reserved for the arguments a function passes on", name);
  }
  if (std::find(kReserved.begin(), kReserved.end(), name) != kReserved.end()) {
    return fmt::format("`{}` is a reserved word of R", name);
  }
  if (!is_syntactic_name(name)) {
    return fmt::format("`{}` is not a syntactic R name: one starts with a letter, or a full stop "
                       "not followed by a digit, and holds only letters, digits, full stops and "
                       "underscores",
                       name);
  }
  return std::nullopt;
}

RenameAnswer document_rename(IncrementalDb &snapshot, const OpenText &document,
                             std::uint32_t offset, std::string_view new_name) {
  offset = clamp(document, offset);
  if (std::optional<std::string> problem = new_name_problem(new_name)) {
    const std::optional<Symbol> symbol =
        symbol_at_offset(snapshot, document_tree(snapshot, document).file(), offset);
    return RenameRefusal{std::nullopt, symbol ? symbol->range : TextSpan{offset, offset},
                         std::move(*problem)};
  }
  return rename_in_workspace(snapshot, document_tree(snapshot, document).file(), offset, new_name);
}

PrepareRenameAnswer prepare_rename(IncrementalDb &snapshot, const OpenText &document,
                                   std::uint32_t offset) {
  const DocumentTree tree = document_tree(snapshot, document);
  offset = clamp(document, offset);
  const RenameStart start = rename_start(snapshot, tree.file(), offset);
  if (!start.symbol) {
    return std::monostate{};
  }
  const TextSpan range = start.symbol->range;
  if (!start.refusal.empty()) {
    return RenameRefusal{std::nullopt, range, start.refusal};
  }
  // What no new name could escape (`...` passed on, the function handed on
  // as a value, S3 dispatch, a call that may pass over the variable, an
  // implicit read) refuses before a name is asked: a rename to the old
  // name meets only those.
  if (RenameAnswer same = rename_in_workspace(snapshot, tree.file(), offset, start.symbol->name);
      std::holds_alternative<RenameRefusal>(same)) {
    return std::get<RenameRefusal>(std::move(same));
  }
  // The token the rename starts from, found again in a later text by its
  // parent node.
  const cst::CstToken token = tree.root().tree()->token_at_offset(range.start);
  const cst::CstNode parent = token ? token.parent() : cst::CstNode();
  if (!token || token.span() != range || !parent) {
    return std::monostate{};
  }
  return PreparedRename{range, start.symbol->name, parent.span(), parent.kind(),
                        range.start - parent.span().start};
}

} // namespace orvex::ide
