// `duplicated-function-definition`: a function definition that replaces an
// earlier definition of the same name among the same statements before the
// earlier one was used.
#include "src/linter/rule.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/text/line_index.hpp"

namespace orvex::linter::rules::suspicious {

namespace {

constexpr std::string_view kId = "duplicated-function-definition";

constexpr std::string_view kDescription =
    R"(Flag a function name defined twice among the same run of statements, where the earlier definition is replaced before it is ever used.

R evaluates both assignments, so every call reaches the second definition and the first body is dead code. This is nearly always a copy-paste or merge artefact.

Only definitions that are siblings in one statement list, the file's top level or one braced block, are paired: a definition chosen by a condition (`if (x) f <- function() 1 else f <- function() 2`) is not flagged, nor are definitions in the bodies of two different functions. A redefinition that follows a real use of the earlier definition is not flagged either; a recursive call inside the earlier definition itself is no use. An earlier assignment of a value that is not a function (`f <- 1`) is never paired.

There is no fix, since which definition to keep is a judgement call.
)";

// One assignment of a function literal to a name, directly in a statement
// list.
struct FunctionDefinitionSite {
  std::string_view name;
  cst::TextSpan binding_range;
  cst::TextSpan assignment_range;
  cst::TextSpan statement_list_range;
  semantic::BindingId binding = 0;
};

// A statement list and a name, under which definitions pair.
struct SiteKey {
  std::uint64_t list = 0;
  std::string_view name;
  friend bool operator==(const SiteKey &, const SiteKey &) = default;
};

struct SiteKeyHash {
  std::size_t operator()(const SiteKey &key) const noexcept {
    return std::hash<std::string_view>{}(key.name) ^ (std::hash<std::uint64_t>{}(key.list) * 31);
  }
};

// The site of `binding` when it is an ordinary assignment of a function
// literal whose target token is the bound name and whose assignment is a
// statement of the file or of a block.
std::optional<FunctionDefinitionSite> definition_site(cst::CstNode root,
                                                      const semantic::SemanticModel &model,
                                                      const semantic::Binding &binding,
                                                      semantic::BindingId id) {
  if (binding.kind != semantic::BindingKind::Assignment) {
    return std::nullopt;
  }
  const cst::CstToken token = root.covering_element(binding.range).as_token();
  if (!token) {
    return std::nullopt;
  }
  const std::optional<ast::AssignmentExpr> assignment = ast::AssignmentExpr::cast(token.parent());
  if (!assignment) {
    return std::nullopt;
  }
  const cst::CstElement target = assignment->side(false);
  if (!target.is_token() ||
      (target.kind() != cst::CstKind::IDENT && target.kind() != cst::CstKind::STRING) ||
      target.span() != binding.range) {
    return std::nullopt;
  }
  const cst::CstElement value = assignment->side(true);
  if (!value.is_node() || value.kind() != cst::CstKind::FUNCTION_EXPR) {
    return std::nullopt;
  }
  const cst::CstNode list = assignment->node().parent();
  if (!list || (list.kind() != cst::CstKind::ROOT && list.kind() != cst::CstKind::BLOCK_EXPR)) {
    return std::nullopt;
  }
  return FunctionDefinitionSite{model.name(binding.name), binding.range, assignment->node().span(),
                                list.span(), id};
}

// True when a read of `earlier` other than from inside its own definition
// comes before `later` is bound.
bool used_before(const semantic::SemanticModel &model, const FunctionDefinitionSite &earlier,
                 const FunctionDefinitionSite &later) {
  const std::span<const semantic::NameRead> reads = model.reads();
  for (const semantic::ReadId id : model.binding_reads(earlier.binding)) {
    if (id >= reads.size()) {
      continue;
    }
    const cst::TextSpan range = reads[id].range;
    const bool outside =
        range.start < earlier.assignment_range.start || range.end > earlier.assignment_range.end;
    if (range.start < later.binding_range.start && outside) {
      return true;
    }
  }
  return false;
}

// The 1-based line of `offset`; the index is built on first use.
std::uint64_t line_of(std::optional<text::LineIndex> &index, std::string_view text,
                      std::uint32_t offset) {
  if (!index) {
    if (Result<text::LineIndex> built = text::LineIndex::create(text)) {
      index = std::move(*built);
    } else {
      // Texts of 4 GiB or more are refused by the index: count the lines.
      return 1 +
             static_cast<std::uint64_t>(std::count(
                 text.begin(), text.begin() + std::min<std::size_t>(offset, text.size()), '\n'));
    }
  }
  return index->offset_to_line_col(offset).line;
}

constexpr auto kExamples = std::to_array<RuleExample>({
    {"The first `calc` is replaced before it is ever called:",
     "calc <- function(x) {\n  x + 1\n}\n\ncalc <- function(x) {\n  x * 2\n}\n\ncalc(3)\n"},
    {"The same mistake inside a function body:",
     "process <- function(data) {\n  clean <- function(x) x[!is.na(x)]\n  clean <- "
     "function(x) x[x > 0]\n  clean(data)\n}\n"},
});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Suspicious,
    .default_enabled = true,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports the name of a function definition when an earlier sibling
/// statement of the same statement list defines a function of the same name
/// and no read of that earlier definition (other than from inside it) comes
/// before the redefinition. The message names the earlier definition's
/// line. No fix.
class DuplicatedFunctionDefinitionRule final : public Rule {
public:
  DuplicatedFunctionDefinitionRule() : Rule(kMetadata) {}
  void check_file(const RuleContext &context, Diagnostics &out) const override;
};

} // namespace

void DuplicatedFunctionDefinitionRule::check_file(const RuleContext &context,
                                                  Diagnostics &out) const {
  const semantic::SemanticModel &model = context.semantic();
  const cst::CstNode root = context.root();
  const std::span<const semantic::Binding> bindings = model.bindings();
  std::vector<FunctionDefinitionSite> sites;
  for (semantic::BindingId id = 0; id < bindings.size(); ++id) {
    if (std::optional<FunctionDefinitionSite> site =
            definition_site(root, model, bindings[id], id)) {
      sites.push_back(*site);
    }
  }
  std::ranges::stable_sort(
      sites, {}, [](const FunctionDefinitionSite &site) { return site.binding_range.start; });
  std::optional<text::LineIndex> index;
  // Each site is paired with the nearest earlier one of its name in its
  // statement list: the last seen under that key.
  std::unordered_map<SiteKey, std::size_t, SiteKeyHash> last_site;
  for (std::size_t later = 0; later < sites.size(); ++later) {
    const FunctionDefinitionSite &site = sites[later];
    const auto [found, first] =
        last_site.try_emplace(SiteKey{site.statement_list_range.key(), site.name}, later);
    if (first) {
      continue;
    }
    const FunctionDefinitionSite &candidate = sites[found->second];
    found->second = later;
    if (!used_before(model, candidate, site)) {
      const std::uint64_t line = line_of(index, context.text(), candidate.binding_range.start);
      out.push_back(make_diagnostic(
          kId, site.binding_range,
          "function `" + std::string(site.name) + "` is redefined here; the definition on line " +
              std::to_string(line) + " is never used",
          "Remove the definition that is overwritten, or give one of them a different name."));
    }
  }
}

std::unique_ptr<Rule> make_duplicated_function_definition_rule() {
  return std::make_unique<DuplicatedFunctionDefinitionRule>();
}

} // namespace orvex::linter::rules::suspicious
