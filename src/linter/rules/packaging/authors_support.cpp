/*
 * Reads an `Authors@R` value as R source and turns it into person records without running R.
 * Control enters at `parse_authors_at_r`, which parses the text, searches the tree for a call
 * outside the allowed set, then hands the last expression to the person evaluator. That evaluator
 * recurses through `c()` and `list()` and passes a `person()` call on to the argument matcher,
 * which resolves the arguments as character values. Absent and unknown stay separate results: the
 * first means nothing was supplied, the second that no conclusion can be drawn.
 */
#include "src/linter/rules/packaging/authors_support.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"

namespace orvex::linter::rules::packaging {

namespace {

using cst::CstKind;

// `c()` and `list()` nest through recursion; deeper values than this resolve
// to unknown, which keeps every consumer silent, instead of exhausting the
// stack on a pathological field.
constexpr int kMaxNesting = 200;

// Parser offsets index `value.text`, not the DESCRIPTION file; a span that skips this mapping
// would put a finding on the wrong bytes.
cst::TextSpan file_span(cst::TextSpan span, const MappedValue &value) {
  return value.file_range(span.start, span.end);
}

// What a parenthesised expression denotes: its last child that is neither
// trivia nor a bracket, unwrapping nested parentheses; null when a level
// holds nothing.
cst::CstElement unwrap_parens(cst::CstElement element) {
  // Unwrapping is a loop, so parentheses do not count toward `kMaxNesting`: `((person()))` reaches
  // the call in two turns. An empty level leaves `inner` null, which ends the loop.
  while (element && element.is_node() && ast::element_kind(element) == CstKind::PAREN_EXPR) {
    const cst::CstNode paren = element.as_node();
    cst::CstElement inner;
    for (const cst::CstElement child : paren.children()) {
      const CstKind kind = ast::element_kind(child);
      if (!cst::is_trivia(kind) && kind != CstKind::LPAREN && kind != CstKind::RPAREN) {
        inner = child;
      }
    }
    element = inner;
  }
  return element;
}

std::optional<std::string_view> callee_name_of(cst::CstNode call) {
  const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
  return typed ? typed->callee_name() : std::nullopt;
}

// True when the last argument of `call` is empty (`c(x, )`): the tree holds
// no `ARG` for it, only the comma before the closing bracket.
bool ends_with_empty_argument(cst::CstNode call) {
  const cst::CstNode list = ast::arg_list_of(call);
  if (!list) {
    return false;
  }
  // Starting from the opening bracket makes `c()` answer false. Trivia never overwrites `last`, so
  // `c(x, )` still ends on the comma, while `c(x)` ends on the argument.
  CstKind last = CstKind::LPAREN;
  for (const cst::CstElement child : list.children()) {
    const CstKind kind = ast::element_kind(child);
    if (kind == CstKind::RPAREN) {
      break;
    }
    if (!cst::is_trivia(kind)) {
      last = kind;
    }
  }
  return last == CstKind::COMMA;
}

// Passing this test does not make a call resolvable: `paste`, `paste0` and `as.person` are let
// through here, yet the evaluators below turn them into unknown.
bool is_allowed_call(std::string_view name) {
  constexpr std::array<std::string_view, 6> kAllowed{"c",      "list",   "paste",
                                                     "paste0", "person", "as.person"};
  for (const std::string_view allowed : kAllowed) {
    if (name == allowed) {
      return true;
    }
  }
  return false;
}

// The first call R refuses in the field, or none. The walk ends at a call
// it cannot name: past that point R's own check would not agree on what
// is called.
std::optional<DisallowedCall> find_disallowed_call(cst::CstNode root, const MappedValue &value) {
  // Preorder enters a call before its arguments, so `foo(bar())` reports `foo`.
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind == cst::WalkEvent::Kind::Leave) {
      continue;
    }
    const CstKind kind = ast::element_kind(event.element);
    if (event.kind == cst::WalkEvent::Kind::Enter && kind == CstKind::CALL_EXPR) {
      const cst::CstNode call = event.element.as_node();
      const std::optional<ast::CallExpr> typed = ast::CallExpr::cast(call);
      const std::optional<std::string_view> name = typed ? typed->callee_name() : std::nullopt;
      if (!name) {
        return std::nullopt;
      }
      if (is_allowed_call(*name)) {
        continue;
      }
      const cst::CstToken token = typed->callee_name_token();
      const cst::TextSpan span = token ? token.span() : call.span();
      return DisallowedCall{std::string(*name), file_span(span, value)};
    }
    if (event.kind == cst::WalkEvent::Kind::Token &&
        (kind == CstKind::COLON2 || kind == CstKind::COLON3)) {
      // The operator token alone says little, so its parent supplies the name and the range,
      // operands included: `pkg::fn` rather than `::`.
      const cst::CstNode parent = event.element.parent();
      if (!parent) {
        return DisallowedCall{std::string(event.element.text()),
                              file_span(event.element.span(), value)};
      }
      return DisallowedCall{std::string(parent.text()), file_span(parent.span(), value)};
    }
  }
  return std::nullopt;
}

// The name of an argument without its quotes or backquotes (`` `given` = ``
// names `given`, as in R).
std::optional<std::string_view> argument_name(ast::Arg arg) {
  std::optional<std::string_view> name = arg.name();
  // The size test matters: a lone backquote is its own front and back, and `size() - 2` would wrap
  // around.
  if (name && name->size() >= 2 && name->front() == '`' && name->back() == '`') {
    name = name->substr(1, name->size() - 2);
  }
  return name;
}

CharValue eval_character(cst::CstElement element, const MappedValue &value, int depth);

// Resolution is all or nothing: one element that is not a `person()`, `c()` or `list()` call, such
// as a variable or a bare `NULL`, makes the whole list none. A `c()` without arguments is
// different, as it gives an empty list.
std::optional<PersonList> eval_persons(cst::CstElement element, const MappedValue &value,
                                       int depth) {
  element = unwrap_parens(element);
  if (!element || !element.is_node() || depth > kMaxNesting) {
    return std::nullopt;
  }
  const cst::CstNode node = element.as_node();
  if (ast::element_kind(element) != CstKind::CALL_EXPR) {
    return std::nullopt;
  }
  const std::optional<std::string_view> name = callee_name_of(node);
  if (!name) {
    return std::nullopt;
  }
  if (*name == "c" || *name == "list") {
    // Must be tested apart from the loop, which gets no argument for the gap and would read
    // `c(person("A"), )` as a complete list of one.
    if (ends_with_empty_argument(node)) {
      return std::nullopt;
    }
    PersonList out;
    for (const ast::Arg arg : ast::args_of(node)) {
      const cst::CstElement argument = arg.value();
      if (!argument) {
        return std::nullopt;
      }
      std::optional<PersonList> part = eval_persons(argument, value, depth + 1);
      if (!part) {
        return std::nullopt;
      }
      // Appending part by part keeps source order across nesting: `c(person("A"), c(person("B"),
      // person()))` gives A and B in `persons` and the last call's range in `empty_persons`.
      for (Person &person : part->persons) {
        out.persons.push_back(std::move(person));
      }
      out.empty_persons.insert(out.empty_persons.end(), part->empty_persons.begin(),
                               part->empty_persons.end());
    }
    return out;
  }
  if (*name == "person") {
    Person person = eval_person_call(node, value);
    PersonList out;
    // Unknown is not absent, so `person(x)` counts as a person. `person("")` does too, since an
    // empty string is still a string. `middle`, `first` and `last` are not kept, so a call giving
    // only those lands among the empty ones.
    if (person.given.is_absent() && person.family.is_absent() && person.email.is_absent() &&
        person.role.is_absent() && person.comment.is_absent()) {
      out.empty_persons.push_back(person.range);
    } else {
      out.persons.push_back(std::move(person));
    }
    return out;
  }
  return std::nullopt;
}

CharValue eval_string_token(cst::CstToken token, const MappedValue &value) {
  const std::string_view text = token.text();
  // A raw string begins with `r` or `R`, fails the quote test and stays unknown. The size test
  // keeps a lone quote from matching itself.
  if (text.size() < 2 || (text.front() != '\'' && text.front() != '"') ||
      text.back() != text.front()) {
    return CharValue::unknown();
  }
  const std::string_view content = text.substr(1, text.size() - 2);
  // Escapes are not decoded here, so the bytes between the quotes would differ from the string R
  // sees.
  if (content.find('\\') != std::string_view::npos) {
    return CharValue::unknown();
  }
  return CharValue::strings(
      {CharElement{std::string(content), std::nullopt, file_span(token.span(), value)}});
}

// Flattens nested `c()` calls into one vector, as R does: `c("aut", c("cre", NULL))` yields `aut`
// and `cre`, the `NULL` adding no element.
CharValue eval_character(cst::CstElement element, const MappedValue &value, int depth) {
  element = unwrap_parens(element);
  if (!element || depth > kMaxNesting) {
    return CharValue::unknown();
  }
  const CstKind kind = ast::element_kind(element);
  if (element.is_token()) {
    if (kind == CstKind::IDENT) {
      const std::string_view text = element.text();
      return text == "NULL" || text == "NA" || text == "NA_character_" ? CharValue::absent()
                                                                       : CharValue::unknown();
    }
    if (kind == CstKind::STRING) {
      return eval_string_token(element.as_token(), value);
    }
    return CharValue::unknown();
  }
  const cst::CstNode node = element.as_node();
  if (kind != CstKind::CALL_EXPR || callee_name_of(node) != std::optional<std::string_view>("c")) {
    return CharValue::unknown();
  }
  std::vector<CharElement> elements;
  for (const ast::Arg arg : ast::args_of(node)) {
    const cst::CstElement argument = arg.value();
    if (!argument) {
      continue;
    }
    CharValue part = eval_character(argument, value, depth + 1);
    // One unresolved part spoils the vector: a shortened list from `c("aut", x)` would look
    // complete to the caller.
    if (part.is_unknown()) {
      return CharValue::unknown();
    }
    const std::optional<std::string_view> arg_name = argument_name(arg);
    for (CharElement &item : part.elements) {
      // An outer name only fills a gap; a name set by an inner `c()` stays.
      if (!item.name && arg_name) {
        item.name = std::string(*arg_name);
      }
      elements.push_back(std::move(item));
    }
  }
  // Keeps the invariant that `Strings` never holds an empty vector.
  return elements.empty() ? CharValue::absent() : CharValue::strings(std::move(elements));
}

// R's formals of `person()`, in R's order.
enum Formal : std::uint8_t {
  Given,
  Family,
  Middle,
  Email,
  Role,
  Comment,
  First,
  Last,
  FormalCount
};

constexpr std::array<std::string_view, FormalCount> kFormals{"given", "family",  "middle", "email",
                                                             "role",  "comment", "first",  "last"};

// The formal an argument name selects: an exact name, else the one formal it
// is a prefix of; none when no formal or several match.
std::optional<std::size_t> match_formal(std::string_view name) {
  for (std::size_t i = 0; i < kFormals.size(); ++i) {
    if (kFormals[i] == name) {
      return i;
    }
  }
  // `fa` selects `family`, but `f` fits both `family` and `first`, so it selects none.
  std::optional<std::size_t> found;
  for (std::size_t i = 0; i < kFormals.size(); ++i) {
    if (kFormals[i].starts_with(name)) {
      if (found) {
        return std::nullopt;
      }
      found = i;
    }
  }
  return found;
}

} // namespace

// Matches in two passes, as R does: named arguments claim their slots first, then unnamed ones
// fill what is left from the front. A slot that stays empty becomes absent.
Person eval_person_call(cst::CstNode call, const MappedValue &value) {
  std::array<std::optional<CharValue>, FormalCount> slots;
  std::vector<cst::CstElement> positional;
  bool all_taken = false;
  const auto value_of = [&value](cst::CstElement argument) {
    return argument ? eval_character(argument, value, 0) : CharValue::absent();
  };
  for (const ast::Arg arg : ast::args_of(call)) {
    const std::optional<std::string_view> name = argument_name(arg);
    if (!name) {
      positional.push_back(arg.value());
      continue;
    }
    const std::optional<std::size_t> formal = match_formal(*name);
    if (!formal) {
      // The argument could be any formal still open: none of them is known.
      for (std::optional<CharValue> &slot : slots) {
        // Slots claimed by earlier named arguments keep their values. Filling the rest also shuts
        // out later named arguments, which write only to an open slot.
        if (!slot) {
          slot = CharValue::unknown();
        }
      }
      all_taken = true;
      continue;
    }
    if (!slots[*formal]) {
      slots[*formal] = value_of(arg.value());
    }
  }
  std::size_t next = 0;
  for (const cst::CstElement argument : positional) {
    if (all_taken) {
      break;
    }
    // An empty argument still uses up its slot. In `person("A", "B", , "mail")` the gap takes
    // `Middle`, which is what lets `"mail"` land in `Email`.
    while (next < slots.size() && slots[next]) {
      ++next;
    }
    if (next == slots.size()) {
      break;
    }
    slots[next] = value_of(argument);
  }
  // Moves the value out of its slot, so take each formal only once.
  const auto take = [&slots](Formal formal) {
    return slots[formal] ? std::move(*slots[formal]) : CharValue::absent();
  };
  Person person;
  person.given = take(Given);
  person.family = take(Family);
  person.email = take(Email);
  person.role = take(Role);
  person.comment = take(Comment);
  person.range = file_span(call.span(), value);
  return person;
}

std::optional<PersonList> eval_person_list(cst::CstElement element, const MappedValue &value) {
  return eval_persons(element, value, 0);
}

AuthorsAtROutcome parse_authors_at_r(const MappedValue &value) {
  const cst::ParseResult parsed = parser::core::parse(value.text, parser::core::ParseOptions{});
  if (!parsed.ok()) {
    return AuthorsNotR{};
  }
  const cst::CstNode root = parsed.root();
  // Searches the whole tree before anything is resolved, so a refused call counts even in an
  // expression that is not the last.
  if (std::optional<DisallowedCall> refused = find_disallowed_call(root, value)) {
    return std::move(*refused);
  }
  // R evaluates every expression of the field and keeps the last.
  cst::CstElement expression;
  for (const cst::CstElement child : root.children()) {
    if (!cst::is_trivia(child)) {
      expression = child;
    }
  }
  // A field holding nothing but trivia ends here, as unknown rather than as an empty list of
  // persons.
  if (!expression) {
    return AuthorsUnknown{};
  }
  std::optional<PersonList> persons = eval_person_list(expression, value);
  if (!persons) {
    return AuthorsUnknown{};
  }
  return std::move(*persons);
}

} // namespace orvex::linter::rules::packaging
