#include "src/ide/rename_arguments.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/roxygen.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/ide/document_features.hpp"
#include "src/ide/navigation.hpp"
#include "src/incremental/file_queries.hpp"
#include "src/project/description.hpp"
#include "src/project_graph/lookups.hpp"
#include "src/project_graph/project_queries.hpp"
#include "src/project_graph/workspace_project.hpp"
#include "src/semantic/package_provider.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;
using cst::CstNode;
using cst::CstToken;
using semantic::ScopeId;
using semantic::SemanticModel;

// A name as R matches it: backquotes dropped (`` `quote` = 1 `` names
// `quote`).
std::string_view matched_name(std::string_view written) {
  if (written.size() >= 2 && written.front() == '`' && written.back() == '`') {
    return written.substr(1, written.size() - 2);
  }
  return written;
}

// The formals of a function, as R matches them.
struct FormalList {
  std::vector<std::string> names;
  /// The index of `...`; partial matching stops there.
  std::optional<std::size_t> dots;
};

// Where R's matching sends one named argument of a call.
struct ArgumentMatch {
  enum class Kind : std::uint8_t { Formal, Dots, Unused, Several };
  Kind kind = Kind::Unused;
  std::size_t formal = 0;
  /// Matched by a prefix of the formal's name rather than the whole name.
  bool partial = false;
  friend bool operator==(const ArgumentMatch &, const ArgumentMatch &) = default;
};

// R's first two passes over a call's named arguments (`tags`): exact
// names against every formal, then unique prefixes against the formals
// before `...`; what is left goes to `...`, or is an unused argument. A
// formal two arguments claim, or a prefix of two formals, is an error of
// the whole call, marked `Several` on the arguments concerned. Position
// comes last and only fills the formals no name took, so two matchings
// that agree here agree on the positional arguments too.
std::vector<ArgumentMatch> match_named_arguments(const FormalList &formals,
                                                 const std::vector<std::string> &tags) {
  using Kind = ArgumentMatch::Kind;
  std::vector<std::optional<ArgumentMatch>> found(tags.size());
  std::vector<int> exact_claims(formals.names.size(), 0);
  std::vector<int> partial_claims(formals.names.size(), 0);
  for (std::size_t t = 0; t < tags.size(); ++t) {
    for (std::size_t f = 0; f < formals.names.size(); ++f) {
      if (f != formals.dots && formals.names[f] == tags[t]) {
        found[t] = ArgumentMatch{Kind::Formal, f, false};
        ++exact_claims[f];
        break;
      }
    }
  }
  const std::size_t partial_end = formals.dots.value_or(formals.names.size());
  for (std::size_t t = 0; t < tags.size(); ++t) {
    if (found[t] || tags[t].empty()) {
      continue;
    }
    std::optional<std::size_t> only;
    int candidates = 0;
    for (std::size_t f = 0; f < partial_end; ++f) {
      if (exact_claims[f] == 0 && formals.names[f].starts_with(tags[t])) {
        only = f;
        ++candidates;
      }
    }
    if (candidates > 1) {
      found[t] = ArgumentMatch{Kind::Several, 0, true};
    } else if (only) {
      found[t] = ArgumentMatch{Kind::Formal, *only, true};
      ++partial_claims[*only];
    }
  }
  std::vector<ArgumentMatch> out;
  out.reserve(tags.size());
  for (std::size_t t = 0; t < tags.size(); ++t) {
    ArgumentMatch match =
        found[t].value_or(ArgumentMatch{formals.dots ? Kind::Dots : Kind::Unused, 0, false});
    if (match.kind == Kind::Formal &&
        (exact_claims[match.formal] > 1 || partial_claims[match.formal] > 1)) {
      match = ArgumentMatch{Kind::Several, 0, match.partial};
    }
    out.push_back(match);
  }
  return out;
}

std::string describe_match(const FormalList &formals, const ArgumentMatch &match) {
  switch (match.kind) {
  case ArgumentMatch::Kind::Formal:
    return fmt::format("`{}`", formals.names[match.formal]);
  case ArgumentMatch::Kind::Dots:
    return "`...`";
  case ArgumentMatch::Kind::Unused:
    return "no parameter (an unused argument)";
  case ArgumentMatch::Kind::Several:
    return "several parameters (an error)";
  }
  return "";
}

// The renamed function: its formals, and the names before and after.
struct RenamedFormal {
  std::string function_name;
  FormalList before;
  FormalList after;
  std::string_view old_name;
  std::string_view new_name;
};

// One file the rename looks at: its tree and model, and the scope whose
// binding of the function name is the renamed function (none where the
// file reads it free).
struct CallFile {
  SourceFile file;
  DocumentTree tree;
  const SemanticModel &model;
  std::optional<ScopeId> target;
};

RenameRefusal call_refusal(const CallFile &f, TextSpan span, std::string reason) {
  return RenameRefusal{f.file, span, std::move(reason)};
}

// The node above `node`, past the parentheses around it.
CstNode parent_past_parens(CstNode node) {
  CstNode parent = node.parent();
  while (parent && parent.kind() == CstKind::PAREN_EXPR) {
    parent = parent.parent();
  }
  return parent;
}

// The call whose argument list holds the argument `arg`; null otherwise.
CstNode call_of_argument(CstNode arg) {
  const CstNode list = arg ? arg.parent() : CstNode();
  const CstNode call = list ? list.parent() : CstNode();
  return call && list.kind() == CstKind::ARG_LIST && call.kind() == CstKind::CALL_EXPR ? call
                                                                                       : CstNode();
}

// The name of the function a call calls, `pkg::` dropped; empty for other
// callees.
std::string_view callee_of(CstNode call) {
  const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
  return typed ? matched_name(typed->callee_name().value_or("")) : std::string_view();
}

// The name of a named argument as R reads it, or none for an argument
// without one. `known` is false for a quoted name whose text R would read
// otherwise than it is written (escapes, a raw string).
struct ArgumentName {
  std::string name;
  CstToken token;
  bool known = true;
};

std::optional<ArgumentName> argument_name(ast::Arg arg) {
  const CstToken token = arg.name_token();
  if (!token) {
    return std::nullopt;
  }
  if (token.kind() == CstKind::STRING) {
    const bool plain =
        ast::is_plainly_quoted_string(token) && token.text().find('\\') == std::string_view::npos;
    return ArgumentName{std::string(ast::identifier_text(token)), token, plain};
  }
  return ArgumentName{std::string(matched_name(token.text())), token, true};
}

// The span a renamed argument name's edit replaces: a quoted name keeps
// its quotes, a backquoted one becomes the plain new name.
TextSpan argument_edit_span(CstToken token) {
  const TextSpan span = token.span();
  if (token.kind() == CstKind::STRING) {
    return {span.start + 1, span.end - 1};
  }
  return span;
}

bool is_dots_argument(ast::Arg arg) {
  const cst::CstElement value = arg.value();
  return !arg.name_token() && value && value.is_token() && value.as_token().text() == "...";
}

// The edits of one call's arguments (`args`, the arguments of the call or
// of the `list(...)` that `do.call` hands over), or why the call would
// change meaning.
std::optional<RenameRefusal> check_call_arguments(const CallFile &f, const RenamedFormal &r,
                                                  ast::ArgRange args, TextSpan call_span,
                                                  std::vector<RenameEdit> &edits) {
  std::vector<std::string> before_tags;
  std::vector<std::string> after_tags;
  std::vector<ArgumentName> names;
  for (const ast::Arg arg : args) {
    if (is_dots_argument(arg)) {
      return call_refusal(f, call_span,
                          fmt::format("this call of `{}` passes `...` on, and the names that "
                                      "arrive through it cannot be told",
                                      r.function_name));
    }
    std::optional<ArgumentName> name = argument_name(arg);
    if (!name) {
      continue;
    }
    if (!name->known) {
      return call_refusal(f, name->token.span(),
                          fmt::format("the argument name {} of this call of `{}` is read by R "
                                      "otherwise than it is written",
                                      name->token.text(), r.function_name));
    }
    before_tags.push_back(name->name);
    after_tags.push_back(name->name == r.old_name ? std::string(r.new_name) : name->name);
    names.push_back(std::move(*name));
  }
  const std::vector<ArgumentMatch> before = match_named_arguments(r.before, before_tags);
  const std::vector<ArgumentMatch> after = match_named_arguments(r.after, after_tags);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool same =
        before[i].kind == after[i].kind &&
        (before[i].kind != ArgumentMatch::Kind::Formal || before[i].formal == after[i].formal);
    if (same) {
      continue;
    }
    const TextSpan span = names[i].token.span();
    if (before[i].kind == ArgumentMatch::Kind::Formal && before[i].partial &&
        r.before.names[before[i].formal] == r.old_name) {
      return call_refusal(
          f, span,
          fmt::format("in this call of `{}`, `{}` names `{}` by a partial match of its name, and "
                      "would name {} after the rename",
                      r.function_name, names[i].name, r.old_name,
                      describe_match(r.after, after[i])));
    }
    return call_refusal(f, span,
                        fmt::format("in this call of `{}`, the argument `{}` matches {}, and "
                                    "would match {} after the rename",
                                    r.function_name, names[i].name,
                                    describe_match(r.before, before[i]),
                                    describe_match(r.after, after[i])));
  }
  for (const ArgumentName &name : names) {
    if (name.name == r.old_name) {
      edits.push_back({f.file, argument_edit_span(name.token)});
    }
  }
  return std::nullopt;
}

// A `do.call` that calls the function, from its `what` argument `what`:
// the named elements of its literal `list(...)` are the call's arguments.
std::optional<RenameRefusal> check_do_call(const CallFile &f, const RenamedFormal &r, CstNode call,
                                           CstNode what, std::vector<RenameEdit> &edits) {
  // `do.call(what, args, quote, envir)`: `args` is named so, or else the
  // first unnamed argument after `what`.
  std::optional<ast::Arg> named_args;
  std::optional<ast::Arg> unnamed_args;
  for (const ast::Arg arg : ast::args_of(call)) {
    const std::optional<std::string_view> name = arg.name();
    if (!name) {
      if (arg.node() != what && !unnamed_args) {
        unnamed_args = arg;
      }
      continue;
    }
    if (*name == "args") {
      named_args = arg;
    } else if (*name != "what" && *name != "quote" && *name != "envir") {
      return call_refusal(f, arg.name_token().span(),
                          fmt::format("this `do.call` of `{}` names an argument `{}` that is "
                                      "none of its own, so what it calls with cannot be told",
                                      r.function_name, *name));
    }
  }
  const std::optional<ast::Arg> args_arg = named_args ? named_args : unnamed_args;
  if (!args_arg) {
    return std::nullopt; // `do.call(f)` calls it with no arguments
  }
  const cst::CstElement value = args_arg->value();
  const CstNode list = value && value.is_node() ? value.as_node() : CstNode();
  if (!list || list.kind() != CstKind::CALL_EXPR || callee_of(list) != "list") {
    return call_refusal(f, value ? value.span() : args_arg->span(),
                        fmt::format("this `do.call` calls `{}` with arguments whose names cannot "
                                    "be told (not a `list(...)` written out)",
                                    r.function_name));
  }
  return check_call_arguments(f, r, ast::args_of(list), call.span(), edits);
}

// The `do.call` whose `what` argument (set in `what`) is `token`, or null.
CstNode do_call_of(CstToken token, CstNode &what) {
  const CstNode arg = token.parent();
  const std::optional<ast::Arg> typed =
      arg && arg.kind() == CstKind::ARG ? ast::Arg::cast(arg) : std::nullopt;
  if (!typed || typed->value().span() != token.span()) {
    return {};
  }
  const CstNode call = call_of_argument(arg);
  if (!call || callee_of(call) != "do.call") {
    return {};
  }
  if (const std::optional<std::string_view> name = typed->name()) {
    if (*name != "what") {
      return {};
    }
  } else {
    // Unnamed, it is `what` as the first unnamed argument, when no other
    // argument is named so.
    CstNode first_unnamed;
    for (const ast::Arg other : ast::args_of(call)) {
      const std::optional<std::string_view> other_name = other.name();
      if (other_name == std::optional<std::string_view>("what")) {
        return {};
      }
      if (!other_name && !first_unnamed) {
        first_unnamed = other.node();
      }
    }
    if (first_unnamed != arg) {
      return {};
    }
  }
  what = arg;
  return call;
}

// One read of the function's name: a call, a `do.call` of it, or a value
// whose calls cannot be seen.
std::optional<RenameRefusal> check_read(const CallFile &f, const RenamedFormal &r, TextSpan span,
                                        bool looked_up, std::vector<RenameEdit> &edits) {
  const CstToken token = f.tree.root().tree()->token_at_offset(span.start);
  if (!token || token.span() != span) {
    return call_refusal(
        f, span,
        fmt::format("`{}` is used here in a way the rename cannot follow", r.function_name));
  }
  const CstNode parent = token.parent();
  if (!looked_up && parent && parent.kind() == CstKind::CALL_EXPR) {
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(parent);
    if (call && call->callee_name_token() == token) {
      return check_call_arguments(f, r, call->args(), parent.span(), edits);
    }
  }
  CstNode what;
  if (const CstNode call = do_call_of(token, what)) {
    return check_do_call(f, r, call, what, edits);
  }
  if (looked_up && parent && parent.kind() == CstKind::ARG) {
    // `exists("f")` asks whether it is there; no call is made.
    const CstNode call = call_of_argument(parent);
    if (call && callee_of(call) == "exists") {
      return std::nullopt;
    }
  }
  return call_refusal(f, span,
                      fmt::format("`{}` is handed on here as a value, so the calls that reach it "
                                  "and the names they pass cannot be told",
                                  r.function_name));
}

// The R code of a roxygen `@examples` section, with where each piece
// stands in the file: the section's tokens after the tag's name, the `#'`
// markers left out.
struct ExampleCode {
  std::string text;
  /// (offset in `text`, offset in the file, length) of each piece.
  std::vector<std::array<std::uint32_t, 3>> pieces;

  // The file span of `span` of the code; none across pieces.
  [[nodiscard]] std::optional<TextSpan> in_file(TextSpan span) const {
    for (const auto &[code, file, length] : pieces) {
      if (span.start >= code && span.end <= code + length) {
        return TextSpan{file + (span.start - code), file + (span.end - code)};
      }
    }
    return std::nullopt;
  }
};

ExampleCode example_code(CstNode section) {
  ExampleCode out;
  bool after_name = false;
  const CstToken last = section.last_token();
  for (CstToken token = section.first_token(); token; token = token.next_token()) {
    if (after_name && token.kind() != CstKind::ROXYGEN_MARKER) {
      out.pieces.push_back(
          {static_cast<std::uint32_t>(out.text.size()), token.span().start, token.span().length()});
      out.text += token.text();
    }
    after_name = after_name || token.kind() == CstKind::ROXYGEN_TAG_NAME;
    if (token == last) {
      break;
    }
  }
  return out;
}

// The calls of the function in the roxygen examples of a file, which
// `R CMD check` runs: their arguments are edited like the code's.
std::optional<RenameRefusal> check_examples(const CallFile &f, const RenamedFormal &r,
                                            std::vector<RenameEdit> &edits) {
  const CstNode root = f.tree.root();
  if (root.text().find("@examples") == std::string_view::npos) {
    return std::nullopt;
  }
  for (const cst::WalkEvent event : root.preorder()) {
    const CstNode section =
        event.kind == cst::WalkEvent::Kind::Enter ? event.element.as_node() : CstNode();
    if (!section || section.kind() != CstKind::ROXYGEN_SECTION) {
      continue;
    }
    const std::optional<ast::RoxygenSection> typed = ast::RoxygenSection::cast(section);
    const std::optional<ast::RoxygenTag> tag = typed ? typed->tag() : std::nullopt;
    if (!tag || !tag->is_examples()) {
      continue;
    }
    const ExampleCode code = example_code(section);
    if (code.text.find(r.function_name) == std::string::npos) {
      continue;
    }
    const cst::ParseResult parsed = parser::core::parse(code.text, parser::core::ParseOptions{});
    const auto refuse_here = [&](TextSpan span, std::string reason) {
      return call_refusal(f, code.in_file(span).value_or(tag->span()), std::move(reason));
    };
    if (!parsed.ok()) {
      return call_refusal(f, tag->span(),
                          fmt::format("these examples do not parse, so their calls of `{}` "
                                      "cannot be checked",
                                      r.function_name));
    }
    const CallFile example{f.file, f.tree, f.model, std::nullopt};
    const CstNode example_root = parsed.root();
    const CstToken last = example_root.last_token();
    for (CstToken token = example_root.first_token(); token; token = token.next_token()) {
      if (token.kind() == CstKind::IDENT && token.text() == r.function_name) {
        CstNode call = token.parent();
        if (call && call.kind() == CstKind::BINARY_EXPR) {
          call = call.parent(); // `pkg::f(...)`
        }
        const std::optional<ast::CallExpr> typed_call =
            call ? ast::CallExpr::cast(call) : std::nullopt;
        if (!typed_call || typed_call->callee_name_token() != token) {
          return refuse_here(token.span(),
                             fmt::format("`{}` is handed on as a value in these examples, so "
                                         "the calls that reach it cannot be told",
                                         r.function_name));
        }
        std::vector<RenameEdit> found;
        if (std::optional<RenameRefusal> refused =
                check_call_arguments(example, r, typed_call->args(), call.span(), found)) {
          return refuse_here(refused->span, refused->reason + " (in the examples)");
        }
        for (const RenameEdit &edit : found) {
          const std::optional<TextSpan> at = code.in_file(edit.span);
          if (!at) {
            return refuse_here(edit.span, "an argument name of these examples cannot be placed");
          }
          edits.push_back({f.file, *at});
        }
      }
      if (token == last) {
        break;
      }
    }
  }
  return std::nullopt;
}

// The calls of the package's function written `pkg::f(...)` or
// `pkg:::f(...)` in the workspace's files (a test file's, another
// package's), which name resolution never follows.
std::optional<RenameRefusal> check_qualified_calls(IncrementalDb &snapshot,
                                                   std::string_view package, const RenamedFormal &r,
                                                   std::vector<RenameEdit> &edits) {
  const std::vector<SourceFile> *members = snapshot.workspace_members();
  if (members == nullptr) {
    return std::nullopt;
  }
  for (const SourceFile file : *members) {
    const SemanticModel &model = incremental::semantic_model(snapshot, file);
    const std::span<const semantic::NameId> qualified = model.qualified_names();
    if (std::none_of(qualified.begin(), qualified.end(),
                     [&](semantic::NameId name) { return model.name(name) == r.function_name; })) {
      continue;
    }
    const DocumentTree tree(snapshot, file);
    const CallFile f{file, tree, model, std::nullopt};
    const CstNode root = tree.root();
    const CstToken last = root.last_token();
    for (CstToken token = root.first_token(); token; token = token.next_token()) {
      const CstNode parent = token.parent();
      if (token.kind() == CstKind::IDENT && token.text() == r.function_name && parent &&
          parent.kind() == CstKind::BINARY_EXPR) {
        const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(parent);
        const std::optional<ast::NamespaceAccess> access =
            binary ? binary->namespace_access() : std::nullopt;
        if (access && access->name_token == token && access->package == package) {
          const CstNode call = parent.parent();
          const std::optional<ast::CallExpr> typed =
              call ? ast::CallExpr::cast(call) : std::nullopt;
          if (!typed || typed->callee_name_token() != token) {
            return call_refusal(f, parent.span(),
                                fmt::format("`{}` is handed on here as a value, so the calls that "
                                            "reach it and the names they pass cannot be told",
                                            parent.text()));
          }
          if (std::optional<RenameRefusal> refused =
                  check_call_arguments(f, r, typed->args(), call.span(), edits)) {
            return refused;
          }
        }
      }
      if (token == last) {
        break;
      }
    }
  }
  return std::nullopt;
}

// The body of a function that passes its calls on by their names (S3 or
// S4 dispatch), or reads its own call, where a parameter's name is seen
// at run time.
std::optional<std::string> body_problem(CstNode function, std::string_view function_name) {
  const std::optional<ast::FunctionExpr> typed = ast::FunctionExpr::cast(function);
  const cst::CstElement body = typed ? typed->body() : cst::CstElement();
  if (!body) {
    return std::nullopt;
  }
  const std::string shown =
      function_name.empty() ? std::string("the function") : fmt::format("`{}`", function_name);
  CstToken token = body.is_token() ? body.as_token() : body.as_node().first_token();
  const CstToken last = body.is_token() ? body.as_token() : body.as_node().last_token();
  while (token) {
    if (token.kind() == CstKind::IDENT) {
      const std::string_view text = token.text();
      if (text == "UseMethod" || text == "standardGeneric") {
        return fmt::format("{} hands its calls on to methods (`{}`), whose parameters keep "
                           "their names",
                           shown, text);
      }
      if (text == "NextMethod") {
        return fmt::format("{} hands its parameters on to the next method (`NextMethod`), "
                           "which receives them by their names",
                           shown);
      }
      if (text == "match.call" || text == "sys.call" || text == "sys.function" ||
          text == "Recall" || text == "formals") {
        return fmt::format("the body of {} reads its own call or formals (`{}`), where the "
                           "parameter's name is seen",
                           shown, text);
      }
    }
    if (token == last) {
      break;
    }
    token = token.next_token();
  }
  return std::nullopt;
}

// Callees that keep the function they are given, or call it with names
// the call does not show: the rename cannot see those calls.
constexpr std::array<std::string_view, 14> kKeepingCallees{"list",
                                                           "c",
                                                           "structure",
                                                           "setMethod",
                                                           "setGeneric",
                                                           "setValidity",
                                                           "setReplaceMethod",
                                                           "do.call",
                                                           "Recall",
                                                           ".mapply",
                                                           "match.fun",
                                                           "assign",
                                                           "makeActiveBinding",
                                                           "new"};

bool names_unseen_arguments(std::string_view callee) {
  return std::find(kKeepingCallees.begin(), kKeepingCallees.end(), callee) !=
             kKeepingCallees.end() ||
         callee.starts_with("pmap") || callee.starts_with("pwalk") ||
         callee.starts_with("invoke") || callee == "exec";
}

// A function written as an argument of a call (`lapply(xs, function(item)
// ...)`): the call that receives it calls it, with the names of the
// arguments it passes on. Those are seen only as the call's own named
// arguments and its `...`.
std::optional<RenameRefusal> check_lambda(const CallFile &f, CstNode arg, std::string_view old_name,
                                          std::string_view new_name) {
  const CstNode call = call_of_argument(arg);
  const std::string_view callee = call ? callee_of(call) : std::string_view();
  const std::optional<ast::Arg> typed = ast::Arg::cast(arg);
  const TextSpan function_span = typed ? typed->value().span() : arg.span();
  if (!call || callee.empty() || names_unseen_arguments(callee)) {
    return call_refusal(f, function_span,
                        "this function is handed to a call that keeps it or calls it with names "
                        "the code does not show, so the calls that reach it cannot be told");
  }
  const auto related = [&](std::string_view tag) {
    return !tag.empty() && (old_name.starts_with(tag) || new_name.starts_with(tag));
  };
  for (const ast::Arg other : ast::args_of(call)) {
    if (other.node() == arg) {
      continue;
    }
    if (is_dots_argument(other)) {
      return call_refusal(f, other.value().span(),
                          fmt::format("`{}` passes `...` on, and the function it is given may "
                                      "be called with any of its names",
                                      callee));
    }
    const std::optional<ArgumentName> name = argument_name(other);
    if (name && (!name->known || related(name->name))) {
      return call_refusal(f, name->token.span(),
                          fmt::format("`{}` may pass its argument `{}` on to the function it is "
                                      "given by name",
                                      callee, name->name));
    }
  }
  return std::nullopt;
}

// The place that binds the function to a name: the assignment's target
// token; null (with a refusal) when the function is no named binding's
// value or is also used as a value where it stands.
struct FunctionBinding {
  CstToken target;
  std::optional<RenameRefusal> refusal;
  /// The function is an argument of a call: `lambda` is that argument.
  CstNode lambda;
};

FunctionBinding binding_of_function(const CallFile &f, CstNode function) {
  const CstNode parent = parent_past_parens(function);
  const auto refuse = [&](std::string reason) {
    return FunctionBinding{{}, call_refusal(f, function.span(), std::move(reason)), {}};
  };
  if (parent && parent.kind() == CstKind::ARG) {
    return FunctionBinding{{}, std::nullopt, parent};
  }
  const std::optional<ast::AssignmentExpr> assignment =
      parent ? ast::AssignmentExpr::cast(parent) : std::nullopt;
  if (!assignment || assignment->op_kind() == CstKind::WALRUS ||
      assignment->side(true).span() != function.span() || !assignment->target_token() ||
      !assignment->target_name()) {
    return refuse("this function is not bound to a name, so the calls that reach it cannot be "
                  "told");
  }
  // The assignment's own value is the function too: `g <- f <- function`,
  // `lapply(xs, f <- function(x) x)`, or the value a function returns.
  const CstNode above = parent.parent();
  const CstKind above_kind = above ? above.kind() : CstKind::ROOT;
  bool returned = above_kind == CstKind::FUNCTION_EXPR;
  if (above_kind == CstKind::BLOCK_EXPR && above.parent() &&
      above.parent().kind() == CstKind::FUNCTION_EXPR) {
    CstNode last;
    for (const cst::CstElement child : above.children()) {
      if (child.is_node()) {
        last = child.as_node();
      }
    }
    returned = last == parent;
  }
  if (returned || above_kind == CstKind::ASSIGNMENT_EXPR || above_kind == CstKind::ARG ||
      above_kind == CstKind::PAREN_EXPR) {
    return refuse(fmt::format("the function bound to `{}` is also used as a value here, so the "
                              "calls that reach it cannot be told",
                              *assignment->target_name()));
  }
  return FunctionBinding{assignment->target_token(), std::nullopt, {}};
}

// The formals of a `FUNCTION_EXPR`.
FormalList formals_of(CstNode function) {
  FormalList out;
  const std::optional<ast::FunctionExpr> typed = ast::FunctionExpr::cast(function);
  if (!typed) {
    return out;
  }
  for (const ast::ParamName param : typed->param_names()) {
    const std::string_view name = matched_name(param.name);
    if (name == "..." && !out.dots) {
      out.dots = out.names.size();
    }
    out.names.emplace_back(name);
  }
  return out;
}

} // namespace

std::optional<semantic::ScopeId> binding_scope(const semantic::SemanticModel &model,
                                               semantic::ScopeId scope, std::string_view name) {
  std::optional<semantic::ScopeId> at = scope;
  while (at) {
    if (!model.bindings_named(*at, name).empty()) {
      return at;
    }
    at = model.scopes()[*at].parent;
  }
  return std::nullopt;
}

std::variant<std::vector<RenameEdit>, RenameRefusal>
parameter_argument_edits(IncrementalDb &snapshot, SourceFile own, const Symbol &parameter,
                         std::string_view new_name) {
  std::vector<RenameEdit> edits;
  if (!parameter.scope) {
    return edits;
  }
  const DocumentTree own_tree(snapshot, own);
  const SemanticModel &own_model = own_tree.model();
  const TextSpan function_span = own_model.scopes()[*parameter.scope].range;
  // The `FUNCTION_EXPR` of the parameter's scope, above its name.
  CstNode function;
  const CstToken name_token = own_tree.root().tree()->token_at_offset(parameter.range.start);
  for (CstNode at = name_token ? name_token.parent() : CstNode(); at; at = at.parent()) {
    if (at.kind() == CstKind::FUNCTION_EXPR && at.span() == function_span) {
      function = at;
      break;
    }
  }
  CallFile own_file{own, own_tree, own_model, std::nullopt};
  if (!function) {
    return call_refusal(own_file, parameter.range,
                        "the function that declares this parameter cannot be found");
  }
  RenamedFormal r;
  r.before = formals_of(function);
  r.after = r.before;
  r.old_name = matched_name(parameter.name);
  r.new_name = new_name;
  for (std::string &formal : r.after.names) {
    if (formal == matched_name(parameter.name)) {
      formal = std::string(new_name);
    }
  }
  const FunctionBinding bound = binding_of_function(own_file, function);
  if (bound.refusal) {
    return *bound.refusal;
  }
  if (bound.lambda) {
    if (const std::optional<std::string> problem = body_problem(function, "")) {
      return call_refusal(own_file, function.span(), *problem);
    }
    if (std::optional<RenameRefusal> refused =
            check_lambda(own_file, bound.lambda, parameter.name, new_name)) {
      return std::move(*refused);
    }
    return edits;
  }
  r.function_name = std::string(ast::identifier_text(bound.target));
  if (const std::optional<std::string> problem = body_problem(function, r.function_name)) {
    return call_refusal(own_file, function.span(), *problem);
  }
  if (const std::optional<std::string> generic =
          s3_generic_of(snapshot, own, own_model, r.function_name)) {
    return call_refusal(own_file, bound.target.span(),
                        fmt::format("`{}` may be a method of the S3 generic `{}`, whose calls "
                                    "pass it their named arguments by dispatch",
                                    r.function_name, *generic));
  }
  const std::optional<Symbol> function_symbol =
      symbol_at_offset(snapshot, own, bound.target.span().start);
  if (!function_symbol || !function_symbol->binding || !function_symbol->scope) {
    return call_refusal(own_file, bound.target.span(),
                        fmt::format("which calls reach `{}` cannot be told", r.function_name));
  }
  const Occurrences occurrences = occurrences_of(snapshot, own, *function_symbol);
  if (occurrences.uncertain) {
    return call_refusal(own_file, bound.target.span(),
                        fmt::format("which definition of `{}` each of its calls sees cannot be "
                                    "told for sure",
                                    r.function_name));
  }
  // Each file's reads in order, the symbol's own file first.
  std::vector<SourceFile> files{own};
  std::map<SourceFile, std::vector<Occurrence>> per_file;
  for (const Occurrence &occurrence : occurrences.list) {
    auto [entry, made] = per_file.try_emplace(occurrence.file);
    if (made && occurrence.file != own) {
      files.push_back(occurrence.file);
    }
    entry->second.push_back(occurrence);
  }
  // The package's other files that navigation does not count as readers
  // (its tests, its `data-raw/` scripts) see its functions as well: a free
  // read of the name there is a call of this function.
  std::set<SourceFile> package_readers;
  if (function_symbol->kind == SymbolKind::TopLevel) {
    const std::optional<project_graph::FilePackage> package =
        project_graph::file_package(snapshot, own);
    for (const project_graph::ProjectFile &member :
         project_graph::workspace_project(snapshot).files) {
      if (package && member.package_root == package->root && !per_file.contains(member.file) &&
          member.file != own) {
        files.push_back(member.file);
        package_readers.insert(member.file);
      }
    }
  }
  const TextSpan own_binding = bound.target.span();
  for (const SourceFile file : files) {
    const DocumentTree tree(snapshot, file);
    const SemanticModel &model = tree.model();
    // Another file's reads reach its own file-scope definition, or none.
    std::optional<ScopeId> target;
    if (file == own) {
      target = function_symbol->scope;
    } else if (!package_readers.contains(file) && find_symbol_by_name(model, r.function_name)) {
      for (std::size_t s = 0; s < model.scopes().size() && !target; ++s) {
        if (model.scopes()[s].kind == semantic::ScopeKind::File) {
          target = static_cast<ScopeId>(s);
        }
      }
    }
    const CallFile f{file, tree, model, target};
    // The reads of the name: those navigation found, and those the scope
    // chain leads to the function, such as a recursive call in its own
    // body.
    std::vector<TextSpan> reads;
    for (const Occurrence &occurrence : per_file[file]) {
      if (!occurrence.definition) {
        reads.push_back(occurrence.span);
      } else if (file != own || occurrence.span != own_binding) {
        return call_refusal(f, occurrence.span,
                            fmt::format("`{}` is bound here too, so which function its calls "
                                        "reach cannot be told",
                                        r.function_name));
      }
    }
    for (const semantic::NameRead &read : model.reads()) {
      if (model.name(read.name) == r.function_name &&
          binding_scope(model, read.scope, r.function_name) == target) {
        reads.push_back(read.range);
      }
    }
    std::sort(reads.begin(), reads.end(), [](TextSpan a, TextSpan b) { return a.start < b.start; });
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    for (const TextSpan read : reads) {
      if (std::optional<RenameRefusal> refused = check_read(f, r, read, false, edits)) {
        return std::move(*refused);
      }
    }
    for (const semantic::LookupRead &read : model.lookup_reads()) {
      if (model.name(read.name) == r.function_name &&
          binding_scope(model, read.scope, r.function_name) == target) {
        if (std::optional<RenameRefusal> refused = check_read(f, r, read.range, true, edits)) {
          return std::move(*refused);
        }
      }
    }
    if (std::optional<RenameRefusal> refused = check_examples(f, r, edits)) {
      return std::move(*refused);
    }
    for (const semantic::InterpolatedRead &read : model.interpolated_reads()) {
      if (model.name(read.name) == r.function_name &&
          binding_scope(model, read.scope, r.function_name) == target) {
        return call_refusal(f, read.range,
                            fmt::format("`{}` is called inside this string, whose arguments "
                                        "the rename does not edit",
                                        r.function_name));
      }
    }
  }
  if (function_symbol->kind == SymbolKind::TopLevel) {
    const std::optional<project_graph::FilePackage> package =
        project_graph::file_package(snapshot, own);
    if (package && package->description && package->description->package) {
      if (std::optional<RenameRefusal> refused =
              check_qualified_calls(snapshot, *package->description->package, r, edits)) {
        return std::move(*refused);
      }
    }
  }
  // A `do.call("f", …)` is both a read and a lookup of `f`: one edit each.
  std::sort(edits.begin(), edits.end(), [](const RenameEdit &a, const RenameEdit &b) {
    return std::pair(a.file, a.span.start) < std::pair(b.file, b.span.start);
  });
  edits.erase(std::unique(edits.begin(), edits.end()), edits.end());
  return edits;
}

std::optional<std::string> s3_generic_of(IncrementalDb &snapshot, SourceFile own,
                                         const SemanticModel &model, std::string_view name) {
  const semantic::BuiltinPackageProvider builtin;
  const std::optional<Path> &path = snapshot.source_path(own);
  // Longest first: `as.data.frame.brackets` belongs to `as.data.frame`.
  for (std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0;
       dot = name.rfind('.', dot - 1)) {
    if (dot + 1 >= name.size()) {
      continue;
    }
    const std::string_view generic = name.substr(0, dot);
    // `as` and `is` of the methods package dispatch on S4 classes only:
    // `as.yaml` and `is.unique` are no methods of theirs.
    bool defined = builtin.is_base_symbol(generic) && generic != "as" && generic != "is";
    for (std::size_t s = 0; !defined && s < model.scopes().size(); ++s) {
      defined = model.scopes()[s].kind == semantic::ScopeKind::File &&
                !model.bindings_named(static_cast<ScopeId>(s), generic).empty();
    }
    if (!defined && path) {
      defined = !project_graph::definitions_visible_from(snapshot, *path, generic).empty();
    }
    if (defined) {
      return std::string(generic);
    }
  }
  return std::nullopt;
}

} // namespace orvex::ide
