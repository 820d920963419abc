/*
 * Answers a signature request in three stages that keep no state between calls.
 * signature_help_at_offset climbs from the token at the offset to the innermost call whose
 * parentheses hold it, and resolves that call's callee to an index entry. It then writes the label
 * formal by formal, recording where each one lands. Last, active_parameter replays argument
 * matching over the call to choose the formal to mark; it relies on match_argument_name for the
 * argument under the cursor and on the semantic matcher for the other named ones.
 */
#include "src/ide/signature_help.hpp"

#include <algorithm>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;
using cst::CstNode;
using cst::CstToken;

constexpr std::string_view kDots = "...";

std::optional<std::uint32_t> index_of_dots(std::span<const std::string_view> formals) {
  const auto dots = std::find(formals.begin(), formals.end(), kDots);
  if (dots == formals.end()) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(dots - formals.begin());
}

// Title and description are joined by a blank line. An empty title adds no separator, and a result
// without text becomes none rather than an empty string.
std::optional<std::string> documentation_of(const rindex::HelpDoc &help) {
  std::string text;
  if (help.title && help.description) {
    text = *help.title;
    if (!help.title->empty()) {
      text += "\n\n";
    }
    text += *help.description;
  } else if (help.title) {
    text = *help.title;
  } else if (help.description) {
    text = *help.description;
  }
  if (text.empty()) {
    return std::nullopt;
  }
  return text;
}

// The formal the cursor stands at in the call's argument list `list`.
std::optional<std::uint32_t> active_parameter(CstNode list, std::uint32_t offset,
                                              std::span<const std::string_view> formals) {
  // The caller asks only when there is at least one formal, so index 0 exists here.
  if (!list) {
    return 0;
  }
  std::optional<ast::Arg> current;
  for (const ast::Arg arg : ast::ArgRange(list)) {
    const cst::TextSpan span = arg.node().span();
    // Both ends count, so a cursor just after the last character still belongs to the argument: in
    // `f(a, b)` offset 3 is still `a`.
    if (span.start <= offset && offset <= span.end) {
      current = arg;
      break;
    }
  }
  const std::optional<std::uint32_t> dots = index_of_dots(formals);
  if (current) {
    // A name on the argument under the cursor decides alone; its position among the others plays
    // no part.
    if (const std::optional<std::string_view> name = current->name()) {
      const ArgumentMatch match = match_argument_name(*name, formals);
      switch (match.kind) {
      case ArgumentMatch::Kind::Matched:
        return match.index;
      case ArgumentMatch::Kind::Ambiguous:
        // Several formals fit the name typed so far, so none is marked until more of it is
        // written.
        return std::nullopt;
      case ArgumentMatch::Kind::Unmatched:
        // A name that fits no formal is absorbed by the dots; without dots among the formals
        // nothing is marked.
        return dots;
      }
    }
  }
  // The other named arguments take their formals, matched as R matches them
  // together; each unnamed one before the cursor fills the next free formal.
  std::vector<std::optional<std::string_view>> named;
  // Counts the unnamed arguments that end at or before the cursor. With formals `x, y, z` and the
  // cursor at the end of `f(y = 1, 2, `, the name takes `y`, `2` fills `x`, and the result is
  // index 2, `z`.
  std::uint32_t positional = 0;
  for (const ast::Arg arg : ast::ArgRange(list)) {
    // The argument under the cursor is left out, since its own formal is what is being looked for.
    if (current && arg.node() == current->node()) {
      continue;
    }
    if (const std::optional<std::string_view> name = arg.name()) {
      named.emplace_back(*name);
    } else if (arg.node().span().end <= offset) {
      ++positional;
    }
  }
  std::vector<bool> taken(formals.size(), false);
  for (const std::optional<std::string_view> &formal :
       semantic::match_call_arguments(named, formals)) {
    if (formal) {
      // The match is a view into `formals`: its address gives its index.
      const auto at = std::find_if(formals.begin(), formals.end(), [&](std::string_view f) {
        return f.data() == formal->data() && f.size() == formal->size();
      });
      if (at != formals.end()) {
        taken[static_cast<std::size_t>(at - formals.begin())] = true;
      }
    }
  }
  std::optional<std::uint32_t> last_filled;
  for (std::uint32_t i = 0; i < formals.size(); ++i) {
    // The dots take every positional argument that is left, so formals after them are reached by
    // name only. With `x, ..., sep` and three unnamed arguments before the cursor, `x` uses up one
    // and the result is index 1.
    if (formals[i] == kDots) {
      return i;
    }
    if (taken[i]) {
      continue;
    }
    if (positional == 0) {
      return i;
    }
    --positional;
    last_filled = i;
  }
  // There are more positional arguments than free formals, so the mark stays on the last one
  // filled; it is none when names took all the formals.
  return last_filled;
}

// Whether `offset` is past the call's `(` and not past its `)`; a call still
// being typed has no `)`.
bool inside_parentheses(const ast::CallExpr &call, std::uint32_t offset) {
  bool opened = false;
  for (const cst::CstElement child : call.node().children()) {
    // Only the call's direct tokens are looked at, so parentheses belonging to a nested node
    // cannot open or close this call.
    if (!child.is_token()) {
      continue;
    }
    const CstKind kind = ast::element_kind(child);
    if (kind == CstKind::LPAREN && !opened) {
      // In `f(x)` the `(` spans 1 to 2 and the `)` starts at 3, so offsets 2 and 3 are inside
      // while 1 and 4 are not.
      if (child.span().end > offset) {
        return false;
      }
      opened = true;
    } else if (kind == CstKind::RPAREN) {
      return opened && offset <= child.span().start;
    }
  }
  return opened;
}

} // namespace

// Exact names are tried over all formals first, prefixes only before the dots. With `value,
// verbose, ..., sep`, `va` gives index 0, `v` is ambiguous, `sep` gives index 3 and `se` is
// unmatched.
ArgumentMatch match_argument_name(std::string_view name,
                                  std::span<const std::string_view> formals) {
  for (std::uint32_t i = 0; i < formals.size(); ++i) {
    if (formals[i] == name) {
      return {ArgumentMatch::Kind::Matched, i};
    }
  }
  ArgumentMatch found;
  for (std::uint32_t i = 0; i < formals.size() && formals[i] != kDots; ++i) {
    if (formals[i].starts_with(name)) {
      if (found.kind == ArgumentMatch::Kind::Matched) {
        return {ArgumentMatch::Kind::Ambiguous, 0};
      }
      found = {ArgumentMatch::Kind::Matched, i};
    }
  }
  return found;
}

std::optional<SignatureHelpResult> signature_help_at_offset(const HelpContext &context,
                                                            std::uint32_t offset) {
  if (!context.root) {
    return std::nullopt;
  }
  offset = std::min(offset, context.root.span().end);
  const CstToken token = context.root.tree()->token_at_offset(offset);
  if (!token) {
    return std::nullopt;
  }
  // The call meant is the innermost one whose parentheses hold the offset:
  // right after `imap(` the token to the right may start another call
  // (`imap(unname(x))`), and right after `f(x)` inside `g(...)` it is `g`.
  std::optional<ast::CallExpr> call;
  // A call whose parentheses do not hold the offset is dropped and the climb goes on, so a cursor
  // on a callee's name gets the help of the call around it, if there is one.
  for (CstNode node = token.parent(); node && !call; node = node.parent()) {
    call = ast::CallExpr::cast(node);
    if (call && !inside_parentheses(*call, offset)) {
      call.reset();
    }
  }
  if (!call) {
    return std::nullopt;
  }
  const CstNode list = call->arg_list();
  const CstToken callee = call->callee_name_token();
  if (!callee) {
    return std::nullopt;
  }
  // The lookup uses the start of the callee's name, not the cursor, which may stand on some other
  // name inside the arguments.
  const std::optional<NameReference> reference = call_at_offset(context.root, callee.span().start);
  if (!reference) {
    return std::nullopt;
  }
  const std::optional<HelpTopic> topic = lookup_help_topic(*reference, context);
  if (!topic) {
    return std::nullopt;
  }
  const rindex::SymbolEntry &entry = *topic->entry;
  SignatureHelpResult result;
  if (entry.formals) {
    result.label = std::string(entry.name.view()) + "(";
    for (std::size_t i = 0; i < entry.formals->size(); ++i) {
      const rindex::Formal &formal = (*entry.formals)[i];
      if (i > 0) {
        result.label += ", ";
      }
      SignatureParameter parameter;
      // Positions are taken from the growing label before and after each formal is appended, so
      // they exclude the separator. For `f(a, b = 1)` they are 2 to 3 and 5 to 10.
      parameter.start = static_cast<std::uint32_t>(result.label.size());
      result.label += format_formal(formal);
      parameter.end = static_cast<std::uint32_t>(result.label.size());
      if (entry.help) {
        const auto &arguments = entry.help->arguments;
        const auto documented =
            std::find_if(arguments.begin(), arguments.end(), [&](const rindex::HelpArg &arg) {
              return arg.name == formal.name.view();
            });
        if (documented != arguments.end()) {
          parameter.documentation = documented->description;
        }
      }
      result.parameters.push_back(std::move(parameter));
    }
    result.label += ")";
  } else if (entry.help && entry.help->usage) {
    // The usage text is shown as it stands, with no parameters and no active one, because nothing
    // ties its parts to formals.
    result.label = *entry.help->usage;
  } else {
    return std::nullopt;
  }
  if (entry.help) {
    result.documentation = documentation_of(*entry.help);
  }
  // Without formals the active parameter stays unset, so it never points past the end of the
  // parameter list.
  if (entry.formals && !entry.formals->empty()) {
    std::vector<std::string_view> formals;
    formals.reserve(entry.formals->size());
    for (const rindex::Formal &formal : *entry.formals) {
      formals.push_back(formal.name.view());
    }
    result.active_parameter = active_parameter(list, offset, formals);
  }
  return result;
}

} // namespace orvex::ide
