#include "src/linter/fix/fix_applicability.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/ast/quoting.hpp"
#include "orvex-parser/ast/tokens.hpp"
#include "orvex-parser/parser/lexer.hpp"
#include "src/linter/fix/expression_code_facts.hpp"
#include "src/project/sorted_names.hpp"
#include "src/project_graph/project_graph.hpp"
#include "src/rindex/default_packages.hpp"
#include "src/semantic/model.hpp"
#include "src/semantic/package_provider.hpp"

namespace orvex::linter {

namespace {

using cst::CstKind;
using cst::CstNode;
using cst::TextSpan;
using parser::lexer::LexKind;

// Spans that may nest and overlap, asked whether one of them covers a byte
// range: sorted by start, with the furthest end reached so far, so one
// binary search answers.
class SpanCover {
public:
  explicit SpanCover(std::vector<TextSpan> spans) : spans_(std::move(spans)) {
    std::ranges::sort(spans_, {}, &TextSpan::start);
    furthest_end_.reserve(spans_.size());
    std::uint32_t furthest = 0;
    for (const TextSpan &span : spans_) {
      furthest = std::max(furthest, span.end);
      furthest_end_.push_back(furthest);
    }
  }

  /// True when a span starting at or before `start` reaches `end`.
  [[nodiscard]] bool covers(std::uint64_t start, std::uint64_t end) const {
    const auto after = std::ranges::upper_bound(
        spans_, start, {}, [](const TextSpan &span) { return std::uint64_t{span.start}; });
    if (after == spans_.begin()) {
      return false;
    }
    return furthest_end_[static_cast<std::size_t>(after - spans_.begin()) - 1] >= end;
  }

  /// True when a span shares a byte with [start, end), or holds `start`
  /// inside it when the range is empty: one starts before `end` and ends
  /// after `start`.
  [[nodiscard]] bool overlaps(std::uint64_t start, std::uint64_t end) const {
    const auto after = std::ranges::lower_bound(
        spans_, end, {}, [](const TextSpan &span) { return std::uint64_t{span.start}; });
    if (after == spans_.begin()) {
      return false;
    }
    return furthest_end_[static_cast<std::size_t>(after - spans_.begin()) - 1] > start;
  }

private:
  std::vector<TextSpan> spans_;
  std::vector<std::uint32_t> furthest_end_;
};

// Calls whose arguments are not ordinary code run here.
bool quotes_its_arguments(std::string_view name, std::size_t arguments) noexcept {
  // The methods of a reference class (and of an R6 class) read the object's
  // fields and methods by their bare names: `T` there may be a field.
  if (name == "setRefClass" || name == "R6Class") {
    return true;
  }
  // `vars(T)` (dplyr's and ggplot2's) quotes names that select columns
  // of the data it is given to.
  if (name == "vars") {
    return true;
  }
  // `stopifnot(x == T)` says "x == T is not TRUE": the message is the code.
  if (name == "stopifnot" || name.starts_with("expect_") || name == "evalq" || name == "rm" ||
      name == "remove") {
    return true;
  }
  // `local(expr, envir = e)` evaluates `expr` in `e`, whose bindings the
  // file does not show.
  return name == "local" && arguments >= 2;
}

// `Gen$methods(...)`: methods added to a reference class, which read its
// fields by their bare names.
bool adds_reference_class_methods(CstNode call) {
  const cst::CstElement callee = ast::element_before_kind(call, CstKind::LPAREN);
  if (!callee.is_node()) {
    return false;
  }
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(callee.as_node());
  const std::optional<ast::BinaryParts> parts = binary ? binary->parts() : std::nullopt;
  return parts && ast::element_kind(parts->op) == CstKind::DOLLAR && parts->rhs.is_token() &&
         parts->rhs.as_token().text() == "methods";
}

// A name as written in code or in a string: quotes and backticks aside.
std::string_view unquoted(std::string_view text) noexcept {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'' || text.front() == '`') &&
      text.back() == text.front()) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

// The value of the first argument of `call` that has no name, or of the
// one named `name`.
cst::CstElement first_or_named_argument(const ast::CallExpr &call, std::string_view name) {
  for (const ast::Arg &argument : call.args()) {
    const std::optional<std::string_view> argument_name = argument.name();
    if (!argument_name || *argument_name == name) {
      return argument.value();
    }
  }
  return {};
}

// Calls that bind names no code of the file shows: loading, attaching and
// evaluating code or data (`eval(parse(text = "T <- 0"))`), an `assign()`
// whose name is computed, a `do.call()` of an assignment.
bool binds_dynamically(const ast::CallExpr &call, std::string_view name) {
  // An environment made from a list holds bindings no code shows, which a
  // function given it as its environment reads (`environment(f) <-
  // list2env(list(T = 0))`).
  if (name == "load" || name == "attach" || name == "sys.source" || name == "eval" ||
      name == "evalq" || name == "eval.parent" || name == "list2env" || name == "as.environment") {
    return true;
  }
  if (name == "assign" || name == "delayedAssign" || name == "makeActiveBinding") {
    const cst::CstElement target =
        first_or_named_argument(call, name == "makeActiveBinding" ? "sym" : "x");
    return !target || ast::element_kind(target) != CstKind::STRING;
  }
  if (name == "do.call") {
    const cst::CstElement what = first_or_named_argument(call, "what");
    if (!what || !what.is_token()) {
      return false;
    }
    constexpr auto kBinding = std::to_array<std::string_view>(
        {"<-", "<<-", "=", "assign", "delayedAssign", "makeActiveBinding", "list2env", "attach",
         "load", "sys.source", "eval", "evalq", "eval.parent"});
    return std::ranges::find(kBinding, unquoted(what.as_token().text())) != kBinding.end();
  }
  return false;
}

// The field an assignment writes (`e$T <- 0`, `e[["T"]] <- 0`, `e@T <- 0`):
// where `e` is an environment, that binds the name in it.
std::optional<std::string_view> assigned_field(const ast::AssignmentExpr &assignment) {
  const cst::CstElement target = assignment.side(false);
  if (!target.is_node()) {
    return std::nullopt;
  }
  if (const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(target.as_node())) {
    const std::optional<ast::BinaryParts> parts = binary->parts();
    if (parts &&
        (ast::element_kind(parts->op) == CstKind::DOLLAR ||
         ast::element_kind(parts->op) == CstKind::AT) &&
        parts->rhs.is_token()) {
      return unquoted(parts->rhs.as_token().text());
    }
    return std::nullopt;
  }
  if (const std::optional<ast::Subset2Expr> subset = ast::Subset2Expr::cast(target.as_node())) {
    for (const ast::Arg &argument : subset->args()) {
      const cst::CstElement value = argument.value();
      if (value && value.is_token() && ast::element_kind(value) == CstKind::STRING) {
        return unquoted(value.as_token().text());
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::size_t argument_count(const ast::CallExpr &call) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &argument : call.args()) {
    ++count;
  }
  return count;
}

// A name as a token of the code mentions it: an identifier (backquotes
// aside) or a string (quotes aside). A mention is how a function is called,
// passed as a value, aliased or fetched by name (`get("assign")`), so the
// checks below read every mention, not only calls. The name an argument is
// given (`f(trace = TRUE)`) and a member after `$` or `@` are not mentions:
// neither looks the name up.
struct Mention {
  std::uint32_t offset;
  std::string_view name;
};

bool is_argument_name(cst::CstToken token) {
  const CstNode parent = token.parent();
  if (!parent || ast::element_kind(parent) != CstKind::ARG) {
    return false;
  }
  const cst::CstToken name = ast::Arg::cast(parent)->name_token();
  return name && name.span() == token.span();
}

bool is_member_name(cst::CstToken token) {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(token.parent());
  const std::optional<ast::BinaryParts> parts = binary ? binary->parts() : std::nullopt;
  return parts &&
         (ast::element_kind(parts->op) == CstKind::DOLLAR ||
          ast::element_kind(parts->op) == CstKind::AT) &&
         parts->rhs.is_token() && parts->rhs.as_token().span() == token.span();
}

std::vector<Mention> mentions_of(CstNode root) {
  std::vector<Mention> mentions;
  const cst::CstToken first = root.first_token();
  if (!first) {
    return mentions;
  }
  // The tokens below a node are the ids from its first to its last, in text
  // order: read by id, they need no walk of the nodes above them.
  const cst::SyntaxTree &tree = *root.tree();
  const std::uint32_t last = root.last_token().id().value();
  for (std::uint32_t id = first.id().value(); id <= last; ++id) {
    const cst::CstToken token = tree.token(cst::TokenId(id));
    const CstKind kind = ast::element_kind(token);
    if (kind != CstKind::IDENT && kind != CstKind::STRING) {
      continue;
    }
    if (is_argument_name(token) || is_member_name(token)) {
      continue;
    }
    mentions.push_back({token.span().start, unquoted(token.text())});
  }
  return mentions;
}

// R's functions that bind or rebind names in an environment the code does
// not show, and the wrappers that do the same: whichever way one is
// reached, the file may bind any name.
constexpr auto kRebinding = std::to_array<std::string_view>({
    "<-",
    "<<-",
    "as.environment",
    "assign",
    "assignInMyNamespace",
    "assignInNamespace",
    "attach",
    "body<-",
    "delayedAssign",
    "env_bind",
    "env_bind_active",
    "env_bind_lazy",
    "env_poke",
    "environment<-",
    "eval",
    "eval.parent",
    "evalq",
    "fixInNamespace",
    "formals<-",
    "list2env",
    "load",
    "local_bindings",
    "makeActiveBinding",
    "parent.env<-",
    "setGeneric",
    "setMethod",
    "setReplaceMethod",
    "sys.source",
    "trace",
    "with_bindings",
});

bool is_rebinding_name(std::string_view name) {
  return std::ranges::find(kRebinding, name) != kRebinding.end();
}

// The functions through which a function sees the code or the calls it is
// given rather than their values: its own arguments' code, its call, the
// calls and functions on the stack, and rlang's quoting of arguments.
constexpr auto kCapturing = std::to_array<std::string_view>({
    "call_match", "caller_arg", "caller_call", "current_call", "deparse_arg",
    "enexpr",     "enexprs",    "enquo",       "enquo0",       "enquos",
    "enquos0",    "ensym",      "ensyms",      "frame_call",   "match.arg",
    "match.call", "substitute", "sys.call",    "sys.calls",    "sys.function",
});

bool is_capturing_name(std::string_view name) {
  return std::ranges::find(kCapturing, name) != kCapturing.end();
}

// Functions whose value or output holds the text of their arguments as
// written, where a rewrite of an argument's code changes that text. Those
// that keep their whole call, printed with the result and part of its
// value (`lm(..., model = T)$call`), R's and the model fitters of the
// packages most used beside it (`lmer`, `gam`, `coxph`, `rpart`, ...):
constexpr auto kKeepsItsCall = std::to_array<std::string_view>({
    "HoltWinters",   "StructTS",  "aov",       "ar",      "arima",        "arima0", "as.dist",
    "bam",           "coxph",     "cv.glmnet", "density", "dist",         "ecdf",   "factanal",
    "gam",           "gamm",      "glm",       "glm.nb",  "glmer",        "glmnet", "gls",
    "hclust",        "integrate", "isoreg",    "lda",     "lm",           "lme",    "lmer",
    "loess",         "manova",    "multinom",  "nlme",    "nlmer",        "nls",    "polr",
    "ppr",           "prcomp",    "princomp",  "qda",     "randomForest", "rlm",    "rpart",
    "smooth.spline", "stl",       "survfit",   "survreg", "update",       "xtabs",
});

// Those that name or label something by the text of their data arguments,
// the ones given no name or named `x` or `y`: a column or a dimension
// (`data.frame(x, T)` names a column `T`, `cbind`, `table`), a test's
// `data.name`, a plot's labels, an error message (`as.Date(x)`), a
// benchmark's expressions (`bench::mark(T)`) or an assertion's message.
// Their other arguments are values.
constexpr auto kNamesFromArguments = std::to_array<std::string_view>({
    "Box.test",
    "PP.test",
    "acf",
    "ansari.test",
    "as.Date",
    "as.POSIXct",
    "as.POSIXlt",
    "as.data.frame",
    "assert_that",
    "barplot",
    "bartlett.test",
    "binom.test",
    "biplot",
    "boxplot",
    "cbind",
    "ccf",
    "cdplot",
    "chisq.test",
    "coplot",
    "cor.test",
    "curve",
    "data",
    "data.frame",
    "data.table",
    "fisher.test",
    "fligner.test",
    "friedman.test",
    "hist",
    "image",
    "interaction.plot",
    "kruskal.test",
    "ks.test",
    "lag.plot",
    "mantelhaen.test",
    "mark",
    "matplot",
    "mcnemar.test",
    "microbenchmark",
    "monthplot",
    "mood.test",
    "mosaicplot",
    "oneway.test",
    "pacf",
    "pairs",
    "pairwise.prop.test",
    "pairwise.t.test",
    "pairwise.wilcox.test",
    "persp",
    "plot",
    "poisson.test",
    "prop.test",
    "prop.trend.test",
    "qqplot",
    "quade.test",
    "rbind",
    "save",
    "scatter.smooth",
    "see_if",
    "shapiro.test",
    "smoothScatter",
    "spec.ar",
    "spec.pgram",
    "spineplot",
    "stripchart",
    "sunflowerplot",
    "symbols",
    "t.test",
    "table",
    "tibble",
    "ts.plot",
    "validate_that",
    "var.test",
    "wilcox.test",
});

// `library(pkg)` and `require(pkg)` read their package's name as written
// (`library(T)` loads a package named "T"); their other arguments are
// values.
bool reads_package_as_written(std::string_view name) {
  return name == "library" || name == "require";
}

// The functions that read a function's text: its body, its formals, its
// deparsed, printed or summarised form (`str` and `args` show the
// formals), its source reference.
constexpr auto kTextReaders = std::to_array<std::string_view>({
    "args",
    "body",
    "capture.output",
    "deparse",
    "deparse1",
    "dput",
    "formals",
    "getSrcref",
    "print",
    "srcref",
    "str",
});

bool is_text_reader(std::string_view name) {
  return std::ranges::find(kTextReaders, name) != kTextReaders.end();
}

// What the lists above say of one name, looked up once per mention of a
// file: most mentions are in none of them.
struct NameRoles {
  bool rebinding = false;
  bool text_reader = false;
  bool capturing = false;
  // Keeps the text of its whole call, or of its data arguments.
  bool keeps_call = false;
  bool names_from_arguments = false;
};

NameRoles name_roles(std::string_view name) {
  static const std::unordered_map<std::string_view, NameRoles> roles = [] {
    std::unordered_map<std::string_view, NameRoles> table;
    for (const std::string_view listed : kRebinding) {
      table[listed].rebinding = true;
    }
    for (const std::string_view listed : kTextReaders) {
      table[listed].text_reader = true;
    }
    for (const std::string_view listed : kCapturing) {
      table[listed].capturing = true;
    }
    for (const std::string_view listed : kKeepsItsCall) {
      table[listed].keeps_call = true;
    }
    for (const std::string_view listed : kNamesFromArguments) {
      table[listed].names_from_arguments = true;
    }
    return table;
  }();
  const auto found = roles.find(name);
  return found == roles.end() ? NameRoles{} : found->second;
}

// What one walk of the tree tells: the regions whose code is quoted or
// evaluated elsewhere, the functions whose text the file reads, and whether
// the file binds names dynamically or sources other files.
struct FileFacts {
  std::vector<TextSpan> elsewhere;
  // The definitions of the functions the file reads as text (`body(f)`,
  // `print(f)`): any rewrite inside one changes what that reading gives.
  std::vector<TextSpan> read_as_text;
  // The functions bound to a dotted name (`anyNA.cls <- function(x) ...`),
  // which may be methods of the generic the name begins with.
  std::vector<std::pair<TextSpan, std::string_view>> dotted_functions;
  // The names of the fields the file assigns, which may be bindings of an
  // environment (`e$T <- 0`), and the names it gives S4 methods and
  // generics (`setMethod("levels", ...)`, which makes `levels` a generic).
  std::set<std::string, std::less<>> assigned_fields;
  // The calls on the right of a pipe, in text order.
  std::vector<ExpressionCodeFacts::PipedCall> piped_calls;
  // What the brackets of each `x[...]` hold.
  std::vector<TextSpan> subset_arguments;
  bool dynamic = false;
  bool sources = false;
};

// What the rest of the package does, as far as its reads show: it may
// bind names dynamically, or capture the code of its functions' arguments.
// A file outside a package sees nothing here.
struct PackageFacts {
  bool rebinds = false;
  bool captures = false;
  const project::SortedNames *definitions = nullptr;
  // What the files the file sources define: their code is not read here,
  // so any of their functions may capture.
  const project::SortedNames *sourced = nullptr;
};

PackageFacts package_facts(const project_graph::Visibility *visibility) {
  PackageFacts facts;
  if (visibility != nullptr && !visibility->visible_names.own.empty()) {
    facts.sourced = &visibility->visible_names.own;
  }
  if (visibility == nullptr || !visibility->second_names.shared ||
      visibility->second_names.shared->empty()) {
    return facts;
  }
  // The package's reads, qualified ones (`rlang::env_bind`) by the name
  // after the operator.
  for (const std::string &read : *visibility->second_names.shared) {
    std::string_view name = read;
    if (const std::size_t colon = name.rfind(':'); colon != std::string_view::npos) {
      name.remove_prefix(colon + 1);
    }
    facts.rebinds = facts.rebinds || is_rebinding_name(name);
    facts.captures = facts.captures || is_capturing_name(name);
  }
  facts.definitions = visibility->visible_names.shared.get();
  return facts;
}

// `assign("x", ...)` and its kin with a literal name bind that name, which
// the model records; the S4 calls give the name a generic.
bool binds_literal_name(const ast::CallExpr &call, std::string_view name) {
  if (name != "assign" && name != "delayedAssign" && name != "makeActiveBinding" &&
      name != "setGeneric" && name != "setMethod" && name != "setReplaceMethod") {
    return false;
  }
  const cst::CstElement target = first_or_named_argument(
      call, name == "makeActiveBinding" ? "sym" : (name.starts_with("set") ? "f" : "x"));
  return target && ast::element_kind(target) == CstKind::STRING;
}

// A call whose callee is a plain name or `pkg::name`: the callee's token.
cst::CstToken callee_token(const ast::CallExpr &call) { return call.callee_name_token(); }

struct AssignedValue {
  std::string_view name;
  TextSpan value;
};

struct CallSite {
  TextSpan callee;
  TextSpan arguments;
  // The callee is one name (`f(x)`, not `pkg::f(x)` or `(f)(x)`).
  bool plain = false;
};

// The file's mentions and calls, read through the facts of its top-level
// elements where they are asked for rather than copied into lists of the
// whole file on every lint. The elements are added in text order.
class FileCode {
public:
  explicit FileCode(std::string_view text) : text_(text) {}

  // A name that is a top-level element of its own.
  void add_mention(TextSpan token, std::string_view name) {
    pieces_.push_back({token.start, token.end, nullptr, name});
  }
  // A top-level expression at `span` and its facts, which outlive this.
  void add_expression(TextSpan span, const ExpressionCodeFacts &facts) {
    pieces_.push_back({span.start, span.end, &facts, {}});
  }

  // Calls `visit` with each mention within [start, end), in text order.
  template <typename Visit>
  void mentions_within(std::uint32_t start, std::uint32_t end, Visit &&visit) const {
    // The elements stand apart in text order, so their ends ascend too; one
    // that ends by `start` holds no mention past it.
    for (auto piece = std::ranges::upper_bound(pieces_, start, {}, &Piece::end);
         piece != pieces_.end() && piece->start < end; ++piece) {
      if (piece->facts == nullptr) {
        if (start <= piece->start) {
          visit(Mention{piece->start, piece->name});
        }
        continue;
      }
      const std::vector<ExpressionCodeFacts::Mention> &local = piece->facts->mentions;
      const std::uint32_t from = start > piece->start ? start - piece->start : 0;
      for (auto at =
               std::ranges::lower_bound(local, from, {}, &ExpressionCodeFacts::Mention::offset);
           at != local.end() && at->offset + piece->start < end; ++at) {
        visit(Mention{at->offset + piece->start,
                      text_.substr(piece->start + at->name.start, at->name.length)});
      }
    }
  }

  // Calls `visit` with each call of the file, expression by expression.
  template <typename Visit> void calls(Visit &&visit) const {
    for (const Piece &piece : pieces_) {
      if (piece.facts == nullptr) {
        continue;
      }
      const auto moved = [&piece](TextSpan span) {
        return TextSpan{span.start + piece.start, span.end + piece.start};
      };
      for (const ExpressionCodeFacts::Call &call : piece.facts->calls) {
        visit(CallSite{moved(call.callee), moved(call.arguments), call.plain});
      }
    }
  }

private:
  struct Piece {
    std::uint32_t start;
    std::uint32_t end;
    // None for a name standing alone, which `name` then holds.
    const ExpressionCodeFacts *facts;
    std::string_view name;
  };
  std::string_view text_;
  std::vector<Piece> pieces_;
};

// What a mention of a name tells on its own: whether it may bind names
// dynamically (a rebinding function not called with a literal name),
// passes a reader of text as a value (`lapply(fns, body)`, `p <- print`,
// which reads functions not known), or captures code; a function that
// reads itself through `sys.function` reads its own text, and the
// outermost function around the mention holds every candidate.
void note_mention(std::uint32_t offset, std::string_view name,
                  const std::set<std::uint32_t> &exact_calls,
                  const std::set<std::uint32_t> &text_reader_calls,
                  std::span<const TextSpan> functions, std::uint32_t base,
                  ExpressionCodeFacts &facts) {
  const NameRoles roles = name_roles(name);
  if (roles.rebinding && !exact_calls.contains(offset)) {
    facts.dynamic = true;
  }
  if (roles.text_reader && !text_reader_calls.contains(offset)) {
    facts.text_read_broadly = true;
  }
  // A function that hands its `...` to one that keeps its arguments' text
  // keeps its caller's: checked where the file's functions are.
  facts.captures =
      facts.captures || roles.capturing || roles.keeps_call || roles.names_from_arguments;
  if (name == "sys.function") {
    const auto outermost = std::ranges::find_if(functions, [&](const TextSpan &span) {
      return span.start <= offset - base && offset - base < span.end;
    });
    if (outermost != functions.end()) {
      facts.read_as_text.push_back(*outermost);
    }
  }
}

// The pipes that hand their left side to the call on their right as its
// first argument: R's own and magrittr's (`%>%`, `%T>%`, `%<>%`, `%!>%`).
// (`%$%` evaluates its right side in its left: data-masked code.)
bool passes_first_argument(cst::CstToken op) {
  const CstKind kind = ast::element_kind(op);
  if (kind == CstKind::PIPE) {
    return true;
  }
  const std::string_view text = op.text();
  return kind == CstKind::USER_OP &&
         (text == "%>%" || text == "%T>%" || text == "%<>%" || text == "%!>%");
}

// `pipe` as a pipe whose right side is a call: where the call's callee
// and parentheses stand.
std::optional<ExpressionCodeFacts::PipedCall> piped_call(CstNode pipe) {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(pipe);
  const std::optional<ast::BinaryParts> parts = binary ? binary->parts() : std::nullopt;
  if (!parts || !parts->op || !passes_first_argument(parts->op) || !parts->rhs.is_node() ||
      ast::element_kind(parts->rhs) != CstKind::CALL_EXPR) {
    return std::nullopt;
  }
  const CstNode call = parts->rhs.as_node();
  const cst::CstElement callee = ast::element_before_kind(call, CstKind::LPAREN);
  cst::CstToken open;
  cst::CstToken close;
  for (const cst::CstElement child : call.children()) {
    if (!child.is_token()) {
      continue;
    }
    if (ast::element_kind(child) == CstKind::LPAREN && !open) {
      open = child.as_token();
    } else if (ast::element_kind(child) == CstKind::RPAREN) {
      close = child.as_token();
    }
  }
  if (!callee || !open) {
    return std::nullopt;
  }
  // An unclosed call ends where its last element does.
  const TextSpan end = close ? close.span() : TextSpan{call.span().end, call.span().end};
  return ExpressionCodeFacts::PipedCall{pipe.span(), callee.span(), open.span(), end};
}

// Where the left side of the native pipe whose right side is `call` stands.
std::optional<TextSpan> native_pipe_argument(CstNode call) {
  const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(call.parent());
  const std::optional<ast::BinaryParts> parts = binary ? binary->parts() : std::nullopt;
  if (!parts || !parts->op || ast::element_kind(parts->op) != CstKind::PIPE || !parts->lhs ||
      !parts->rhs.is_node() || parts->rhs.as_node().span() != call.span()) {
    return std::nullopt;
  }
  return parts->lhs.span();
}

// The facts of `top`, a node of the file's top level, from one walk of its
// nodes and one pass over its tokens.
ExpressionCodeFacts expression_code_facts(CstNode top) {
  ExpressionCodeFacts facts;
  facts.kind = top.raw_kind();
  const std::uint32_t base = top.span().start;
  const char *const origin = top.text().data();
  const auto name_at = [origin](std::string_view name) {
    return NameAt{static_cast<std::uint32_t>(name.data() - origin),
                  static_cast<std::uint32_t>(name.size())};
  };
  const auto relative = [base](TextSpan span) {
    return TextSpan{span.start - base, span.end - base};
  };
  // Mentions that are calls the model already reads exactly: an
  // `assign("x", ...)` with a literal name binds `x`.
  std::set<std::uint32_t> exact_calls;
  // The mentions that are direct calls of a function reading text.
  std::set<std::uint32_t> text_reader_calls;
  // The nodes in preorder, tokens aside: only nodes tell facts here.
  std::vector<CstNode> pending_nodes{top};
  while (!pending_nodes.empty()) {
    const CstNode node = pending_nodes.back();
    pending_nodes.pop_back();
    const std::size_t children_at = pending_nodes.size();
    for (const cst::CstElement child : node.children()) {
      if (child.is_node()) {
        pending_nodes.push_back(child.as_node());
      }
    }
    std::reverse(pending_nodes.begin() + static_cast<std::ptrdiff_t>(children_at),
                 pending_nodes.end());
    const CstKind kind = ast::element_kind(node);
    if (kind == CstKind::FUNCTION_EXPR) {
      facts.functions.push_back(relative(node.span()));
      std::optional<std::string_view> name;
      if (const std::optional<ast::AssignmentExpr> assignment =
              ast::AssignmentExpr::cast(node.parent())) {
        const cst::CstElement value = assignment->side(true);
        if (value.is_node() && value.as_node().span() == node.span()) {
          name = assignment->target_name();
        }
      }
      if (name && name->find('.') != std::string_view::npos) {
        facts.dotted_functions.emplace_back(relative(node.span()), name_at(*name));
      }
      continue;
    }
    if (kind == CstKind::ASSIGNMENT_EXPR) {
      const ast::AssignmentExpr assignment = *ast::AssignmentExpr::cast(node);
      if (const std::optional<std::string_view> field = assigned_field(assignment)) {
        facts.assigned_fields.emplace_back(*field);
      }
      const cst::CstElement value = assignment.side(true);
      if (const std::optional<std::string_view> target = assignment.target_name();
          target && value) {
        facts.assigned.push_back(
            {name_at(semantic::strip_backticks(*target)), relative(value.span())});
      }
      // `environment(f) <- e`, `formals(f)$x <- v`: replacement functions
      // that change what `f` reads its names from.
      const cst::CstElement target = assignment.side(false);
      if (target.is_node()) {
        for (const cst::WalkEvent inner : target.as_node().preorder()) {
          if (inner.kind != cst::WalkEvent::Kind::Enter || !inner.element.is_node() ||
              ast::element_kind(inner.element) != CstKind::CALL_EXPR) {
            continue;
          }
          const std::optional<std::string_view> replaced =
              ast::CallExpr::cast(inner.element.as_node())->callee_name();
          if (replaced == "environment" || replaced == "parent.env" || replaced == "formals" ||
              replaced == "body") {
            facts.dynamic = true;
          }
        }
      }
      continue;
    }
    if (kind == CstKind::SUBSET_EXPR) {
      if (const CstNode args = ast::arg_list_of(node)) {
        facts.subset_arguments.push_back(relative(args.span()));
      }
      continue;
    }
    if (kind == CstKind::BINARY_EXPR) {
      if (const std::optional<ExpressionCodeFacts::PipedCall> piped = piped_call(node)) {
        facts.piped_calls.push_back({relative(piped->pipe), relative(piped->callee),
                                     relative(piped->open), relative(piped->close)});
      }
      continue;
    }
    if (kind != CstKind::CALL_EXPR) {
      continue;
    }
    const std::optional<ast::CallExpr> call = ast::CallExpr::cast(node);
    const CstNode args = call->arg_list();
    const cst::CstElement callee = ast::element_before_kind(node, CstKind::LPAREN);
    if (args && callee) {
      facts.calls.push_back({relative(callee.span()), relative(args.span()), callee.is_token()});
    }
    // `x |> f()` is the call `f(x)`: the left side is its first argument,
    // as code (`substitute()` in `f` sees `x`).
    const std::optional<TextSpan> piped = native_pipe_argument(node);
    if (piped && callee) {
      facts.calls.push_back({relative(callee.span()), relative(*piped), callee.is_token()});
    }
    const std::optional<std::string_view> name = call->callee_name();
    if (!name) {
      if (adds_reference_class_methods(node)) {
        if (args) {
          facts.elsewhere.push_back(relative(args.span()));
        }
      }
      continue;
    }
    const std::size_t arguments = argument_count(*call);
    if (binds_dynamically(*call, *name)) {
      facts.dynamic = true;
    }
    if (binds_literal_name(*call, *name)) {
      exact_calls.insert(callee_token(*call).span().start);
      const cst::CstElement target =
          first_or_named_argument(*call, name->starts_with("set") ? "f" : "x");
      if (name->starts_with("set")) {
        std::string method(unquoted(target.as_token().text()));
        if (*name == "setReplaceMethod") {
          method += "<-";
        }
        facts.assigned_fields.push_back(std::move(method));
      }
    }
    if (is_text_reader(*name) && args) {
      text_reader_calls.insert(callee_token(*call).span().start);
      for (const ast::Arg &argument : call->args()) {
        const cst::CstElement value = argument.value();
        if (!value) {
          continue;
        }
        const CstKind value_kind = ast::element_kind(value);
        if (value.is_token() && (value_kind == CstKind::IDENT || value_kind == CstKind::STRING)) {
          facts.text_read_names.push_back(name_at(unquoted(value.as_token().text())));
          if (*name == "body" || *name == "formals" || *name == "args" || *name == "getSrcref" ||
              *name == "srcref") {
            facts.reads_functions.push_back(name_at(unquoted(value.as_token().text())));
          }
          continue;
        }
        facts.evaluated_reads.push_back(relative(value.span()));
      }
    }
    if (reads_package_as_written(*name)) {
      if (const cst::CstElement package = first_or_named_argument(*call, "package")) {
        facts.elsewhere.push_back(relative(package.span()));
      }
    }
    const NameRoles roles = name_roles(*name);
    if (piped && (roles.names_from_arguments || roles.keeps_call ||
                  quotes_its_arguments(*name, arguments + 1))) {
      facts.elsewhere.push_back(relative(*piped));
    }
    if (roles.names_from_arguments) {
      for (const ast::Arg &argument : call->args()) {
        const std::optional<std::string_view> argument_name = argument.name();
        const cst::CstElement value = argument.value();
        if (value && (!argument_name || *argument_name == "x" || *argument_name == "y")) {
          facts.elsewhere.push_back(relative(value.span()));
        }
      }
    }
    if (quotes_its_arguments(*name, arguments) || roles.keeps_call) {
      if (args) {
        facts.elsewhere.push_back(relative(args.span()));
      }
    } else if (*name == "source") {
      facts.sources = true;
    }
  }
  for (const Mention &mention : mentions_of(top)) {
    facts.mentions.push_back({mention.offset - base, name_at(mention.name)});
    note_mention(mention.offset, mention.name, exact_calls, text_reader_calls, facts.functions,
                 base, facts);
  }
  return facts;
}

FileFacts walk_file(CstNode root, const project_graph::Visibility *visibility,
                    ExpressionCodeFactsMap *previous, ExpressionCodeFactsMap *next) {
  FileFacts facts;
  const std::string_view text = root.text();
  FileCode code(text);
  // The facts of the elements that no memo keeps, for as long as `code`
  // reads them.
  std::deque<ExpressionCodeFacts> unkept;
  std::vector<AssignedValue> assigned;
  std::vector<TextSpan> functions;
  // The names whose definitions the file reads as text (`body(f)`), and
  // those whose values it reads as text once evaluated (`print(make())`):
  // the value may be any function the definition reaches.
  std::set<std::string_view, std::less<>> text_read_names;
  std::set<std::string_view, std::less<>> text_read_values;
  // The arguments of those calls that are evaluated first (`print(make())`,
  // `print(list(f))`).
  std::vector<TextSpan> evaluated_reads;
  // The names given to `body`, `formals` and the source references, which
  // take functions alone.
  std::set<std::string_view, std::less<>> reads_functions;
  bool text_read_broadly = false;
  bool captures_anything = false;
  // The facts of each top-level element, moved to where it starts: those
  // `previous` or `next` hold for its text and kind, else those of a walk
  // of it now.
  ExpressionCodeFacts made;
  for (const cst::CstElement child : root.children()) {
    const std::uint32_t base = child.span().start;
    if (child.is_token()) {
      const CstKind kind = ast::element_kind(child);
      if (kind == CstKind::IDENT || kind == CstKind::STRING) {
        const std::string_view name = unquoted(child.as_token().text());
        code.add_mention(child.span(), name);
        ExpressionCodeFacts alone;
        note_mention(base, name, {}, {}, {}, base, alone);
        facts.dynamic = facts.dynamic || alone.dynamic;
        text_read_broadly = text_read_broadly || alone.text_read_broadly;
        captures_anything = captures_anything || alone.captures;
      }
      continue;
    }
    const CstNode node = child.as_node();
    const ExpressionTextView node_text(node.text());
    const ExpressionCodeFacts *known = nullptr;
    if (previous != nullptr) {
      if (const auto found = previous->find(node_text);
          found != previous->end() && found->second.kind == node.raw_kind()) {
        const auto moved = next->insert(previous->extract(found));
        known = moved.inserted ? &moved.position->second : nullptr;
      } else if (const auto again = next->find(node_text);
                 again != next->end() && again->second.kind == node.raw_kind()) {
        known = &again->second;
      }
    }
    if (known == nullptr) {
      made = expression_code_facts(node);
      if (next != nullptr) {
        if (const auto [entry, inserted] = next->try_emplace(node_text.key(), std::move(made));
            inserted) {
          known = &entry->second;
        }
      }
      if (known == nullptr) {
        known = &unkept.emplace_back(std::move(made));
      }
    }
    const ExpressionCodeFacts &local = *known;
    const auto name = [&](NameAt at) { return text.substr(base + at.start, at.length); };
    const auto moved = [base](TextSpan span) {
      return TextSpan{span.start + base, span.end + base};
    };
    code.add_expression(node.span(), local);
    for (const ExpressionCodeFacts::Assigned &value : local.assigned) {
      assigned.push_back({name(value.name), moved(value.value)});
    }
    for (const TextSpan &span : local.functions) {
      functions.push_back(moved(span));
    }
    for (const NameAt at : local.text_read_names) {
      text_read_names.insert(name(at));
    }
    for (const NameAt at : local.reads_functions) {
      reads_functions.insert(name(at));
    }
    for (const TextSpan &span : local.evaluated_reads) {
      evaluated_reads.push_back(moved(span));
    }
    for (const TextSpan &span : local.elsewhere) {
      facts.elsewhere.push_back(moved(span));
    }
    for (const TextSpan &span : local.read_as_text) {
      facts.read_as_text.push_back(moved(span));
    }
    for (const TextSpan &span : local.subset_arguments) {
      facts.subset_arguments.push_back(moved(span));
    }
    for (const ExpressionCodeFacts::PipedCall &piped : local.piped_calls) {
      facts.piped_calls.push_back(
          {moved(piped.pipe), moved(piped.callee), moved(piped.open), moved(piped.close)});
    }
    for (const auto &[span, at] : local.dotted_functions) {
      facts.dotted_functions.emplace_back(moved(span), name(at));
    }
    facts.assigned_fields.insert(local.assigned_fields.begin(), local.assigned_fields.end());
    facts.dynamic = facts.dynamic || local.dynamic;
    facts.sources = facts.sources || local.sources;
    text_read_broadly = text_read_broadly || local.text_read_broadly;
    captures_anything = captures_anything || local.captures;
  }
  const PackageFacts package = package_facts(visibility);
  facts.dynamic = facts.dynamic || package.rebinds;
  captures_anything = captures_anything || package.captures || package.sourced != nullptr;

  // A bare name as a statement of a script prints the function it names.
  for (const cst::CstElement child : root.children()) {
    if (child.is_token() && ast::element_kind(child) == CstKind::IDENT) {
      text_read_names.insert(semantic::strip_backticks(child.as_token().text()));
    } else if (child.is_node() && ast::element_kind(child) == CstKind::PAREN_EXPR) {
      evaluated_reads.push_back(child.span());
    }
  }
  // The function definitions by where they start. They nest or stand
  // apart, so those within a value are those that start within it, save one
  // that starts where the value does and holds it: a count stops at
  // `enough` and so costs a search, whatever the file holds.
  std::ranges::sort(functions, [](const TextSpan &a, const TextSpan &b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  const auto functions_in = [&functions](const AssignedValue &value, std::size_t enough) {
    std::size_t count = 0;
    for (auto it = std::ranges::lower_bound(functions, value.value.start, {}, &TextSpan::start);
         it != functions.end() && it->start <= value.value.end && count < enough; ++it) {
      if (it->end <= value.value.end) {
        ++count;
      }
    }
    return count;
  };
  const auto holds_function = [&](const AssignedValue &value) {
    return functions_in(value, 1) > 0;
  };
  const auto is_function_start = [&functions](std::uint32_t start) {
    const auto it = std::ranges::lower_bound(functions, start, {}, &TextSpan::start);
    return it != functions.end() && it->start == start;
  };
  // In evaluated code, a name that is called gives its value (`make()`),
  // and a name that is not gives the function itself (`list(f)`).
  // Where the calls by a plain name start, sorted, once evaluated code asks.
  std::optional<std::vector<std::uint32_t>> called;
  const auto read_evaluated = [&](std::uint32_t start, std::uint32_t end) {
    if (!called) {
      called.emplace();
      code.calls([&called](const CallSite &call) {
        if (call.plain) {
          called->push_back(call.callee.start);
        }
      });
      std::ranges::sort(*called);
    }
    bool grew = false;
    code.mentions_within(start, end, [&](const Mention &mention) {
      grew =
          (std::ranges::binary_search(*called, mention.offset) ? text_read_values : text_read_names)
              .insert(mention.name)
              .second ||
          grew;
    });
    return grew;
  };
  for (const TextSpan &span : evaluated_reads) {
    read_evaluated(span.start, span.end);
  }
  // `body(f)` of a function the file binds to no name of its own (a
  // parameter, a function fetched from a list): which function it reads
  // is not known.
  if (!reads_functions.empty() && !text_read_broadly) {
    std::set<std::string_view, std::less<>> bound_to_functions;
    for (const AssignedValue &value : assigned) {
      if (holds_function(value)) {
        bound_to_functions.insert(value.name);
      }
    }
    text_read_broadly = std::ranges::any_of(
        reads_functions, [&](std::string_view read) { return !bound_to_functions.contains(read); });
  }
  if (text_read_broadly) {
    facts.elsewhere.insert(facts.elsewhere.end(), functions.begin(), functions.end());
  }
  if (!text_read_names.empty() || !text_read_values.empty()) {
    // The value of a call of a function the file defines is read as text
    // when it may be a function: one the definition makes (`make <-
    // function() function(x) x`), or one it reaches by name (`function()
    // helper`), to a fixed point.
    for (bool grew = true; grew;) {
      grew = false;
      for (const AssignedValue &value : assigned) {
        if (text_read_values.contains(value.name) && holds_function(value)) {
          grew = read_evaluated(value.value.start, value.value.end) || grew;
        }
      }
    }
    for (const AssignedValue &value : assigned) {
      const bool makes_functions =
          text_read_values.contains(value.name) &&
          (functions_in(value, 2) > 1 ||
           (holds_function(value) && !is_function_start(value.value.start)));
      if (makes_functions || (text_read_names.contains(value.name) && holds_function(value))) {
        facts.read_as_text.push_back(value.value);
      }
    }
  }
  if (!captures_anything) {
    return facts;
  }
  // The names that may capture code: R's capturing functions and, to a
  // fixed point, every name the file binds to a value that mentions one
  // (`lbl <- function(x) substitute(x)`, `s <- substitute`, `wrap <-
  // function(...) lbl(...)`, a helper that reads `sys.call(-1)` and what
  // calls it). Where the package reads a capturing function, its
  // functions defined in other files may capture too, as may the functions
  // of the files the file sources.
  std::set<std::string_view, std::less<>> bound_here;
  for (const AssignedValue &value : assigned) {
    bound_here.insert(value.name);
  }
  // What a name tells of a value that mentions it, looked up once per name:
  // whether it may capture on its own (R's capturing functions, and the
  // functions of other files or sourced ones that may), and whether it
  // keeps its arguments' text.
  struct NameCapture {
    bool captures = false;
    bool records = false;
  };
  std::unordered_map<std::string_view, NameCapture> name_captures;
  const auto name_capture = [&](std::string_view name) {
    const auto [entry, inserted] = name_captures.try_emplace(name);
    if (inserted) {
      const NameRoles roles = name_roles(name);
      entry->second.captures =
          roles.capturing || (!bound_here.contains(name) &&
                              ((package.captures && package.definitions != nullptr &&
                                package.definitions->contains(name)) ||
                               (package.sourced != nullptr && package.sourced->contains(name))));
      entry->second.records = roles.keeps_call || roles.names_from_arguments;
    }
    return entry->second;
  };
  std::set<std::string_view, std::less<>> capturing;
  // The values are spans of the tree, so they nest or stand apart: one
  // sweep over the file's mentions gives each its innermost value, and
  // each value the value around it. A mention is within a value and every
  // value around that one.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<std::size_t> order(assigned.size());
  for (std::size_t index = 0; index < order.size(); ++index) {
    order[index] = index;
  }
  std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
    const TextSpan &left = assigned[a].value;
    const TextSpan &right = assigned[b].value;
    return left.start != right.start ? left.start < right.start : left.end > right.end;
  });
  std::vector<std::size_t> around(assigned.size(), kNone);
  enum : std::uint8_t { kSeeds = 1, kDots = 2, kRecords = 4 };
  std::vector<std::uint8_t> within(assigned.size(), 0);
  // Each mention within a value, by name, with its innermost value.
  std::vector<std::pair<std::string_view, std::size_t>> mentioned_in;
  std::vector<std::size_t> open_values;
  std::size_t next_value = 0;
  code.mentions_within(0, static_cast<std::uint32_t>(text.size()), [&](const Mention &mention) {
    for (; next_value < order.size() && assigned[order[next_value]].value.start <= mention.offset;
         ++next_value) {
      const std::size_t index = order[next_value];
      while (!open_values.empty() &&
             assigned[open_values.back()].value.end <= assigned[index].value.start) {
        open_values.pop_back();
      }
      around[index] = open_values.empty() ? kNone : open_values.back();
      open_values.push_back(index);
    }
    while (!open_values.empty() && assigned[open_values.back()].value.end <= mention.offset) {
      open_values.pop_back();
    }
    if (open_values.empty()) {
      return;
    }
    const std::size_t innermost = open_values.back();
    const NameCapture named = name_capture(mention.name);
    within[innermost] |= (named.captures ? kSeeds : 0) | (mention.name == "..." ? kDots : 0) |
                         (named.records ? kRecords : 0);
    mentioned_in.emplace_back(mention.name, innermost);
  });
  // A value that starts past the last mention holds none and is never
  // marked: it needs no link.
  // What is within a value is within the values around it; in `order`,
  // a value comes after the values around it.
  for (auto at = order.rbegin(); at != order.rend(); ++at) {
    if (around[*at] != kNone) {
      within[around[*at]] |= within[*at];
    }
  }
  // A value that captures makes its name capture, and so the values around
  // it, which hold what it holds; each value is marked once.
  std::vector<std::string_view> pending;
  std::vector<bool> marked(assigned.size(), false);
  const auto mark = [&](std::size_t index) {
    for (std::size_t at = index; at != kNone && !marked[at]; at = around[at]) {
      marked[at] = true;
      if (capturing.insert(assigned[at].name).second) {
        pending.push_back(assigned[at].name);
      }
    }
  };
  for (std::size_t index = 0; index < assigned.size(); ++index) {
    // `wrap <- function(...) data.frame(...)`: the columns of `wrap(x, T)`
    // are named by its caller's code.
    const std::uint8_t holds = within[index];
    if ((holds & kSeeds) != 0 || ((holds & kDots) != 0 && (holds & kRecords) != 0)) {
      mark(index);
    }
  }
  // A worklist then spreads capture from name to binding without rescanning
  // the values. The first few names find their mentions by a pass over the
  // list; past them, the list is filed by name once, so a spread through
  // many names costs no pass per name.
  constexpr std::size_t kScannedNames = 8;
  std::size_t scanned = 0;
  std::unordered_map<std::string_view, std::vector<std::size_t>> mentioned_by;
  while (!pending.empty()) {
    const std::string_view name = pending.back();
    pending.pop_back();
    // A method that captures makes its generic capture: `describe(x)`
    // dispatches to `describe.foo`, whose `match.call()` reads the code.
    for (std::size_t dot = name.find('.', 1); dot != std::string_view::npos;
         dot = name.find('.', dot + 1)) {
      if (capturing.insert(name.substr(0, dot)).second) {
        pending.push_back(name.substr(0, dot));
      }
    }
    if (scanned < kScannedNames) {
      ++scanned;
      for (const auto &[mentioned, index] : mentioned_in) {
        if (mentioned == name) {
          mark(index);
        }
      }
      continue;
    }
    if (mentioned_by.empty()) {
      for (const auto &[mentioned, index] : mentioned_in) {
        mentioned_by[mentioned].push_back(index);
      }
    }
    const auto found = mentioned_by.find(name);
    if (found == mentioned_by.end()) {
      continue;
    }
    for (const std::size_t index : found->second) {
      mark(index);
    }
  }
  // Every name that captures, on its own or bound to a value that does,
  // answers in one look-up from here on.
  for (const std::string_view name : capturing) {
    (void)name_capture(name);
    name_captures.find(name)->second.captures = true;
  }
  // The calls of a capturing function, however the callee is written
  // (`lbl(x)`, `(lbl)(x)`, `h$lbl(x)`): their arguments are read as code,
  // by text.
  code.calls([&](const CallSite &call) {
    bool capturing_callee = false;
    code.mentions_within(call.callee.start, call.callee.end, [&](const Mention &mention) {
      capturing_callee = capturing_callee || name_capture(mention.name).captures;
    });
    if (capturing_callee) {
      facts.elsewhere.push_back(call.arguments);
    }
  });
  return facts;
}

bool is_operator(LexKind kind) noexcept {
  switch (kind) {
  case LexKind::Tilde:
  case LexKind::Question:
  case LexKind::UserOp:
  case LexKind::LBrack:
  case LexKind::LBrack2:
  case LexKind::Plus:
  case LexKind::Minus:
  case LexKind::Star:
  case LexKind::Slash:
  case LexKind::Caret:
  case LexKind::Colon:
  case LexKind::Dollar:
  case LexKind::At:
  case LexKind::Or:
  case LexKind::Or2:
  case LexKind::And:
  case LexKind::And2:
  case LexKind::Equal2:
  case LexKind::NotEqual:
  case LexKind::Bang:
  case LexKind::LessThan:
  case LexKind::LessThanOrEqual:
  case LexKind::GreaterThan:
  case LexKind::GreaterThanOrEqual:
  case LexKind::AssignLeft:
  case LexKind::SuperAssign:
  case LexKind::If:
  case LexKind::For:
  case LexKind::While:
  case LexKind::Repeat:
  case LexKind::Function:
    return true;
  default:
    return false;
  }
}

std::string_view strip_backquotes(std::string_view name) noexcept {
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

// How often each name a text calls or reads as a function stands in it:
// called identifiers, operators and keywords (each a function R looks up
// by name), and the rebindable `T` and `F`.
std::map<std::string, int, std::less<>> called_names(std::string_view text) {
  std::map<std::string, int, std::less<>> counts;
  const parser::lexer::TokenList tokens = parser::lexer::lex(text, false);
  std::vector<parser::lexer::LexToken> significant;
  for (const parser::lexer::LexToken token : tokens) {
    if (token.kind != LexKind::Whitespace && token.kind != LexKind::Newline &&
        token.kind != LexKind::Comment) {
      significant.push_back(token);
    }
  }
  for (std::size_t index = 0; index < significant.size(); ++index) {
    const parser::lexer::LexToken token = significant[index];
    if (is_operator(token.kind)) {
      ++counts[std::string(token.text())];
      continue;
    }
    if (token.kind != LexKind::Ident) {
      continue;
    }
    const bool member = index > 0 && (significant[index - 1].kind == LexKind::Dollar ||
                                      significant[index - 1].kind == LexKind::At ||
                                      significant[index - 1].kind == LexKind::Colon2 ||
                                      significant[index - 1].kind == LexKind::Colon3);
    const bool called =
        index + 1 < significant.size() && significant[index + 1].kind == LexKind::LParen;
    const std::string_view name = strip_backquotes(token.text());
    if (called || (!member && (name == "T" || name == "F"))) {
      ++counts[std::string(name)];
    }
  }
  return counts;
}

struct NameChanges {
  /// The names whose count differs between the two texts.
  std::vector<std::string> changed;
  /// Those of them the new text holds more often than the old.
  std::vector<std::string> introduced;
};

NameChanges name_changes(std::string_view before, std::string_view after) {
  const auto old_counts = called_names(before);
  const auto new_counts = called_names(after);
  NameChanges changes;
  for (const auto &[name, count] : old_counts) {
    const auto found = new_counts.find(name);
    if (found == new_counts.end() || found->second != count) {
      changes.changed.push_back(name);
      if (found != new_counts.end() && found->second > count) {
        changes.introduced.push_back(name);
      }
    }
  }
  for (const auto &[name, count] : new_counts) {
    if (!old_counts.contains(name)) {
      changes.changed.push_back(name);
      changes.introduced.push_back(name);
    }
  }
  return changes;
}

// True when the fix at [start, end) lies in a function bound to
// `name.something`: a method of `name`, in which a call of `name` on the
// same object dispatches back to the method itself.
// The spans of the functions bound to dotted names, under each name a dot
// cuts from the front of theirs: `print.foo.bar` under `print` and
// `print.foo`, the generics a call of which may dispatch to it.
std::map<std::string_view, std::vector<TextSpan>, std::less<>>
functions_by_generic(const FileFacts &facts) {
  std::map<std::string_view, std::vector<TextSpan>, std::less<>> by_generic;
  for (const auto &[span, bound] : facts.dotted_functions) {
    for (std::size_t dot = bound.find('.'); dot != std::string_view::npos;
         dot = bound.find('.', dot + 1)) {
      by_generic[bound.substr(0, dot)].push_back(span);
    }
  }
  return by_generic;
}

bool is_identifier_name(std::string_view name) noexcept {
  return !name.empty() &&
         (std::isalpha(static_cast<unsigned char>(name.front())) != 0 || name.front() == '.') &&
         name != "if" && name != "for" && name != "while" && name != "repeat" && name != "function";
}

// Answers whether a name certainly means R's own function in the file.
class NameCertainty {
public:
  NameCertainty(const FixSurroundings &surroundings, const FileFacts &facts)
      : model_(surroundings.model), provider_(surroundings.provider),
        visibility_(surroundings.project.visibility) {
    unknowable_ = facts.dynamic || model_.dynamic_environment() ||
                  (facts.sources && (visibility_ == nullptr || visibility_->incomplete));
    for (const std::string &field : facts.assigned_fields) {
      assigned_fields_.emplace(field);
    }
    for (const semantic::AttachedPackage &package : model_.attached_packages()) {
      attached_.emplace_back(model_.name(package.name));
    }
    if (visibility_ != nullptr && visibility_->attached) {
      attached_.insert(attached_.end(), visibility_->attached->begin(),
                       visibility_->attached->end());
    }
    for (const semantic::Binding &binding : model_.bindings()) {
      bound_.insert(binding.name);
      bound_texts_.insert(semantic::strip_backticks(model_.name(binding.name)));
    }
  }

  /// Remembered per name: a file may hold a fix per line.
  [[nodiscard]] bool is_certain(std::string_view name) {
    if (const auto known = answers_.find(name); known != answers_.end()) {
      return known->second;
    }
    const bool certain = decide(name);
    answers_.emplace(std::string(name), certain);
    return certain;
  }

private:
  [[nodiscard]] bool decide(std::string_view name) const {
    if (unknowable_) {
      return false;
    }
    if (is_identifier_name(name) && !provider_.is_base_symbol(name)) {
      return false;
    }
    if (bound_in_file(name) || bound_in_file("`" + std::string(name) + "`") ||
        assigned_fields_.contains(name)) {
      return false;
    }
    // A method of the generic the file or its package defines: the call
    // may dispatch to it, and from inside that method to itself
    // (`anyNA.cls <- function(x) any(is.na(x))` made `anyNA(x)` recurses).
    if (is_identifier_name(name) && defines_method_of(name)) {
      return false;
    }
    if (visibility_ != nullptr && visibility_->visible_names.contains_any_spelling(name)) {
      return false;
    }
    for (const std::string &package : attached_) {
      if (rindex::is_default_attached_package(package)) {
        continue;
      }
      if (!provider_.package_exports_known(package)) {
        return false;
      }
      const std::array<std::string_view, 1> only{package};
      const semantic::PackageMatch match = provider_.resolve_symbol_package(name, only);
      if (const auto *unique = std::get_if<semantic::PackageMatch::Unique>(&match.value)) {
        if (unique->package == package) {
          return false;
        }
      } else if (const auto *several =
                     std::get_if<semantic::PackageMatch::Ambiguous>(&match.value)) {
        if (std::ranges::find(several->packages, package) != several->packages.end()) {
          return false;
        }
      }
    }
    return true;
  }

  // True when a name `generic.something` is bound by the file or defined
  // or registered as a method by its package.
  [[nodiscard]] bool defines_method_of(std::string_view generic) const {
    const std::string prefix = std::string(generic) + ".";
    const auto has_prefix = [&prefix](const auto &names) {
      const auto at = names.lower_bound(prefix);
      return at != names.end() && std::string_view(*at).starts_with(prefix);
    };
    if (has_prefix(bound_texts_)) {
      return true;
    }
    if (visibility_ == nullptr) {
      return false;
    }
    const project_graph::NameGroup &visible = visibility_->visible_names;
    return (visible.shared && has_prefix(*visible.shared)) || has_prefix(visible.own) ||
           (visibility_->package_s3_methods && has_prefix(*visibility_->package_s3_methods));
  }

  [[nodiscard]] bool bound_in_file(std::string_view name) const {
    const std::optional<semantic::NameId> id = model_.find_name(name);
    return id && bound_.contains(*id);
  }

  const semantic::SemanticModel &model_;
  const semantic::PackageProvider &provider_;
  const project_graph::Visibility *visibility_;
  std::vector<std::string> attached_;
  std::unordered_set<semantic::NameId> bound_;
  std::set<std::string_view, std::less<>> bound_texts_;
  std::set<std::string, std::less<>> assigned_fields_;
  std::map<std::string, bool, std::less<>> answers_;
  bool unknowable_ = false;
};

// A fix that writes a `!` right after another one makes `!!`, which
// quasiquoted code reads as injection: in `dplyr::filter(df, !any(!ok))` the
// rewrite `!!all(ok)` would evaluate `all(ok)` once, outside the data, rather
// than per row.
bool joins_bangs(std::string_view text, const Fix &fix) {
  if (!fix.content.starts_with('!') || fix.start > text.size()) {
    return false;
  }
  std::string_view before = text.substr(0, fix.start);
  while (!before.empty() && (before.back() == ' ' || before.back() == '\t' ||
                             before.back() == '\n' || before.back() == '\r')) {
    before.remove_suffix(1);
  }
  return before.ends_with('!');
}

// True when the text holds more than comments and blanks: a fix that only
// edits a comment (a suppression's) changes no value.
bool holds_code(std::string_view text) {
  const parser::lexer::TokenList tokens = parser::lexer::lex(text, false);
  return std::ranges::any_of(tokens, [](const parser::lexer::LexToken token) {
    return token.kind != LexKind::Whitespace && token.kind != LexKind::Newline &&
           token.kind != LexKind::Comment;
  });
}

// The calls on the right of a pipe, asked whether a fix rewrites one
// rather than code within its arguments or its callee: its callee as a
// whole or a parenthesis. The pipe gives the new call its left side as
// first argument, in front of arguments that then bind elsewhere (`x |>
// which(grepl("a", y))` made `x |> grep("a", y)`), or the call is gone
// (`x |> sprintf("a")` made `x |> "a"`, which R does not parse). A fix
// that holds the whole pipe keeps it as it is.
class PipedCalls {
public:
  explicit PipedCalls(std::span<const ExpressionCodeFacts::PipedCall> calls) : calls_(calls) {
    // Each call by the three places one of which a fix that reshapes it
    // holds: where its callee starts and its parentheses stand.
    for (std::uint32_t index = 0; index < calls_.size(); ++index) {
      const ExpressionCodeFacts::PipedCall &call = calls_[index];
      marks_.push_back({call.callee.start, index});
      marks_.push_back({call.open.start, index});
      marks_.push_back({call.close.start, index});
    }
    std::ranges::sort(marks_, {}, &Mark::offset);
  }

  [[nodiscard]] bool reshaped_by(const Fix &fix) const {
    const auto overlaps = [&fix](TextSpan span) {
      return fix.start < std::max(span.end, span.start + 1) &&
             span.start < std::max(fix.end, fix.start + 1);
    };
    for (auto mark = std::ranges::lower_bound(marks_, fix.start, {}, &Mark::offset);
         mark != marks_.end() && mark->offset <= fix.end; ++mark) {
      const ExpressionCodeFacts::PipedCall &call = calls_[mark->index];
      if (fix.start <= call.pipe.start && call.pipe.end <= fix.end) {
        continue;
      }
      if ((fix.start <= call.callee.start && call.callee.end <= fix.end) || overlaps(call.open) ||
          overlaps(call.close)) {
        return true;
      }
    }
    return false;
  }

private:
  struct Mark {
    std::uint32_t offset;
    std::uint32_t index;
  };
  std::span<const ExpressionCodeFacts::PipedCall> calls_;
  std::vector<Mark> marks_;
};

// Withholds, Safe or Unsafe, the fixes that cannot be what the author
// wants: a rewrite of quoted code or a formula changes the value that code
// is (`quote(F)` deparses as `F`; a message may quote a substituted
// argument), a rewrite inside a function the file reads as text changes
// that text (`print(body(f))`), and a call of `name` introduced into a
// method of `name` recurses (`anyNA(x)` inside `anyNA.cls`). The findings
// stay.
void withhold_rewrites_of_data(std::string_view text, const SpanCover &data, const FileFacts &facts,
                               Diagnostics &findings) {
  const SpanCover read_as_text(facts.read_as_text);
  const PipedCalls piped(facts.piped_calls);
  std::map<std::string_view, std::vector<TextSpan>, std::less<>> methods_by_generic;
  for (LintDiagnostic &finding : findings) {
    if (!finding.fix) {
      continue;
    }
    const Fix &fix = *finding.fix;
    if (fix.end < fix.start || fix.end > text.size()) {
      continue;
    }
    const std::string_view before = text.substr(fix.start, fix.end - fix.start);
    bool withheld =
        (data.covers(fix.start, fix.end) && (holds_code(before) || holds_code(fix.content))) ||
        read_as_text.overlaps(fix.start, fix.end) || piped.reshaped_by(fix);
    if (!withheld && !facts.dotted_functions.empty()) {
      if (methods_by_generic.empty()) {
        methods_by_generic = functions_by_generic(facts);
      }
      const NameChanges changes = name_changes(before, fix.content);
      withheld = std::ranges::any_of(changes.introduced, [&](const std::string &name) {
        const auto found = methods_by_generic.find(name);
        return found != methods_by_generic.end() &&
               std::ranges::any_of(found->second, [&fix](const TextSpan &span) {
                 return span.start <= fix.start && fix.end <= span.end;
               });
      });
    }
    if (withheld) {
      finding.fix.reset();
    }
  }
}

// True when the file or its package attaches data.table.
bool attaches_data_table(const FixSurroundings &surroundings) {
  constexpr std::string_view kDataTable = "data.table";
  const semantic::SemanticModel &model = surroundings.model;
  if (std::ranges::any_of(model.attached_packages(), [&](const semantic::AttachedPackage &package) {
        return model.name(package.name) == kDataTable;
      })) {
    return true;
  }
  const project_graph::Visibility *visibility = surroundings.project.visibility;
  return visibility != nullptr && visibility->attached &&
         visibility->attached->contains(kDataTable);
}

// What the fix checks read of the whole file, with the file's memo where
// there is one.
FileFacts fix_file_facts(const FixSurroundings &surroundings) {
  if (surroundings.reuse != nullptr && surroundings.reuse->memo != nullptr) {
    ExpressionCodeFactsMap previous =
        surroundings.reuse->memo->take_code_facts(surroundings.reuse->roxygen_markdown);
    ExpressionCodeFactsMap next;
    FileFacts facts =
        walk_file(surroundings.root, surroundings.project.visibility, &previous, &next);
    surroundings.reuse->memo->put_code_facts(surroundings.reuse->roxygen_markdown, std::move(next));
    return facts;
  }
  return walk_file(surroundings.root, surroundings.project.visibility, nullptr, nullptr);
}

void check_fixes(const FixSurroundings &surroundings, FileFacts facts, Diagnostics &findings) {
  const auto is_safe = [](const LintDiagnostic &finding) {
    return finding.fix && finding.fix->applicability == Applicability::Safe;
  };
  const std::string_view text = surroundings.root.text();
  const std::span<const TextSpan> quoted = surroundings.model.quoted_ranges();
  const SpanCover data(std::vector<TextSpan>(quoted.begin(), quoted.end()));
  facts.elsewhere.insert(facts.elsewhere.end(), quoted.begin(), quoted.end());
  const SpanCover elsewhere(std::move(facts.elsewhere));
  withhold_rewrites_of_data(text, data, facts, findings);
  // Data-masked code: a name there may be a column or a binding of the
  // mask rather than R's own. (The reads of quoted code are non-standard
  // too; a fix inside quoted code is already settled, and one that holds
  // quoted code keeps it as it was.)
  std::vector<std::uint32_t> masked_reads;
  for (const semantic::NameRead &read : surroundings.model.reads()) {
    if (read.non_standard && !elsewhere.covers(read.range.start, read.range.end)) {
      masked_reads.push_back(read.range.start);
    }
  }
  std::ranges::sort(masked_reads);
  // Where data.table is attached, any `x[...]` may subset a data.table,
  // whose brackets read the names of its columns: `d[T == 1]` with a column
  // `T`. The model knows the subsets of the tables it sees made.
  std::optional<SpanCover> brackets;
  if (attaches_data_table(surroundings)) {
    brackets.emplace(std::move(facts.subset_arguments));
  }
  NameCertainty names(surroundings, facts);

  for (LintDiagnostic &finding : findings) {
    if (!is_safe(finding)) {
      continue;
    }
    Fix &fix = *finding.fix;
    const auto downgrade = [&fix] { fix.applicability = Applicability::Unsafe; };
    if (fix.end < fix.start || fix.end > text.size() || elsewhere.covers(fix.start, fix.end) ||
        joins_bangs(text, fix)) {
      downgrade();
      continue;
    }
    const std::vector<std::string> changed =
        name_changes(text.substr(fix.start, fix.end - fix.start), fix.content).changed;
    if (changed.empty()) {
      continue;
    }
    const auto masked = std::ranges::lower_bound(masked_reads, fix.start);
    const bool in_masked_code = (masked != masked_reads.end() && *masked < fix.end) ||
                                (brackets && brackets->covers(fix.start, fix.end));
    if (in_masked_code || !std::ranges::all_of(changed, [&names](const std::string &name) {
          return names.is_certain(name);
        })) {
      downgrade();
    }
  }
}

bool any_fix(const Diagnostics &findings) {
  return std::ranges::any_of(findings,
                             [](const LintDiagnostic &finding) { return finding.fix.has_value(); });
}

} // namespace

void downgrade_uncertain_fixes(const FixSurroundings &surroundings, Diagnostics &findings) {
  if (any_fix(findings)) {
    check_fixes(surroundings, fix_file_facts(surroundings), findings);
  }
}

std::function<void(Diagnostics &)>
prepare_uncertain_fix_checks(const FixSurroundings &surroundings) {
  auto facts = std::make_shared<FileFacts>(fix_file_facts(surroundings));
  return [surroundings, facts](Diagnostics &findings) {
    if (any_fix(findings)) {
      check_fixes(surroundings, std::move(*facts), findings);
    }
  };
}

} // namespace orvex::linter
