/*
 * Answers what can be completed at a byte offset of an R document, and later turns one chosen
 * entry into its help text. `complete` tries the contexts from narrow to broad: strings and
 * comments give nothing, then come package members behind `::` or `:::`, fields behind `$` or `@`,
 * and last the names visible at the cursor. The list contexts supply runs of entries sorted by
 * label, which `build_list` filters by the typed prefix, merges and rids of repeated labels.
 * `completion_data` reduces an entry to its tag and names, from which `resolve_completion` looks
 * the symbol up in the index again.
 */
#include "src/ide/completion.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/ide/completion_sources.hpp"
#include "src/ide/help.hpp"
#include "src/ide/name_at.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;
using cst::CstToken;
using Tag = CompletionData::Tag;

bool is_trivia_kind(CstKind kind) {
  return kind == CstKind::COMMENT || kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE;
}

// The token holding `offset` strictly inside (or the last token, at the
// end of the text), or the tokens ending and starting there.
struct TokensAt {
  CstToken inside;
  CstToken left;
  CstToken right;
};

// In `a$b` with offset 1, a tree that returns the `$` token gives `right` = `$` and `left` = `a`,
// with `inside` empty. An offset without a token leaves all three empty.
TokensAt tokens_at(cst::CstNode root, std::uint32_t offset) {
  TokensAt at;
  CstToken token = root.tree()->token_at_offset(offset);
  if (!token) {
    return at;
  }
  const cst::TextSpan span = token.span();
  if (span.start < offset && offset < span.end) {
    at.inside = token;
  } else if (span.start == offset) {
    at.right = token;
    if (CstToken previous = token.prev_token(); previous && previous.span().end == offset) {
      at.left = previous;
    }
  } else if (span.end == offset) {
    at.left = token;
    // At the very end of the text the last token is the one token there.
    if (!token.next_token()) {
      at.inside = token;
    }
  }
  return at;
}

// Cuts one byte off each end without looking at it, so `"ab"` gives `ab`; escapes inside stay as
// written. A text shorter than two bytes is returned whole.
std::string_view unquoted(std::string_view text) {
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
}

// The bytes of the white-space character starting `text`, or 0.
std::size_t white_space_length(std::string_view text) {
  // Byte 0 is read at once, so `text` must not be empty; `without_white_space` calls this only
  // while bytes remain.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first == '\t' || first == '\n' || first == '\v' || first == '\f' || first == '\r' ||
      first == ' ') {
    return 1;
  }
  // The two white-space characters that take two bytes in UTF-8, U+0085 and U+00A0.
  if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
    return 2;
  }
  if (text.size() < 3) {
    return 0;
  }
  // Puts a three-byte UTF-8 sequence together: E2 80 89 gives 0x2000 + 0 + 9 = 0x2009, which lies
  // in the range below, so the result is 3. The value means something only once the next test has
  // confirmed the lead and continuation bits.
  const std::uint32_t code = ((first & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  if ((first & 0xF0) != 0xE0 || (byte(1) & 0xC0) != 0x80 || (byte(2) & 0xC0) != 0x80) {
    return 0;
  }
  const bool space = code == 0x1680 || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 ||
                     code == 0x2029 || code == 0x202F || code == 0x205F || code == 0x3000;
  return space ? 3 : 0;
}

std::string without_white_space(std::string_view text) {
  std::string key;
  key.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t skip = white_space_length(text.substr(i))) {
      i += skip;
    } else {
      // Copying byte by byte is enough: in valid UTF-8 the later bytes of a character lie in 0x80
      // to 0xBF and match no white space tested above, so no character is cut in half.
      key.push_back(text[i++]);
    }
  }
  return key;
}

// The text by which two spellings of an object count as the same: `a $ b` and `a$b` both give
// `a$b`. Only text is compared, not what the names are bound to.
std::string object_key(cst::CstElement element) {
  if (element.is_node()) {
    return without_white_space(element.as_node().text());
  }
  return without_white_space(element.as_token().text());
}

// A run of candidates of one sort group, sorted by label.
struct Run {
  // A view only: the entries must outlive the `build_list` call and must already be sorted by
  // label, or the search and the merge go wrong.
  std::span<const CompletionEntry> entries;
  std::uint8_t group = 0;
};

// Points into a run's entries, so that merging moves small records and copies only the entries
// that end up in the answer.
struct Pick {
  const CompletionEntry *entry = nullptr;
  std::uint8_t group = 0;
};

// Needs `sorted` in label order. For the prefix `me` over `max`, `mean`, `median`, `min`, the
// lower bound is `mean` and the partition point is `min`, so the two between them are returned.
std::span<const CompletionEntry> with_prefix(std::span<const CompletionEntry> sorted,
                                             std::string_view prefix) {
  if (prefix.empty()) {
    return sorted;
  }
  // The labels starting with the prefix stand together from its lower bound.
  const auto begin = std::lower_bound(
      sorted.begin(), sorted.end(), prefix,
      [](const CompletionEntry &e, std::string_view key) { return e.label.view() < key; });
  const auto end = std::partition_point(begin, sorted.end(), [&](const CompletionEntry &e) {
    return e.label.view().starts_with(prefix);
  });
  return sorted.subspan(static_cast<std::size_t>(begin - sorted.begin()),
                        static_cast<std::size_t>(end - begin));
}

// The runs merged by label, a lower group first among equal labels (runs
// come in group order, and the merge keeps earlier runs first), and each
// label once: the first.
CompletionAnswer build_list(std::span<const Run> runs, std::string_view prefix, bool closed,
                            cst::TextSpan replace) {
  std::vector<Pick> picks;
  for (const Run &run : runs) {
    const std::size_t middle = picks.size();
    for (const CompletionEntry &entry : with_prefix(run.entries, prefix)) {
      picks.push_back(Pick{&entry, run.group});
    }
    // Both halves are sorted at this point: the front by the earlier merges, the back because a
    // run is sorted. The merge is stable, so the order in which the runs are passed decides which
    // of two equal labels comes first.
    std::inplace_merge(
        picks.begin(), picks.begin() + static_cast<std::ptrdiff_t>(middle), picks.end(),
        [](const Pick &a, const Pick &b) { return a.entry->label.view() < b.entry->label.view(); });
  }
  CompletionAnswer answer;
  // An incomplete list tells the client to ask again as the user types, instead of filtering the
  // items it already has.
  answer.is_incomplete = !closed;
  answer.replace = replace;
  answer.items.reserve(picks.size());
  for (const Pick &pick : picks) {
    // Equal labels are neighbours after the merge, so comparing with the last item kept is enough.
    // When a local and a default name are both `mean`, the local one stays.
    if (!answer.items.empty() && answer.items.back().label.view() == pick.entry->label.view()) {
      continue;
    }
    answer.items.push_back(*pick.entry);
    // Set on the copy, because the same prepared entry is listed under different groups in
    // different contexts: 3 behind `::`, 1 for an attached package.
    answer.items.back().sort_group = pick.group;
  }
  return answer;
}

// The members of `package` as one run of `group`; an empty run when no
// source knows the package.
struct PackageRun {
  // Holds the package whose lists `run.entries` views; it must be kept until `build_list` has
  // copied the entries.
  std::shared_ptr<const PreparedPackage> prepared;
  Run run;
};

// An unknown package gives a run without entries, so callers can pass it on without a check.
PackageRun package_run(const CompletionSources &sources, const rindex::InstalledIndex &index,
                       std::string_view package, bool exported_only, std::uint8_t group) {
  PackageRun out{sources.package(index, package), Run{{}, group}};
  if (out.prepared) {
    out.run.entries = exported_only ? out.prepared->exported : out.prepared->all;
  }
  return out;
}

CompletionAnswer namespace_list(const rindex::InstalledIndex &index,
                                const CompletionSources &sources, std::string_view package,
                                bool exported_only, std::string_view prefix,
                                cst::TextSpan replace) {
  // `members` has to be a local that lives through the next call, since it keeps the viewed
  // entries alive. The list is closed: every member with the prefix is in it, and the client can
  // narrow it down itself.
  const PackageRun members = package_run(sources, index, package, exported_only, 3);
  return build_list(std::span(&members.run, 1), prefix, true, replace);
}

// The package after which the cursor stands right behind `::` or `:::`, or
// the object right behind `$` or `@`.
std::optional<std::string_view> name_before_operator(const TokensAt &at,
                                                     std::array<CstKind, 2> operators) {
  // `inside` comes first because it covers a cursor within white space and one at the end of the
  // text. In `dplyr:: ` with the cursor at the very end, the walk starts at the space, skips it
  // and reaches `::`.
  CstToken token = at.inside ? at.inside : at.left;
  while (token && is_trivia_kind(ast::element_kind(token))) {
    token = token.prev_token();
  }
  if (!token) {
    return std::nullopt;
  }
  // A cursor within a name stops here, as the name is no operator. Callers can therefore use an
  // empty prefix and an empty range whenever this finds something.
  const CstKind kind = ast::element_kind(token);
  if (kind != operators[0] && kind != operators[1]) {
    return std::nullopt;
  }
  token = token.prev_token();
  while (token && is_trivia_kind(ast::element_kind(token))) {
    token = token.prev_token();
  }
  if (!token) {
    return std::nullopt;
  }
  // Only a plain name or a string can stand for the package or object. For `f(x)$` the token
  // before the operator is `)`, which gives none.
  switch (ast::element_kind(token)) {
  case CstKind::IDENT:
    return token.text();
  case CstKind::STRING:
    return unquoted(token.text());
  default:
    return std::nullopt;
  }
}

// Gathers field names from the document alone, with no knowledge of the object's real type: first
// from other accesses with the same operator on the same object text, then, for `$`, from calls
// that build the object. Order and repeats don't matter here, as `field_list` sorts and
// `build_list` drops repeated labels.
std::vector<CompletionEntry> field_candidates(cst::CstNode root, std::string_view key, CstKind op) {
  std::vector<CompletionEntry> out;
  const auto field = [&](std::string_view name) {
    out.push_back(CompletionEntry{SharedText(name), std::nullopt, std::nullopt,
                                  CompletionKind::Field, 0, Tag::Field, SharedText()});
  };
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(event.element.as_node());
    // The access under the cursor is collected too, so a half-typed `df$co` offers `co` itself.
    if (!binary || binary->op_kind() != op || !binary->lhs() || object_key(binary->lhs()) != key) {
      continue;
    }
    const cst::CstElement rhs = binary->rhs();
    // A right side that is a whole expression names no fixed field; only a single name or string
    // token does.
    if (!rhs || !rhs.is_token()) {
      continue;
    }
    const CstToken name = rhs.as_token();
    const CstKind kind = ast::element_kind(name);
    if (kind == CstKind::IDENT) {
      field(name.text());
    } else if (kind == CstKind::STRING) {
      field(unquoted(name.text()));
    }
  }
  // The named arguments of the constructors below become `$` fields, so `@` is done after the
  // first pass.
  if (op != CstKind::DOLLAR) {
    return out;
  }
  static constexpr std::array<std::string_view, 4> kConstructors{"data.frame", "data.table",
                                                                 "tibble", "list"};
  // Assignments anywhere in the document count, also those below the cursor. For `df <-
  // data.frame(x = 1, y)` only `x` is added, because the second argument has no name.
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const std::optional<ast::AssignmentExpr> assignment =
        ast::AssignmentExpr::cast(event.element.as_node());
    if (!assignment || assignment->target_name() != key) {
      continue;
    }
    const cst::CstElement value = assignment->side(true);
    const std::optional<ast::CallExpr> call =
        value && value.is_node() ? ast::CallExpr::cast(value.as_node()) : std::nullopt;
    if (!call) {
      continue;
    }
    const std::optional<std::string_view> callee = call->callee_name();
    if (!callee ||
        std::find(kConstructors.begin(), kConstructors.end(), *callee) == kConstructors.end()) {
      continue;
    }
    for (const ast::Arg arg : call->args()) {
      if (const std::optional<std::string_view> name = arg.name()) {
        field(*name);
      }
    }
  }
  return out;
}

CompletionAnswer field_list(cst::CstNode root, std::string_view key, CstKind op,
                            std::string_view prefix, cst::TextSpan replace) {
  std::vector<CompletionEntry> fields = field_candidates(root, key, op);
  // Must come before the run is built: `build_list` relies on sorted entries, and `run` views this
  // very vector.
  sort_by_label(fields);
  const Run run{fields, 0};
  return build_list(std::span(&run, 1), prefix, true, replace);
}

// The first `limit` of `items` (distinct labels) in the order a client
// shows them, by sort group and then label, and none after them.
void keep_best_items(std::vector<CompletionEntry> &items, std::size_t limit) {
  const auto better = [](const CompletionEntry &a, const CompletionEntry &b) {
    if (a.sort_group != b.sort_group) {
      return a.sort_group < b.sort_group;
    }
    return a.label.view() < b.label.view();
  };
  // Limited to the size, so that a list shorter than `limit` is sorted whole and nothing is
  // erased.
  const auto kept = items.begin() + static_cast<std::ptrdiff_t>(std::min(limit, items.size()));
  // Only the kept part needs an order. With limit 2, `b` in group 2, `c` in group 0 and `a` in
  // group 1 leave `c`, then `a`.
  std::partial_sort(items.begin(), kept, items.end(), better);
  items.erase(kept, items.end());
}

// The names bound around the cursor, the exports of the attached packages
// and the default names.
CompletionAnswer general_list(const semantic::SemanticModel &model, std::uint32_t offset,
                              const rindex::InstalledIndex &index, const CompletionSources &sources,
                              const project_graph::PackageImports *imports, std::string_view prefix,
                              cst::TextSpan replace) {
  static const SharedText local("local");
  std::vector<CompletionEntry> locals;
  for (const semantic::VisibleName &visible : semantic::visible_bindings_at(model, offset)) {
    // Filtering here spares building entries that `build_list` would drop anyway.
    if (visible.name.starts_with(prefix)) {
      locals.push_back(CompletionEntry{SharedText(visible.name), local, std::nullopt,
                                       CompletionKind::Variable, 0, Tag::Local, SharedText()});
    }
  }
  sort_by_label(locals);
  // The names the file's package imports one by one are the entries of
  // their packages' exports; the packages it imports whole count as
  // attached, as do those the file attaches itself.
  std::vector<CompletionEntry> imported;
  std::vector<PackageRun> attached;
  if (imports != nullptr) {
    for (const auto &[name, package] : imports->names) {
      if (!name.starts_with(prefix)) {
        continue;
      }
      const std::shared_ptr<const PreparedPackage> prepared = sources.package(index, package);
      if (!prepared) {
        continue;
      }
      // `exported` is searched by label and so must be sorted. An imported name that the package's
      // exports lack gets no entry.
      const auto entry = std::lower_bound(
          prepared->exported.begin(), prepared->exported.end(), name,
          [](const CompletionEntry &e, std::string_view label) { return e.label.view() < label; });
      if (entry != prepared->exported.end() && entry->label.view() == name) {
        // Copied, since `prepared` may be the last hold on the package and ends with this pass of
        // the loop.
        imported.push_back(*entry);
      }
    }
    sort_by_label(imported);
    for (const std::string &package : imports->packages) {
      attached.push_back(package_run(sources, index, package, true, 1));
    }
  }
  // A package that is both imported whole and attached by the file gives two equal runs; the
  // repeated labels go away in the merge.
  for (const semantic::AttachedPackage &package : model.attached_packages()) {
    attached.push_back(package_run(sources, index, model.name(package.name), true, 1));
  }
  std::vector<Run> runs;
  // The three extra runs are the locals, the single imports and the defaults. They have to be
  // pushed in group order, 0, 1, 2, because `build_list` prefers the earlier run among equal
  // labels: a local name hides an export, and an export hides a default.
  runs.reserve(attached.size() + 3);
  runs.push_back(Run{locals, 0});
  runs.push_back(Run{imported, 1});
  for (const PackageRun &package : attached) {
    runs.push_back(package.run);
  }
  runs.push_back(Run{sources.defaults(), 2});
  // Marked incomplete because the locals and imports were already filtered by this prefix, and the
  // list for an empty prefix is cut below.
  CompletionAnswer answer = build_list(runs, prefix, false, replace);
  // Cut after the merge, so that repeated labels don't use up the limit, and by group first, so
  // that locals are not pushed out by the many names of packages. The items then stand in group
  // order instead of plain label order.
  if (prefix.empty()) {
    keep_best_items(answer.items, kEmptyPrefixItemLimit);
  }
  return answer;
}

// The typed part of `token` before `offset`: the whole token when the cut
// falls inside a multi-byte character.
std::string_view typed_prefix(CstToken token, std::uint32_t offset) {
  // For a token `mean` starting at 10 and an offset of 12, the length is 2 and the prefix `me`. An
  // offset at or before the start gives an empty prefix, one past the end the whole token.
  const std::string_view text = token.text();
  const std::size_t length = std::min<std::size_t>(
      text.size(), offset > token.span().start ? offset - token.span().start : 0);
  // A byte of the form 10xxxxxx continues a character, so a cut in front of it would leave a
  // broken one in the prefix.
  if (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    return text;
  }
  return text.substr(0, length);
}

} // namespace

std::optional<CompletionAnswer> complete(cst::CstNode root, const semantic::SemanticModel &model,
                                         std::uint32_t offset, const rindex::InstalledIndex &index,
                                         const CompletionSources &sources,
                                         const project_graph::PackageImports *imports) {
  if (!root) {
    return std::nullopt;
  }
  // An offset past the text counts as its end, which keeps the token lookup and the empty replace
  // range within the document.
  offset = std::min(offset, root.span().end);
  const TokensAt at = tokens_at(root, offset);
  if (at.inside) {
    const CstKind kind = ast::element_kind(at.inside);
    if (kind == CstKind::STRING || kind == CstKind::COMMENT) {
      return std::nullopt;
    }
  }
  // The end of a comment still belongs to it, since the next character typed there would extend
  // the comment. `inside` misses this case when a line break follows.
  if (at.left && ast::element_kind(at.left) == CstKind::COMMENT) {
    return std::nullopt;
  }

  const CstToken ident = ident_token_at_offset(root, offset);
  // A client replaces a completion's range on the cursor's line only: a
  // backquoted name that runs over a line break (often a quote left open
  // while typing) has no item to offer.
  if (ident && ident.text().find_first_of("\r\n") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view prefix = ident ? typed_prefix(ident, offset) : std::string_view();
  // The prefix stops at the cursor but the range covers the whole name: with the cursor after `me`
  // in `mean`, entries starting with `me` are offered and the chosen one replaces all four
  // letters.
  const cst::TextSpan replace = ident ? ident.span() : cst::TextSpan{offset, offset};

  // The cursor on a name of `pkg::name`, `obj$name`, or on `pkg` itself.
  if (ident) {
    for (cst::CstNode node = ident.parent(); node; node = node.parent()) {
      const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
      if (!binary) {
        continue;
      }
      // Comparing the token itself keeps out enclosing accesses in which the cursor stands on some
      // other part.
      if (const std::optional<ast::NamespaceAccess> access = binary->namespace_access();
          access && access->name_token == ident) {
        return namespace_list(index, sources, access->package, access->op == 0, prefix, replace);
      }
    }
  }
  // Handles an operator with no name typed behind it yet, by looking at the tokens instead of the
  // tree.
  const std::array namespace_ops{CstKind::COLON2, CstKind::COLON3};
  if (const std::optional<std::string_view> package = name_before_operator(at, namespace_ops)) {
    // Repeats the walk of `name_before_operator`, which tells the name but not which of the two
    // operators was found. `::` limits the list to exports, `:::` shows all members.
    CstToken op = at.inside ? at.inside : at.left;
    while (op && is_trivia_kind(ast::element_kind(op))) {
      op = op.prev_token();
    }
    const bool exported_only = op && ast::element_kind(op) == CstKind::COLON2;
    // Nothing has been typed, so every member is offered and the chosen one is inserted at the
    // cursor.
    return namespace_list(index, sources, *package, exported_only, {}, {offset, offset});
  }
  if (ident) {
    for (cst::CstNode node = ident.parent(); node; node = node.parent()) {
      const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
      if (!binary) {
        continue;
      }
      const std::optional<CstKind> op = binary->op_kind();
      const cst::CstElement rhs = binary->rhs();
      // The cursor must be on the right side: on `df` in `df$x` this fails and the search goes on
      // to the general list.
      if ((op == CstKind::DOLLAR || op == CstKind::AT) && rhs && rhs.is_token() &&
          rhs.as_token() == ident && binary->lhs()) {
        return field_list(root, object_key(binary->lhs()), *op, prefix, replace);
      }
    }
  }
  // The same fallback for `obj$` or `obj@` with nothing behind it. It comes after the namespace
  // checks and before the general list, which would otherwise offer variables as fields.
  const std::array field_ops{CstKind::DOLLAR, CstKind::AT};
  if (const std::optional<std::string_view> object = name_before_operator(at, field_ops)) {
    CstToken op = at.inside ? at.inside : at.left;
    while (op && is_trivia_kind(ast::element_kind(op))) {
      op = op.prev_token();
    }
    const CstKind kind = op ? ast::element_kind(op) : CstKind::DOLLAR;
    return field_list(root, *object, kind, {}, {offset, offset});
  }
  if (ident) {
    for (cst::CstNode node = ident.parent(); node; node = node.parent()) {
      const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
      if (!binary) {
        continue;
      }
      // On the package part of `pkg::name` nothing is offered, because the general list holds
      // variables and functions, not package names.
      if (const std::optional<ast::NamespaceAccess> access = binary->namespace_access();
          access && access->package_token == ident) {
        return std::nullopt;
      }
    }
  }
  return general_list(model, offset, index, sources, imports, prefix, replace);
}

std::optional<ResolvedCompletion> resolve_completion(const CompletionData &data,
                                                     const rindex::InstalledIndex &index) {
  std::string_view package;
  // Local names and fields come from the document itself, so the index has no help for them. A
  // member names its package, while a bare default name has its package looked up here.
  switch (data.tag) {
  case Tag::Local:
  case Tag::Field:
    return std::nullopt;
  case Tag::Package: {
    const rindex::PackageIndex *installed = rindex::lookup_package_index(index, data.name);
    if (installed == nullptr) {
      return std::nullopt;
    }
    std::string markdown = "**`" + data.name + "`** " + std::string(installed->version.view());
    if (installed->title) {
      markdown += "\n\n";
      markdown += installed->title->view();
    }
    return ResolvedCompletion{std::move(markdown), std::nullopt, false};
  }
  case Tag::Member:
    package = data.package;
    break;
  case Tag::Bare: {
    // A label can carry backquotes that the index's names lack, so they are taken off before this
    // lookup and the one below.
    const std::optional<std::string_view> provider =
        default_package_of(without_enclosing_backquotes(data.name));
    if (!provider) {
      return std::nullopt;
    }
    package = *provider;
    break;
  }
  }
  const rindex::SymbolEntry *symbol =
      rindex::lookup_package_symbol(index, package, without_enclosing_backquotes(data.name));
  // A symbol the index does not hold gives no details, not an error.
  if (symbol == nullptr) {
    return std::nullopt;
  }
  return ResolvedCompletion{render_help_markdown(package, *symbol), format_formals(*symbol), true};
}

std::string completion_sort_text(const CompletionEntry &entry) {
  // One digit and then the label, so a client that sorts by this text gets groups first and labels
  // within them: `mean` in group 1 gives `1mean`. Groups must stay within 0 to 9, since a larger
  // one would not give a digit.
  std::string text(1, static_cast<char>('0' + entry.sort_group));
  text += entry.label.view();
  return text;
}

// Carries just what `resolve_completion` reads for the tag. Local names and fields leave both
// names unset, as they resolve to nothing.
CompletionData completion_data(const CompletionEntry &entry) {
  CompletionData data;
  data.tag = entry.tag;
  if (entry.tag == Tag::Member) {
    data.package = entry.package.str();
  }
  if (entry.tag == Tag::Member || entry.tag == Tag::Package || entry.tag == Tag::Bare) {
    data.name = entry.label.str();
  }
  return data;
}

} // namespace orvex::ide
