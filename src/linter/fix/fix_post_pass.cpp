#include "src/linter/fix/fix_post_pass.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/cst/kind.hpp"
#include "orvex-parser/cst/parse_result.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::linter {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;
using cst::TextSpan;

CstKind kind_of(CstElement element) noexcept { return cst::kind_from_raw(element.raw_kind()); }

// An edit as offsets into the old text and the extent it moves what
// follows by.
struct Edit {
  std::uint32_t start;
  std::uint32_t end;
  std::int64_t delta;
  // Where the reparsed region starts in the file: the new tree is of the
  // region's text alone, so its offsets are this much less than the file's.
  std::uint32_t base = 0;
  // The blanks the new text starts and ends with, which may fall outside
  // the node that starts or ends with the edit.
  std::uint32_t lead = 0;
  std::uint32_t trail = 0;

  // The extent of an element of the new tree in the new file.
  [[nodiscard]] TextSpan in_file(CstElement element) const noexcept {
    const TextSpan span = element.span();
    return {span.start + base, span.end + base};
  }

  // Wholly before the edit, and wholly after it. An element that ends
  // where the edit starts is before it; one that starts where an insertion
  // goes is neither, since the inserted text may take it as an operand
  // (`-` put before `x` makes `-x`); an empty element at an edge is
  // neither.
  [[nodiscard]] bool before(TextSpan span) const noexcept {
    return span.end <= start && span.start != start;
  }
  [[nodiscard]] bool after(TextSpan span) const noexcept {
    return span.start >= end && span.end != end && (start != end || span.start != start);
  }
  [[nodiscard]] bool moved(TextSpan old_span, TextSpan new_span) const noexcept {
    return std::int64_t{new_span.start} == std::int64_t{old_span.start} + delta &&
           std::int64_t{new_span.end} == std::int64_t{old_span.end} + delta;
  }
};

// The innermost node that holds the edit strictly: one that a replacement
// spans and more, or that an insertion falls inside, not at an edge of.
// The root holds every edit.
CstNode enclosing_node(CstNode root, const Edit &edit) {
  const CstElement covering = root.covering_element({edit.start, edit.end});
  CstNode node = covering.is_node() ? covering.as_node() : covering.parent();
  for (; node && node.parent(); node = node.parent()) {
    const TextSpan span = node.span();
    const bool strict = edit.start < edit.end
                            ? span.start <= edit.start && edit.end <= span.end &&
                                  (span.start != edit.start || span.end != edit.end)
                            : span.start < edit.start && edit.start < span.end;
    if (strict) {
      return node;
    }
  }
  return root;
}

bool same_element(CstElement old_element, CstElement new_element, const Edit &edit) {
  return new_element && new_element.raw_kind() == old_element.raw_kind() &&
         edit.in_file(new_element) == old_element.span();
}

// The new node's children stand as the old node's did around the edit:
// those before it in the same slots, those after it in the last slots
// (moved by the edit), each of the same kind and extent. The children
// between, which the edit touches, are returned.
struct Middle {
  std::vector<CstElement> elements;
};

// The children of a node that carry syntax or text: blanks and line breaks
// aside, which a rewrite may add or drop around the text it writes (the
// parse of the new text has already said what they mean).
std::vector<CstElement> significant_children(CstNode node) {
  std::vector<CstElement> children;
  for (const CstElement child : node.children()) {
    if (kind_of(child) != CstKind::WHITESPACE && kind_of(child) != CstKind::NEWLINE) {
      children.push_back(child);
    }
  }
  return children;
}

std::optional<Middle> children_around(CstNode old_node, CstNode new_node, const Edit &edit) {
  const std::vector<CstElement> old_children = significant_children(old_node);
  const std::vector<CstElement> new_children = significant_children(new_node);
  const std::size_t old_count = old_children.size();
  const std::size_t new_count = new_children.size();
  std::size_t before = 0;
  while (before < old_count && edit.before(old_children[before].span())) {
    ++before;
  }
  std::size_t after = 0;
  while (after < old_count - before && edit.after(old_children[old_count - 1 - after].span())) {
    ++after;
  }
  if (before + after > new_count) {
    return std::nullopt;
  }
  for (std::size_t slot = 0; slot < before; ++slot) {
    if (!same_element(old_children[slot], new_children[slot], edit)) {
      return std::nullopt;
    }
  }
  for (std::size_t back = 0; back < after; ++back) {
    const CstElement old_child = old_children[old_count - 1 - back];
    const CstElement new_child = new_children[new_count - 1 - back];
    if (new_child.raw_kind() != old_child.raw_kind() ||
        !edit.moved(old_child.span(), edit.in_file(new_child))) {
      return std::nullopt;
    }
  }
  return Middle{{new_children.begin() + static_cast<std::ptrdiff_t>(before),
                 new_children.end() - static_cast<std::ptrdiff_t>(after)}};
}

// True when the edit touches a token of `node` itself (its keyword or
// operator, not a token of a child node): then the node may become one of
// another kind (`while (TRUE)` rewritten as `repeat`).
bool edits_own_token(CstNode node, const Edit &edit) {
  for (const CstElement child : node.children()) {
    const TextSpan span = child.span();
    if (child.is_token() && !cst::is_trivia(cst::kind_from_raw(child.raw_kind())) &&
        span.start < edit.end && edit.start < span.end) {
      return true;
    }
  }
  return false;
}

// The node of the new tree where `old_node`, which holds the edit, stood:
// reached by the same slots from the top of the reparsed region, every node
// on the way of the same kind, holding the edit with its extent moved by
// the edit's length and its other children where they were. None when the
// new text does not stand so.
CstNode counterpart(CstNode old_top, CstNode new_top, CstNode old_node, const Edit &edit) {
  if (!new_top) {
    return {};
  }
  std::vector<CstElement> path;
  for (CstElement at = old_node; at != CstElement(old_top); at = at.parent()) {
    if (!at) {
      return {};
    }
    path.push_back(at);
  }
  std::ranges::reverse(path);
  const auto stands_in = [&edit](CstElement old_element, CstElement new_element) {
    const TextSpan old_span = old_element.span();
    const TextSpan new_span = edit.in_file(new_element);
    const std::int64_t end = std::int64_t{old_span.end} + edit.delta;
    return (new_span.start == old_span.start ||
            (old_span.start == edit.start && new_span.start == old_span.start + edit.lead)) &&
           (std::int64_t{new_span.end} == end ||
            (old_span.end == edit.end && std::int64_t{new_span.end} == end - edit.trail));
  };
  const bool top_may_change_kind = old_node == old_top && edits_own_token(old_top, edit);
  if ((!top_may_change_kind && new_top.raw_kind() != old_top.raw_kind()) ||
      !stands_in(old_top, new_top)) {
    return {};
  }
  CstNode old_at = old_top;
  CstNode new_at = new_top;
  for (const CstElement step : path) {
    const std::vector<CstElement> old_children = significant_children(old_at);
    const std::vector<CstElement> new_children = significant_children(new_at);
    const auto found = std::ranges::find(old_children, step);
    if (new_children.size() != old_children.size() || found == old_children.end()) {
      return {};
    }
    const auto slot = static_cast<std::size_t>(found - old_children.begin());
    for (std::size_t other = 0; other < old_children.size(); ++other) {
      const CstElement old_child = old_children[other];
      const CstElement new_child = new_children[other];
      if (other != slot &&
          (new_child.raw_kind() != old_child.raw_kind() ||
           (other < slot ? edit.in_file(new_child) != old_child.span()
                         : !edit.moved(old_child.span(), edit.in_file(new_child))))) {
        return {};
      }
    }
    const CstElement next = new_children[slot];
    const bool may_change_kind = step == CstElement(old_node) && edits_own_token(old_node, edit);
    if (!next.is_node() || (!may_change_kind && next.raw_kind() != step.raw_kind()) ||
        !stands_in(step, next)) {
      return {};
    }
    old_at = step.as_node();
    new_at = next.as_node();
  }
  return new_at;
}

// The code of a subtree, as the sequence of its nodes' kinds and its code
// tokens' kinds and texts: blanks, comments and roxygen text left out.
struct CodeItem {
  cst::RawKind kind;
  std::string_view text;
  friend bool operator==(const CodeItem &, const CodeItem &) = default;
};

bool is_roxygen(CstElement element) noexcept {
  return element.raw_kind() >= cst::to_raw(CstKind::ROXYGEN_MARKER);
}

// The code items of a subtree one at a time, in preorder: two subtrees are
// compared item by item, up to the first that differs, with no list of
// either built.
class CodeItems {
public:
  explicit CodeItems(CstNode top) : walk_(top.preorder()), at_(walk_.begin()) {}

  std::optional<CodeItem> next() {
    for (; at_ != walk_.end(); ++at_) {
      const cst::WalkEvent event = *at_;
      if (event.kind == cst::WalkEvent::Kind::Leave) {
        continue;
      }
      if (is_roxygen(event.element)) {
        if (event.kind == cst::WalkEvent::Kind::Enter) {
          at_.skip_subtree();
        }
        continue;
      }
      if (event.kind == cst::WalkEvent::Kind::Token) {
        if (cst::is_trivia(kind_of(event.element))) {
          continue;
        }
        const CodeItem item{event.element.raw_kind(), event.element.text()};
        ++at_;
        return item;
      }
      const CodeItem item{event.element.raw_kind(), {}};
      ++at_;
      return item;
    }
    return std::nullopt;
  }

private:
  cst::CstNode::Preorder walk_;
  cst::CstNode::Preorder::iterator at_;
};

bool same_code(CstNode a, CstNode b) {
  CodeItems left(a);
  CodeItems right(b);
  for (;;) {
    const std::optional<CodeItem> one = left.next();
    const std::optional<CodeItem> other = right.next();
    if (one != other) {
      return false;
    }
    if (!one) {
      return true;
    }
  }
}

// The texts of the comments and roxygen blocks below `top` that overlap
// [start, end), sorted.
std::vector<std::string_view> comments_within(CstElement top, std::uint64_t start,
                                              std::uint64_t end, std::uint32_t base) {
  std::vector<std::string_view> texts;
  const auto overlaps = [start, end, base](CstElement element) {
    return element.span().start + base < end && start < element.span().end + base;
  };
  if (top.is_token()) {
    if (kind_of(top) == CstKind::COMMENT && overlaps(top)) {
      texts.push_back(top.text());
    }
    return texts;
  }
  const auto walk = top.as_node().preorder();
  for (auto it = walk.begin(); it != walk.end(); ++it) {
    const cst::WalkEvent event = *it;
    if (event.kind == cst::WalkEvent::Kind::Enter &&
        kind_of(event.element) == CstKind::ROXYGEN_BLOCK) {
      if (overlaps(event.element)) {
        texts.push_back(event.element.text());
      }
      it.skip_subtree();
    } else if (event.kind == cst::WalkEvent::Kind::Token &&
               kind_of(event.element) == CstKind::COMMENT && overlaps(event.element)) {
      texts.push_back(event.element.text());
    }
  }
  std::ranges::sort(texts);
  return texts;
}

std::size_t argument_count(CstNode list) {
  return static_cast<std::size_t>(std::ranges::count_if(
      list.children(), [](CstElement child) { return kind_of(child) == CstKind::ARG; }));
}

// The node of the old tree that holds an edit and its place in the new
// tree, both holding the new text.
struct Placement {
  CstNode old_holder;
  CstNode new_holder;
};

// `old_holder` holds the edit and stands in the new tree where it stood,
// with its kind (or another, where the edit rewrites its own keyword or
// operator) and its other children around the edit.
// The tops of the old and the new tree of the reparsed region. For a
// top-level statement parsed alone, `new_root` is the root of its parse,
// which stands for the file's root around the statement.
struct Region {
  CstNode old_top;
  CstNode new_top;
  CstNode new_root;
};

std::optional<Placement> hold(const Region &region, CstNode old_holder, const Edit &edit,
                              std::optional<Middle> *middle = nullptr) {
  if (old_holder == region.old_top.parent()) {
    // The file's root around a statement parsed alone: the statement's
    // parse holds nothing but the new text there.
    if (middle != nullptr) {
      *middle = Middle{significant_children(region.new_root)};
    }
    return Placement{region.old_top, region.new_root};
  }
  const CstNode new_holder = counterpart(region.old_top, region.new_top, old_holder, edit);
  if (!new_holder ||
      (new_holder.raw_kind() != old_holder.raw_kind() && !edits_own_token(old_holder, edit))) {
    return std::nullopt;
  }
  const std::optional<Middle> around = children_around(old_holder, new_holder, edit);
  if (!around) {
    return std::nullopt;
  }
  if (middle != nullptr) {
    *middle = around;
  }
  return Placement{old_holder, new_holder};
}

// Where the new text stands, when it stands where the replaced text stood:
// - an insertion, inside a node that holds the point or ends there (a new
//   argument goes at the end of the argument list), the innermost that
//   keeps its place;
// - a replacement of one whole element, as one element of the new text's
//   extent in its place: of the element the rule names, or of one around
//   it of the same extent (an argument rather than its value; an argument
//   list only as a list of as many arguments);
// - an edit inside one token, as one token of its kind;
// - any other edit, inside the node that holds it.
std::optional<Placement> place(CstNode root, const Region &region, CstNode enclosing,
                               const Edit &edit, TextSpan trimmed) {
  if (edit.start == edit.end) {
    // The nodes around the byte before the point, from the innermost.
    const CstElement left = edit.start > 0 ? root.covering_element({edit.start - 1, edit.start})
                                           : CstElement(enclosing);
    for (CstNode node = left.is_node() ? left.as_node() : left.parent(); node;
         node = node.parent()) {
      const TextSpan span = node.span();
      if (span.start < edit.start && edit.start <= span.end) {
        if (std::optional<Placement> placement = hold(region, node, edit)) {
          return placement;
        }
      }
      if (node == enclosing) {
        break;
      }
    }
    return std::nullopt;
  }
  const CstElement covering = root.covering_element({edit.start, edit.end});
  const TextSpan covered = covering.span();
  const bool replaces_element = covered == TextSpan{edit.start, edit.end};
  if (replaces_element && trimmed.end > trimmed.start) {
    for (CstElement element = covering; element.parent() && element.span() == covered;
         element = element.parent()) {
      std::optional<Middle> middle;
      std::optional<Placement> placement = hold(region, element.parent(), edit, &middle);
      if (!placement) {
        continue;
      }
      // The one element among the new children, blanks aside (`function`
      // written with a blank before it where `\` stood).
      const CstElement placed =
          middle->elements.size() == 1 ? middle->elements.front() : CstElement();
      if (placed && edit.in_file(placed) == trimmed &&
          (kind_of(element) != CstKind::ARG_LIST ||
           (kind_of(placed) == CstKind::ARG_LIST &&
            argument_count(element.as_node()) == argument_count(placed.as_node())))) {
        return placement;
      }
    }
    return std::nullopt;
  }
  std::optional<Middle> middle;
  std::optional<Placement> placement = hold(region, enclosing, edit, &middle);
  if (placement && covering.is_token() && !replaces_element) {
    const CstElement placed =
        middle->elements.size() == 1 ? middle->elements.front() : CstElement();
    if (!placed || placed.raw_kind() != covering.raw_kind() ||
        edit.in_file(placed) !=
            TextSpan{covered.start, static_cast<std::uint32_t>(covered.end + edit.delta)}) {
      return std::nullopt;
    }
  }
  return placement;
}

// The region of the old tree that is parsed again with the edit: the
// innermost `{ }` block that holds it strictly, else the top-level
// statement that does, else the whole file. A block or a statement reads
// the same alone as in its file, so its text alone is parsed: a fix then
// costs the parse of its block, not of its file.
CstNode region_of(CstNode root, const Edit &edit) {
  const CstElement covering = root.covering_element({edit.start, edit.end});
  CstNode node = covering.is_node() ? covering.as_node() : covering.parent();
  const auto holds = [&edit](CstNode candidate) {
    const TextSpan span = candidate.span();
    return span.start < edit.start && edit.end < span.end;
  };
  CstNode statement;
  for (; node && node.parent(); node = node.parent()) {
    if (kind_of(node) == CstKind::BLOCK_EXPR && holds(node)) {
      return node;
    }
    statement = node;
  }
  // A statement is parsed alone also when the edit reaches its edges: its
  // parse must then be one statement again.
  const bool holds_statement = statement && kind_of(statement) != CstKind::ROXYGEN_BLOCK &&
                               statement.span().start <= edit.start &&
                               edit.end <= statement.span().end;
  return holds_statement ? statement : root;
}

// Whether a deletion removes whole lines of top-level code: it starts
// after a line break (or at the start of the text) and ends with one (or
// before one, or at the end), so the lines that stay read as they did.
// Then what it keeps is plain, and `keeps` says whether it holds no
// comment; none for any other edit. The common deletion of a statement
// needs no parse, of the file or of a part of it.
std::optional<bool> deletes_top_level_lines(CstNode root, const Edit &edit) {
  if (edit.start >= edit.end || edit.delta + (edit.end - edit.start) != 0) {
    return std::nullopt;
  }
  const auto is_kind = [](cst::CstToken token, CstKind kind) {
    return token && kind_of(token) == kind;
  };
  const CstElement first = root.covering_element({edit.start, edit.start + 1});
  const CstElement last = root.covering_element({edit.end - 1, edit.end});
  if (!first.is_token() || !last.is_token() || first.span().start != edit.start ||
      last.span().end != edit.end) {
    return std::nullopt;
  }
  const cst::CstToken before = first.as_token().prev_token();
  const cst::CstToken after = last.as_token().next_token();
  if ((before && !is_kind(before, CstKind::NEWLINE)) ||
      (after && !is_kind(last.as_token(), CstKind::NEWLINE) && !is_kind(after, CstKind::NEWLINE))) {
    return std::nullopt;
  }
  // Every token deleted must lie in a statement deleted whole: each
  // top-level element from the one holding the first token on, up to the
  // end of the deletion, lies inside it. (One climb to the top, not one
  // per token, which in a chain of thousands of `+` would cost the
  // chain's depth per token.)
  CstElement top = first;
  for (CstNode parent = first.as_token().parent(); parent && parent != root;
       parent = parent.parent()) {
    top = parent;
  }
  for (CstElement child = top; child; child = child.next_sibling()) {
    const TextSpan span = child.span();
    if (span.start >= edit.end) {
      break;
    }
    if (child.is_node() && (span.start < edit.start || span.end > edit.end)) {
      return std::nullopt;
    }
  }
  bool holds_comment = false;
  for (cst::CstToken token = first.as_token(); token && token.span().start < edit.end;
       token = token.next_token()) {
    if (kind_of(token) == CstKind::COMMENT || is_roxygen(token)) {
      holds_comment = true;
    }
  }
  return !holds_comment;
}

} // namespace

namespace {

// The bytes reparsed for one file's fixes, at most: a few times the file,
// so that a file of many fixes inside one huge statement (a chain of
// thousands of `|`) costs time in proportion to its size. A fix past the
// budget is withheld, never passed unchecked.
std::uint64_t reparse_budget(std::uint64_t size) { return 8 * size + (std::uint64_t{1} << 20); }

bool keeps_comments_and_grouping(CstNode root, const FixEdit &fix_edit, std::uint64_t &budget) {
  if (budget == 0) {
    return false;
  }
  const std::string_view text = root.text();
  if (fix_edit.start > fix_edit.end || fix_edit.end > text.size() ||
      !parser::core::fits_in_tree(text.size() + fix_edit.content.size())) {
    return true;
  }
  Edit edit{static_cast<std::uint32_t>(fix_edit.start), static_cast<std::uint32_t>(fix_edit.end),
            static_cast<std::int64_t>(fix_edit.content.size()) -
                static_cast<std::int64_t>(fix_edit.end - fix_edit.start)};
  const auto new_end = static_cast<std::uint32_t>(fix_edit.start + fix_edit.content.size());
  if (const std::optional<bool> keeps = deletes_top_level_lines(root, edit)) {
    return *keeps;
  }
  // The new text without the blanks around it.
  const std::string_view blanks = " \t\r\n";
  const std::size_t first = fix_edit.content.find_first_not_of(blanks);
  const TextSpan trimmed =
      first == std::string_view::npos
          ? TextSpan{edit.start, edit.start}
          : TextSpan{static_cast<std::uint32_t>(edit.start + first),
                     static_cast<std::uint32_t>(edit.start +
                                                fix_edit.content.find_last_not_of(blanks) + 1)};
  edit.lead = trimmed.start - edit.start;
  edit.trail = new_end - trimmed.end;

  // The region with the edit made, parsed alone: it must parse without an
  // error and be one node again.
  const CstNode old_top = region_of(root, edit);
  const TextSpan region_span =
      old_top == root ? TextSpan{0, static_cast<std::uint32_t>(text.size())} : old_top.span();
  edit.base = region_span.start;
  if (region_span.length() > budget) {
    // Spent: the fixes after this one are withheld without a look, which
    // would cost the climb to their region again.
    budget = 0;
    return false;
  }
  budget -= region_span.length();
  std::string region_text(text.substr(region_span.start, edit.start - region_span.start));
  region_text += fix_edit.content;
  region_text += text.substr(edit.end, region_span.end - edit.end);
  const cst::ParseResult parsed = parser::core::parse(region_text, {});
  if (!parsed.errors.empty()) {
    return false;
  }
  // A statement parsed alone must be one statement again; one that became
  // a single token has no node to compare below it.
  CstNode new_top = parsed.root();
  if (old_top != root) {
    if (parsed.root().child_count() != 1) {
      return false;
    }
    new_top = parsed.root().child(0).as_node();
  }
  const Region region{old_top, new_top, parsed.root()};

  // An edit of blanks, comments and roxygen text alone keeps the code node
  // for node. (A statement parsed alone is its own enclosing node.)
  CstNode enclosing = enclosing_node(root, edit);
  if (enclosing == root) {
    enclosing = old_top;
  }
  const CstNode new_enclosing = counterpart(old_top, new_top, enclosing, edit);
  if (new_enclosing && new_enclosing.raw_kind() == enclosing.raw_kind() &&
      same_code(enclosing, new_enclosing)) {
    return true;
  }

  const std::optional<Placement> placement = place(root, region, enclosing, edit, trimmed);
  if (!placement) {
    return false;
  }
  // An insertion replaces nothing and so drops no comment.
  if (edit.start == edit.end) {
    return true;
  }
  const std::vector<std::string_view> dropped =
      comments_within(placement->old_holder, edit.start, edit.end, 0);
  if (dropped.empty()) {
    return true;
  }
  const std::vector<std::string_view> kept =
      comments_within(placement->new_holder, edit.start, new_end, edit.base);
  return std::ranges::includes(kept, dropped);
}

} // namespace

bool edit_keeps_comments_and_grouping(CstNode root, const FixEdit &edit) {
  std::uint64_t budget = reparse_budget(root.text().size());
  return keeps_comments_and_grouping(root, edit, budget);
}

namespace {

// The checks of a file's fixes, each of a fix that lies inside a top-level
// expression kept with the expression's text. Such a check reads only the
// expression: the region it parses again is the expression or a block in
// it, and the nodes it climbs and compares lie in it. A fix that starts
// where the expression starts, inserts where it ends or lies outside every
// one reads the text around it and is checked each time. What a check spends of the budget is kept
// with it and spent again, so that the fixes after it meet the budget they would meet without the
// memo.
class FixChecks {
public:
  FixChecks(CstNode root, const ExpressionReuse &reuse)
      : root_(root), reuse_(reuse), previous_(reuse.memo->take_fix_checks(reuse.roxygen_markdown)) {
    for (const CstElement child : root.children()) {
      if (child.is_node()) {
        tops_.push_back(child.as_node());
      }
    }
  }
  ~FixChecks() { reuse_.memo->put_fix_checks(reuse_.roxygen_markdown, std::move(next_)); }
  FixChecks(const FixChecks &) = delete;
  FixChecks &operator=(const FixChecks &) = delete;

  bool keeps(const FixEdit &edit, std::uint64_t &budget) {
    if (budget == 0) {
      return false;
    }
    const std::string_view text = root_.text();
    if (edit.start > edit.end || edit.end > text.size() ||
        !parser::core::fits_in_tree(text.size() + edit.content.size())) {
      return true;
    }
    const auto after = std::ranges::upper_bound(
        tops_, edit.start, {}, [](CstNode node) { return std::uint64_t{node.span().start}; });
    if (after == tops_.begin()) {
      return keeps_comments_and_grouping(root_, edit, budget);
    }
    const CstNode top = *(after - 1);
    const TextSpan span = top.span();
    // Inside: after its start, and before its end or a replacement up to
    // it (an insertion at the end may join what follows).
    const bool inside = span.start < edit.start &&
                        (edit.end < span.end || (edit.start < edit.end && edit.end == span.end));
    if (kind_of(top) == CstKind::ROXYGEN_BLOCK || !inside) {
      return keeps_comments_and_grouping(root_, edit, budget);
    }
    ExpressionFixChecks *checks = checks_of(top);
    const auto start = static_cast<std::uint32_t>(edit.start - span.start);
    const auto end = static_cast<std::uint32_t>(edit.end - span.start);
    if (checks != nullptr) {
      const auto known = std::ranges::find_if(checks->fixes, [&](const CheckedFix &fix) {
        return fix.start == start && fix.end == end && fix.content == edit.content;
      });
      if (known != checks->fixes.end()) {
        if (known->spent > budget) {
          budget = 0;
          return false;
        }
        budget -= known->spent;
        return known->keeps;
      }
    }
    std::uint64_t left = budget;
    const bool kept = keeps_comments_and_grouping(root_, edit, left);
    // A check that ends with the budget spent may have been cut short by
    // it: its answer is not the expression's alone.
    if (checks != nullptr && left > 0) {
      checks->fixes.push_back({start, end, std::string(edit.content), kept, budget - left});
    }
    budget = left;
    return kept;
  }

private:
  // The checks kept for `top`'s text and kind, moved from the last lint's
  // if it has them; none when this lint keeps another kind under the text.
  ExpressionFixChecks *checks_of(CstNode top) {
    const ExpressionTextView text(top.text());
    if (const auto found = previous_.find(text);
        found != previous_.end() && found->second.kind == top.raw_kind()) {
      const auto moved = next_.insert(previous_.extract(found));
      if (moved.inserted) {
        return &moved.position->second;
      }
    }
    const auto [entry, inserted] =
        next_.try_emplace(text.key(), ExpressionFixChecks{top.raw_kind(), {}});
    return entry->second.kind == top.raw_kind() ? &entry->second : nullptr;
  }

  CstNode root_;
  const ExpressionReuse &reuse_;
  std::vector<CstNode> tops_;
  ExpressionFixChecksMap previous_;
  ExpressionFixChecksMap next_;
};

} // namespace

void withhold_fixes_that_lose_comments_or_regroup(CstNode root, Diagnostics &findings,
                                                  const ExpressionReuse *reuse) {
  if (!root) {
    return;
  }
  std::uint64_t budget = reparse_budget(root.text().size());
  if (reuse == nullptr || reuse->memo == nullptr) {
    for (LintDiagnostic &finding : findings) {
      if (finding.fix &&
          !keeps_comments_and_grouping(
              root, {finding.fix->start, finding.fix->end, finding.fix->content}, budget)) {
        finding.fix.reset();
      }
    }
    return;
  }
  FixChecks checks(root, *reuse);
  for (LintDiagnostic &finding : findings) {
    if (finding.fix &&
        !checks.keeps({finding.fix->start, finding.fix->end, finding.fix->content}, budget)) {
      finding.fix.reset();
    }
  }
}

} // namespace orvex::linter
