#include "src/ide/completion.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

#include "orvex-parser/ast/elements.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "src/ide/help.hpp"
#include "src/ide/name_at.hpp"
#include "src/semantic/builtin_symbols.hpp"
#include "src/semantic/queries.hpp"

namespace orvex::ide {

namespace {

using cst::CstKind;
using cst::CstToken;
using Tag = CompletionData::Tag;

struct Candidate {
  std::string label;
  std::optional<std::string> description;
  CompletionData data;
  CompletionKind kind = CompletionKind::Function;
  std::uint8_t sort_group = 0;
};

bool is_trivia_kind(CstKind kind) {
  return kind == CstKind::COMMENT || kind == CstKind::WHITESPACE || kind == CstKind::NEWLINE;
}

// The token holding `offset` strictly inside, or the tokens ending and
// starting there.
struct TokensAt {
  CstToken inside;
  CstToken left;
  CstToken right;
};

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
  }
  return at;
}

std::string_view unquoted(std::string_view text) {
  return text.size() >= 2 ? text.substr(1, text.size() - 2) : text;
}

std::string_view without_backquotes(std::string_view name) {
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

// The bytes of the white-space character starting `text`, or 0.
std::size_t white_space_length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first == '\t' || first == '\n' || first == '\v' || first == '\f' || first == '\r' ||
      first == ' ') {
    return 1;
  }
  if (first == 0xC2 && text.size() >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) {
    return 2;
  }
  if (text.size() < 3) {
    return 0;
  }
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
      key.push_back(text[i++]);
    }
  }
  return key;
}

std::string object_key(cst::CstElement element) {
  if (element.is_node()) {
    return without_white_space(element.as_node().text());
  }
  return without_white_space(element.as_token().text());
}

CompletionKind symbol_kind(rindex::SymbolKind kind) {
  switch (kind) {
  case rindex::SymbolKind::Function:
    return CompletionKind::Function;
  case rindex::SymbolKind::Data:
    return CompletionKind::Value;
  case rindex::SymbolKind::Other:
    break;
  }
  return CompletionKind::Field;
}

Candidate member(std::string_view package, std::string_view name, CompletionKind kind,
                 std::uint8_t group) {
  return Candidate{std::string(name), std::string(package),
                   CompletionData{Tag::Member, std::string(package), std::string(name)}, kind,
                   group};
}

// The package's names from the installed index, else from the built-in
// export lists; false when neither knows it.
bool add_package_members(std::vector<Candidate> &out, const rindex::InstalledIndex &index,
                         std::string_view package, bool exported_only, std::uint8_t group) {
  if (const rindex::PackageIndex *installed = rindex::lookup_package_index(index, package)) {
    for (const rindex::SymbolEntry &symbol : installed->symbols) {
      if (!exported_only || symbol.exported) {
        out.push_back(member(package, symbol.name.view(), symbol_kind(symbol.kind), group));
      }
    }
    return true;
  }
  if (const auto names = semantic::embedded_package_exports(package)) {
    for (const std::string_view name : *names) {
      out.push_back(member(package, name, CompletionKind::Function, group));
    }
    return true;
  }
  return false;
}

// The first package of the default lists exporting `name`.
std::optional<std::string_view> default_provider(std::string_view name) {
  const auto packages = semantic::default_package_exports().by_name.packages_of(name);
  if (packages.empty()) {
    return std::nullopt;
  }
  return packages.front();
}

std::optional<std::string> signature_suffix(const CompletionData &data,
                                            const rindex::InstalledIndex &index) {
  std::string_view package;
  if (data.tag == Tag::Member) {
    package = data.package;
  } else if (data.tag == Tag::Bare) {
    const std::optional<std::string_view> provider = default_provider(data.name);
    if (!provider) {
      return std::nullopt;
    }
    package = *provider;
  } else {
    return std::nullopt;
  }
  const rindex::SymbolEntry *symbol =
      rindex::lookup_package_symbol(index, package, without_backquotes(data.name));
  if (symbol == nullptr) {
    return std::nullopt;
  }
  std::optional<std::string> signature = format_formals(*symbol);
  if (!signature) {
    return std::nullopt;
  }
  const std::size_t open = signature->find('(');
  if (open == std::string::npos) {
    return std::nullopt;
  }
  return signature->substr(open);
}

CompletionAnswer build_list(std::vector<Candidate> candidates, std::string_view prefix, bool closed,
                            const rindex::InstalledIndex &index, cst::TextSpan replace) {
  if (!prefix.empty()) {
    std::erase_if(candidates, [&](const Candidate &c) { return !c.label.starts_with(prefix); });
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate &a, const Candidate &b) {
                     if (const int order = a.label.compare(b.label); order != 0) {
                       return order < 0;
                     }
                     return a.sort_group < b.sort_group;
                   });
  candidates.erase(
      std::unique(candidates.begin(), candidates.end(),
                  [](const Candidate &a, const Candidate &b) { return a.label == b.label; }),
      candidates.end());
  CompletionAnswer answer;
  answer.is_incomplete = !closed;
  answer.replace = replace;
  answer.items.reserve(candidates.size());
  for (Candidate &candidate : candidates) {
    std::optional<std::string> signature = signature_suffix(candidate.data, index);
    answer.items.push_back(CompletionEntry{
        std::move(candidate.label), std::move(candidate.description), std::move(signature),
        candidate.kind, candidate.sort_group, std::move(candidate.data)});
  }
  return answer;
}

// The package after which the cursor stands right behind `::` or `:::`, or
// the object right behind `$` or `@`.
std::optional<std::string_view> name_before_operator(const TokensAt &at,
                                                     std::array<CstKind, 2> operators) {
  CstToken token = at.inside ? at.inside : at.left;
  while (token && is_trivia_kind(ast::element_kind(token))) {
    token = token.prev_token();
  }
  if (!token) {
    return std::nullopt;
  }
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
  switch (ast::element_kind(token)) {
  case CstKind::IDENT:
    return token.text();
  case CstKind::STRING:
    return unquoted(token.text());
  default:
    return std::nullopt;
  }
}

std::vector<Candidate> field_candidates(cst::CstNode root, std::string_view key, CstKind op) {
  std::vector<Candidate> out;
  const auto field = [&](std::string_view name) {
    out.push_back(Candidate{std::string(name), std::nullopt, CompletionData{Tag::Field, {}, {}},
                            CompletionKind::Field, 0});
  };
  for (const cst::WalkEvent event : root.preorder()) {
    if (event.kind != cst::WalkEvent::Kind::Enter) {
      continue;
    }
    const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(event.element.as_node());
    if (!binary || binary->op_kind() != op || !binary->lhs() || object_key(binary->lhs()) != key) {
      continue;
    }
    const cst::CstElement rhs = binary->rhs();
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
  if (op != CstKind::DOLLAR) {
    return out;
  }
  static constexpr std::array<std::string_view, 4> kConstructors{"data.frame", "data.table",
                                                                 "tibble", "list"};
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

std::vector<Candidate> general_candidates(const semantic::SemanticModel &model,
                                          std::uint32_t offset,
                                          const rindex::InstalledIndex &index) {
  std::vector<Candidate> out;
  for (const semantic::VisibleName &visible : semantic::visible_bindings_at(model, offset)) {
    out.push_back(Candidate{std::string(visible.name), std::string("local"),
                            CompletionData{Tag::Local, {}, {}}, CompletionKind::Variable, 0});
  }
  for (const semantic::AttachedPackage &attached : model.attached_packages()) {
    add_package_members(out, index, model.name(attached.name), true, 1);
  }
  const semantic::DefaultPackageExports &defaults = semantic::default_package_exports();
  for (const std::string_view name : defaults.names.items()) {
    std::optional<std::string> provider;
    if (const std::optional<std::string_view> package = default_provider(name)) {
      provider = std::string(*package);
    }
    out.push_back(Candidate{std::string(name), std::move(provider),
                            CompletionData{Tag::Bare, {}, std::string(name)},
                            CompletionKind::Function, 2});
  }
  return out;
}

// The typed part of `token` before `offset`: the whole token when the cut
// falls inside a multi-byte character.
std::string_view typed_prefix(CstToken token, std::uint32_t offset) {
  const std::string_view text = token.text();
  const std::size_t length = std::min<std::size_t>(
      text.size(), offset > token.span().start ? offset - token.span().start : 0);
  if (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
    return text;
  }
  return text.substr(0, length);
}

} // namespace

std::optional<CompletionAnswer> complete(cst::CstNode root, const semantic::SemanticModel &model,
                                         std::uint32_t offset,
                                         const rindex::InstalledIndex &index) {
  if (!root) {
    return std::nullopt;
  }
  offset = std::min(offset, root.span().end);
  const TokensAt at = tokens_at(root, offset);
  if (at.inside) {
    const CstKind kind = ast::element_kind(at.inside);
    if (kind == CstKind::STRING || kind == CstKind::COMMENT) {
      return std::nullopt;
    }
  }
  if (at.left && ast::element_kind(at.left) == CstKind::COMMENT) {
    return std::nullopt;
  }

  const CstToken ident = ident_token_at_offset(root, offset);
  const std::string_view prefix = ident ? typed_prefix(ident, offset) : std::string_view();
  const cst::TextSpan replace = ident ? ident.span() : cst::TextSpan{offset, offset};

  // The cursor on a name of `pkg::name`, `obj$name`, or on `pkg` itself.
  if (ident) {
    for (cst::CstNode node = ident.parent(); node; node = node.parent()) {
      const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
      if (!binary) {
        continue;
      }
      if (const std::optional<ast::NamespaceAccess> access = binary->namespace_access();
          access && access->name_token == ident) {
        std::vector<Candidate> candidates;
        add_package_members(candidates, index, access->package, access->op == 0, 3);
        return build_list(std::move(candidates), prefix, true, index, replace);
      }
    }
  }
  const std::array namespace_ops{CstKind::COLON2, CstKind::COLON3};
  if (const std::optional<std::string_view> package = name_before_operator(at, namespace_ops)) {
    CstToken op = at.inside ? at.inside : at.left;
    while (op && is_trivia_kind(ast::element_kind(op))) {
      op = op.prev_token();
    }
    const bool exported_only = op && ast::element_kind(op) == CstKind::COLON2;
    std::vector<Candidate> candidates;
    add_package_members(candidates, index, *package, exported_only, 3);
    return build_list(std::move(candidates), {}, true, index, {offset, offset});
  }
  if (ident) {
    for (cst::CstNode node = ident.parent(); node; node = node.parent()) {
      const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
      if (!binary) {
        continue;
      }
      const std::optional<CstKind> op = binary->op_kind();
      const cst::CstElement rhs = binary->rhs();
      if ((op == CstKind::DOLLAR || op == CstKind::AT) && rhs && rhs.is_token() &&
          rhs.as_token() == ident && binary->lhs()) {
        return build_list(field_candidates(root, object_key(binary->lhs()), *op), prefix, true,
                          index, replace);
      }
    }
  }
  const std::array field_ops{CstKind::DOLLAR, CstKind::AT};
  if (const std::optional<std::string_view> object = name_before_operator(at, field_ops)) {
    CstToken op = at.inside ? at.inside : at.left;
    while (op && is_trivia_kind(ast::element_kind(op))) {
      op = op.prev_token();
    }
    const CstKind kind = op ? ast::element_kind(op) : CstKind::DOLLAR;
    return build_list(field_candidates(root, std::string(*object), kind), {}, true, index,
                      {offset, offset});
  }
  if (ident) {
    for (cst::CstNode node = ident.parent(); node; node = node.parent()) {
      const std::optional<ast::BinaryExpr> binary = ast::BinaryExpr::cast(node);
      if (!binary) {
        continue;
      }
      if (const std::optional<ast::NamespaceAccess> access = binary->namespace_access();
          access && access->package_token == ident) {
        return std::nullopt;
      }
    }
  }
  return build_list(general_candidates(model, offset, index), prefix, false, index, replace);
}

std::optional<ResolvedCompletion> resolve_completion(const CompletionData &data,
                                                     const rindex::InstalledIndex &index) {
  std::string_view package;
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
    const std::optional<std::string_view> provider =
        default_provider(without_backquotes(data.name));
    if (!provider) {
      return std::nullopt;
    }
    package = *provider;
    break;
  }
  }
  const rindex::SymbolEntry *symbol =
      rindex::lookup_package_symbol(index, package, without_backquotes(data.name));
  if (symbol == nullptr) {
    return std::nullopt;
  }
  return ResolvedCompletion{render_help_markdown(package, *symbol), format_formals(*symbol), true};
}

std::string completion_sort_text(const CompletionEntry &entry) {
  std::string text(1, static_cast<char>('0' + entry.sort_group));
  text += entry.label;
  return text;
}

} // namespace orvex::ide
