/*
 * Turns the `source()` calls of a syntax tree into paths, and turns paths back into R string
 * tokens. Edges and call sites both go through `source_call_arguments` to find the file argument
 * and `literal_of` to accept it, so they agree on which calls name a file. A relative literal then
 * passes through `join_onto_base`, which resolves its `..` lexically. `relative_source_path` and
 * `rewrite_source_path` go the other way, from a directory and a target to the text of a literal.
 * No state is kept between calls.
 */
#include "src/project/source_edges.hpp"

#include "orvex-parser/ast/nodes.hpp"

namespace orvex::project::source {

namespace {

using cst::CstKind;
using cst::CstToken;

bool is_quote(char c) noexcept { return c == '"' || c == '\'' || c == '`'; }

// A `STRING` token that opens and closes with the same quote byte; `r"(x)"`
// starts with `r` and is none.
bool is_quoted_string(CstToken token) noexcept {
  if (!token || ast::element_kind(token) != CstKind::STRING) {
    return false;
  }
  const std::string_view text = token.text();
  // The size test comes first because a lone quote byte would match itself as both front and back.
  // Callers cut one byte off each end with `size() - 2`, which would wrap around for such a token.
  return text.size() >= 2 && is_quote(text.front()) && text.back() == text.front();
}

// The name written before an argument's `=`: the nearest `IDENT`, or quoted
// `STRING` without its quotes, searching backwards from the `=`.
std::optional<std::string_view> argument_name(CstNode arg, std::uint32_t eq_index) noexcept {
  // `i` is one past the child being looked at, so the unsigned counter can reach the first child
  // without wrapping; an `=` at index 0 runs no step.
  for (std::uint32_t i = eq_index; i > 0; --i) {
    const CstToken token = arg.child(i - 1).as_token();
    if (!token) {
      continue;
    }
    if (ast::element_kind(token) == CstKind::IDENT) {
      return token.text();
    }
    if (is_quoted_string(token)) {
      const std::string_view text = token.text();
      return text.substr(1, text.size() - 2);
    }
  }
  return std::nullopt;
}

// The first child at or after `from` that is not a comment, space or line
// break; null when there is none.
CstElement first_non_trivia(CstNode node, std::uint32_t from) noexcept {
  const std::uint32_t count = node.child_count();
  for (std::uint32_t i = from; i < count; ++i) {
    const CstElement element = node.child(i);
    if (!cst::is_trivia(element)) {
      return element;
    }
  }
  return {};
}

// The literal between the quotes of a plainly quoted string token.
std::optional<std::string_view> literal_of(CstElement file) noexcept {
  const CstToken token = file.as_token();
  if (!is_quoted_string(token)) {
    return std::nullopt;
  }
  const std::string_view text = token.text();
  return text.substr(1, text.size() - 2);
}

// `path` with every `..` component removing the name before it; a `..` at
// the root stays at the root, and a leading `..` of a relative path is kept.
Path resolve_parent_components(const Path &path) {
  std::vector<std::string_view> kept;
  for (const std::string_view component : path.components()) {
    // A `..` is kept when nothing precedes it or only another `..` does, so `../../a` stays as it
    // is. After the root it is dropped, and after a name it removes that name:
    // `/p/tests/../R/utils.R` keeps `/`, `p`, `R`, `utils.R`.
    if (component == ".." && !kept.empty() && kept.back() != "..") {
      if (kept.back() != "/") {
        kept.pop_back();
      }
      continue;
    }
    kept.push_back(component);
  }
  std::string text;
  for (const std::string_view component : kept) {
    // The root component already ends in a slash, so `/` followed by `p` gives `/p` and not `//p`.
    if (!text.empty() && text.back() != '/') {
      text += '/';
    }
    text += component;
  }
  // `a/..` cancels down to no components; it becomes `.`, the directory itself, and so differs
  // from an empty input, which stays empty.
  return Path(text.empty() && !path.empty() ? std::string_view(".") : std::string_view(text));
}

// A relative literal joined onto `base`, its `..` resolved.
Path join_onto_base(const Path &base, std::string_view literal) {
  return resolve_parent_components(base.join(Path(literal)));
}

// The callee name token's text when it is an `IDENT`.
std::optional<std::string_view> callee_ident(CstNode node) noexcept {
  const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node);
  if (!call) {
    return std::nullopt;
  }
  const CstToken token = call->callee_name_token();
  if (!token || ast::element_kind(token) != CstKind::IDENT) {
    return std::nullopt;
  }
  return token.text();
}

// Whether a literal is a relative path by the test the rename support uses
// on every platform: `/x`, `\x` and `C:...` are not.
bool is_relative_literal(std::string_view literal) noexcept {
  if (!literal.empty() && (literal.front() == '/' || literal.front() == '\\')) {
    return false;
  }
  // Only the letter and the colon are looked at, so `C:x` counts as a drive path just like `C:/x`,
  // while `1:x` is relative.
  const bool drive =
      literal.size() >= 2 && literal[1] == ':' &&
      ((literal[0] >= 'A' && literal[0] <= 'Z') || (literal[0] >= 'a' && literal[0] <= 'z'));
  return !drive;
}

} // namespace

// An empty optional never equals a string, so a node that is no call, or whose callee is no
// `IDENT`, gives false.
bool is_source_call(CstNode node) noexcept { return callee_ident(node) == "source"; }

SourceCallArguments source_call_arguments(CstNode call) noexcept {
  SourceCallArguments result;
  const CstNode list = ast::arg_list_of(call);
  if (!list) {
    return result;
  }
  // Kept apart from `result.file` because an unnamed argument without a value still uses up the
  // position: a later unnamed one must not move up and become the file.
  bool seen_unnamed = false;
  for (const CstElement child : list.children()) {
    const CstNode arg = child.as_node();
    if (!arg || ast::element_kind(arg) != CstKind::ARG) {
      continue;
    }
    const std::optional<std::uint32_t> eq = ast::index_of_kind(arg, CstKind::ASSIGN_EQ);
    const std::optional<std::string_view> name =
        eq ? argument_name(arg, *eq) : std::optional<std::string_view>();
    // Without an `=` the whole argument is the value and the search starts at its first child;
    // with one it starts just behind the `=`, past any spaces or comments.
    const CstElement value = first_non_trivia(arg, eq ? *eq + 1 : 0);
    if (!name) {
      if (!seen_unnamed) {
        seen_unnamed = true;
        if (!result.file) {
          result.file = value;
        }
      }
    } else if (*name == "file") {
      if (!result.file) {
        result.file = value;
      }
    } else if (*name == "local") {
      const CstToken token = value.as_token();
      result.local = token && ast::element_kind(token) == CstKind::IDENT &&
                     (token.text() == "TRUE" || token.text() == "T");
    }
  }
  return result;
}

SourceEdgeKey source_call_edge(CstNode call, const std::optional<Path> &base) {
  const SourceCallArguments arguments = source_call_arguments(call);
  // The flag is set before the literal is examined, so a call such as `source(path, local = TRUE)`
  // still reports `local` on an edge that has no target.
  SourceEdgeKey edge{.target = std::nullopt, .local = arguments.local};
  const std::optional<std::string_view> literal = literal_of(arguments.file);
  if (!literal) {
    return edge;
  }
  const Path written(*literal);
  if (!base || written.is_absolute()) {
    edge.target = written;
  } else {
    edge.target = join_onto_base(*base, *literal);
  }
  return edge;
}

std::vector<SourceEdgeKey> collect_source_edges(CstNode root, const std::optional<Path> &base) {
  std::vector<SourceEdgeKey> edges;
  for (CstNode statement = root.first_child_node(); statement;
       statement = statement.next_sibling_node()) {
    if (is_source_call(statement)) {
      edges.push_back(source_call_edge(statement, base));
    }
  }
  return edges;
}

std::optional<SourceEdgeKey> statement_source_edge(CstNode statement,
                                                   const std::optional<Path> &base) {
  const std::optional<std::string_view> callee = callee_ident(statement);
  if (callee == "source") {
    return source_call_edge(statement, base);
  }
  if (callee == "sys.source") {
    // An edge without a target is not the same as no edge: it tells the caller that the statement
    // sources something, only not what.
    return SourceEdgeKey{};
  }
  return std::nullopt;
}

std::vector<SourceCallSite> source_call_sites(CstNode root, const std::optional<Path> &base) {
  std::vector<SourceCallSite> sites;
  for (CstNode statement = root.first_child_node(); statement;
       statement = statement.next_sibling_node()) {
    if (!is_source_call(statement)) {
      continue;
    }
    const CstElement file = source_call_arguments(statement).file;
    const std::optional<std::string_view> literal = literal_of(file);
    // Past this test `file` is known to be a quoted token, which is why its first byte can be
    // taken as the quote below. The span covers both quotes, so a token made by
    // `rewrite_source_path` can replace it whole.
    if (!literal) {
      continue;
    }
    const bool relative = is_relative_literal(*literal);
    sites.push_back(SourceCallSite{
        .target = relative && base ? join_onto_base(*base, *literal) : Path(*literal),
        .literal = std::string(*literal),
        .span = file.span(),
        .relative = relative,
        .quote = file.text().front(),
    });
  }
  return sites;
}

std::optional<Path> relative_source_path(const Path &from_dir, const Path &to) {
  const std::vector<std::string_view> from = from_dir.components();
  const std::vector<std::string_view> target = to.components();
  // For `/p/R` and `/p/tests/x.R` the shared components are `/` and `p`, so `common` is 2. `R`
  // then turns into `..`, and `tests` and `x.R` are appended, giving `../tests/x.R`.
  std::size_t common = 0;
  while (common < from.size() && common < target.size() && from[common] == target[common]) {
    ++common;
  }
  std::string text;
  const auto append = [&text](std::string_view component) {
    if (!text.empty()) {
      text += '/';
    }
    text += component;
  };
  for (std::size_t i = common; i < from.size(); ++i) {
    if (from[i] == "/" || from[i] == "..") {
      return std::nullopt;
    }
    // A `.` adds no directory level, so it needs no `..` to climb out of it.
    if (from[i] != ".") {
      append("..");
    }
  }
  for (std::size_t i = common; i < target.size(); ++i) {
    if (target[i] == "/") {
      return std::nullopt;
    }
    append(target[i]);
  }
  return Path(text);
}

std::optional<std::string> rewrite_source_path(const Path &from_dir, const Path &to, char quote) {
  const std::optional<Path> relative = relative_source_path(from_dir, to);
  if (!relative) {
    return std::nullopt;
  }
  std::string token(1, quote);
  for (const char c : relative->str()) {
    // Only the surrounding quote needs the escape: `a"b.R` becomes `"a\"b.R"` between double
    // quotes but `'a"b.R'` between single ones.
    if (c == '\\' || c == quote) {
      token += '\\';
    }
    token += c;
  }
  token += quote;
  return token;
}

} // namespace orvex::project::source
