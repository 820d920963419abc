// `download-file`: a `download.file()` call whose transfer mode is not
// portable.
#include "src/linter/rule.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "orvex-parser/ast/nodes.hpp"
#include "src/linter/rule_queries.hpp"
#include "src/linter/rules/matchers/matchers.hpp"
#include "src/semantic/symbols.hpp"

namespace orvex::linter::rules::correctness {

namespace {

using cst::CstElement;
using cst::CstKind;
using cst::CstNode;

constexpr std::string_view kId = "download-file";

// The formals of `utils::download.file`, matched against a call's arguments.
constexpr std::array<std::string_view, 9> kDownloadFileFormals = {
    "url", "destfile", "method", "quiet", "mode", "cacheOK", "extra", "headers", "..."};

constexpr std::string_view kDescription =
    R"(Flag a `download.file()` call whose `mode` is not portable.

The default `mode = "w"` is text mode: on Windows it translates line endings and so corrupts a binary payload, while the same call works on Unix. R recommends `mode = "wb"` (or `"ab"` to append). The rule reports an omitted `mode`, an explicit `mode = "w"` or `"a"`, and a `mode` supplied next to `method = "curl"` or `"wget"`, which shell out to an external program and ignore it.

Arguments are matched the way R matches them, so a positional or partially named `method` or `mode` is understood. The callee must resolve to base R; a call with an empty argument, or whose `mode` or `method` is not a string literal, is skipped.

There is no autofix: the shapes need an argument inserted or deleted.
)";

// The text between the quotes of a `"..."` or `'...'` literal, escapes as
// written; none for anything else, raw strings included.
std::optional<std::string_view> literal_text(CstElement value) noexcept {
  const std::optional<matchers::StringLiteral> literal = matchers::string_literal_value(value);
  if (!literal) {
    return std::nullopt;
  }
  return literal->contents;
}

constexpr std::array kKinds{CstKind::CALL_EXPR};
constexpr auto kExamples = std::to_array<RuleExample>({
    {"Relying on the default `mode = \"w\"`, which corrupts a binary download on Windows:",
     "download.file(url, destfile)\n"},
    {"`mode` is ignored by `method = \"curl\"` and `method = \"wget\"`:",
     "download.file(url, destfile, method = \"curl\", mode = \"wb\")\n"},
});

constexpr RuleMetadata kMetadata{
    .id = kId,
    .category = RuleCategory::Correctness,
    .default_enabled = true,
    .kinds = kKinds,
    .reach = RuleReach::TopLevelExpressionAndNames,
    .description = kDescription,
    .examples = kExamples,
};

/// Reports a call of base R's `download.file()` that leaves `mode` to its
/// text-mode default, passes the text mode `"w"` or `"a"`, or passes a
/// `mode` that `method = "curl"` or `"wget"` ignores. Arguments are matched
/// to the formals as R matches them. A call with an empty argument, or whose
/// `mode` or `method` is not a plain string literal, is not judged. No fix.
class DownloadFileRule final : public Rule {
public:
  DownloadFileRule() : Rule(kMetadata) {}
  void check_node(cst::CstElement element, const RuleContext &context,
                  Diagnostics &out) const override;
};

} // namespace

void DownloadFileRule::check_node(cst::CstElement element, const RuleContext &context,
                                  Diagnostics &out) const {
  const CstNode node = matchers::match_named_call(element.as_node(), "download.file");
  if (!node ||
      !linter::node_resolves_to_default_package(context.semantic(), context.provider(), node)) {
    return;
  }
  const ast::CallExpr call = *ast::CallExpr::cast(node);
  std::vector<ast::Arg> args;
  std::vector<std::optional<std::string_view>> names;
  for (const ast::Arg arg : call.args()) {
    // An empty argument makes the call's meaning unclear: judge nothing.
    if (!arg.value()) {
      return;
    }
    args.push_back(arg);
    names.push_back(arg.name());
  }
  const std::vector<std::optional<std::string_view>> formals =
      semantic::match_call_arguments(names, kDownloadFileFormals);
  std::optional<ast::Arg> mode;
  std::optional<ast::Arg> method;
  for (std::size_t i = 0; i < args.size() && i < formals.size(); ++i) {
    if (!formals[i]) {
      continue;
    }
    if (*formals[i] == "mode" && !mode) {
      mode = args[i];
    } else if (*formals[i] == "method" && !method) {
      method = args[i];
    }
  }
  std::optional<std::string_view> mode_text;
  std::optional<std::string_view> method_text;
  if (mode && !(mode_text = literal_text(mode->value()))) {
    return;
  }
  if (method && !(method_text = literal_text(method->value()))) {
    return;
  }
  if (method_text && (*method_text == "curl" || *method_text == "wget")) {
    if (mode) {
      const std::string name(*method_text);
      out.push_back(make_diagnostic(
          kId, mode->span(), "`mode` is ignored by `download.file(method = \"" + name + "\")`",
          "Drop the `mode` argument, or use a `method` that honors it (`\"" + name +
              "\"` shells out to an external downloader)."));
    }
    return;
  }
  if (!mode) {
    const cst::CstToken callee = call.callee_name_token();
    out.push_back(make_diagnostic(
        kId, callee ? callee.span() : node.span(),
        "`download.file()` relies on the default `mode = \"w\"`, which corrupts binary "
        "downloads on Windows",
        "Pass `mode = \"wb\"` (or `mode = \"ab\"` to append)."));
    return;
  }
  if (*mode_text == "w" || *mode_text == "a") {
    const std::string text(*mode_text);
    out.push_back(make_diagnostic(
        kId, mode->span(),
        "`mode = \"" + text + "\"` is text mode, which corrupts binary downloads on Windows",
        "Use `mode = \"" + text + "b\"`."));
  }
}

std::unique_ptr<Rule> make_download_file_rule() { return std::make_unique<DownloadFileRule>(); }

} // namespace orvex::linter::rules::correctness
