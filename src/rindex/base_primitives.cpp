// Base's primitives in the index: the stub names from the code database,
// the formals from the help pages' usages.
#include "src/rindex/base_primitives.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "marlet/rds.hpp"
#include "orvex-base/log.hpp"
#include "orvex-parser/ast/nodes.hpp"
#include "orvex-parser/parser/core.hpp"
#include "src/rindex/deparse.hpp"
#include "src/rindex/index_job.hpp"
#include "src/rindex/library_discovery.hpp"
#include "src/rindex/rds.hpp"

namespace orvex::rindex {

namespace {

// Finds the functions of base that its code database does not bind as ordinary variables, and
// builds index entries for them. Their names come from two environments stored in that database,
// read by argument_stubs; the formals in the entries come from help pages, whose usage text
// usage_calls parses as R code. choose_pages joins the two, settling on one page for each name,
// and entries_of turns the choices into symbols. harvest_base_primitives reads the likely pages
// first and the others only when a name is still unsettled. base_function_names keeps its name
// sets for the life of the process, guarded by a mutex.
constexpr std::string_view kPrimitivesLog = "orvex::rindex::harvest";

/// The limits of the decode of a variable's record that names an
/// environment: the record is a few bytes.
constexpr marlet::DecodeLimits kReferenceDecodeLimits{1'000'000, 1'000'000, 100'000, 100, false};

/// A default as one line: each line feed and the indentation after it
/// become one space, so `c("a",\n      "b")` reads `c("a", "b")`.
std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      out += text[i];
      continue;
    }
    // Blanks before the line feed go too, so "a, \n  b" becomes "a, b". A second line feed in a
    // row removes the space the first one added, so a blank line also leaves a single space.
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
      out.pop_back();
    }
    out += ' ';
    while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      ++i;
    }
  }
  return out;
}

/// Whether `element` is a plain name: an identifier not in backquotes.
bool is_plain_name(cst::CstElement element) {
  const cst::CstToken token = element.as_token();
  return token && token.kind() == cst::CstKind::IDENT && !token.text().starts_with('`');
}

/// The formals a call's arguments spell, or none when one of them is not
/// a name or a name with a default.
std::optional<std::vector<Formal>> formals_of(const ast::CallExpr &call) {
  // `f(x, )` ends in an empty argument, which the tree holds as a comma.
  const cst::CstNode list = call.arg_list();
  const cst::CstElement last =
      list ? ast::prev_significant(list, list.child_count()) : cst::CstElement();
  // The whole call is refused here, because a formal list cannot end in an empty argument.
  if (last && ast::element_kind(last) == cst::CstKind::COMMA) {
    return std::nullopt;
  }
  std::vector<Formal> formals;
  for (const ast::Arg arg : call.args()) {
    const cst::CstElement value = arg.value();
    const cst::CstToken name = arg.name_token();
    Formal formal;
    // With a name token the argument is `name = default`; when nothing follows the `=`, the
    // default stays unset. Without one, the value itself has to be a bare name, which is a formal
    // with no default.
    if (name) {
      if (!is_plain_name(name)) {
        return std::nullopt;
      }
      formal.name = SharedText(name.text());
      if (value) {
        formal.default_value = one_line(value.text());
      }
    } else if (value && is_plain_name(value)) {
      formal.name = SharedText(value.text());
    } else {
      // One literal or nested call, as in `f(1)`, rejects the whole list: dropping just that
      // argument would give the function a wrong signature.
      return std::nullopt;
    }
    formals.push_back(std::move(formal));
  }
  return formals;
}

} // namespace

std::vector<Formal> closure_formals(const RClosure &closure) {
  std::vector<Formal> formals;
  const RPairItems *items = closure.formals().items();
  if (items == nullptr) {
    return formals;
  }
  formals.reserve(items->size());
  for (const RPairItem &item : *items) {
    Formal formal;
    // An untagged item keeps its place under an empty name, so positions still match the closure.
    formal.name = item.tag ? *item.tag : SharedText();
    // MissingArg marks a formal without a default. For `function(x, n = 2)`, x has no default
    // value and n gets the deparsed text of 2.
    if (item.value.kind() != RObjectKind::MissingArg) {
      formal.default_value = deparse_r(item.value);
    }
    formals.push_back(std::move(formal));
  }
  return formals;
}

namespace {

/// The names of the bindings of the environment that base's variable
/// `variable` holds; added to `names`. False, after logging why, when
/// something cannot be read.
bool add_environment_names(const marlet::LazyLoadDb &code, std::string_view variable,
                           std::map<std::string, std::vector<Formal>> &names) {
  // Logs the reason and returns false, so each failure below is a single return. All of them come
  // before the first insertion, so `names` is unchanged whenever the result is false.
  const auto unavailable = [&](std::string_view reason) {
    ORVEX_DEBUG(kPrimitivesLog, "{}: {} unavailable: {}", code.data_path.str(), variable, reason);
    return false;
  };
  // The variable's record names the environment's own record, "env::1".
  auto record = marlet::read_lazy_load_record(code, variable);
  if (!record) {
    return unavailable(record.error().message());
  }
  auto value = marlet::decode_rds(record->decompressed, kReferenceDecodeLimits);
  if (!value) {
    return unavailable(value.error().message());
  }
  // The variable does not hold the environment itself but a persistent reference, whose first name
  // is the key of the record to read next.
  const marlet::RPersist *persist = value->as<marlet::RPersist>();
  if (persist == nullptr || !persist->names || persist->names->empty()) {
    return unavailable("not a stored environment");
  }
  auto key = marlet::r_string_to_utf8(persist->names->front());
  if (!key || !*key) {
    return unavailable("no environment key");
  }
  auto environment = marlet::read_lazy_load_reference(code, (*key)->view());
  if (!environment) {
    return unavailable(environment.error().message());
  }
  // The environment is stored as `list(bindings = <named list>, enclos =,
  // attributes =, isS4 =, locked =)`.
  auto stored = read_rds(environment->decompressed);
  if (!stored) {
    return unavailable("environment record does not decode");
  }
  // Gives null when the object has no "names" attribute or when that attribute is not a string
  // vector.
  const auto names_of = [](const RObject &object) -> const RStrings * {
    for (const RAttribute &attribute : object.attributes()) {
      if (attribute.name.view() == "names") {
        return attribute.value.strings();
      }
    }
    return nullptr;
  };
  const RStrings *fields = names_of(*stored);
  const RObjects *parts = stored->elements();
  // Field names and values are matched by index below, so their counts must agree.
  if (fields == nullptr || parts == nullptr || fields->size() != parts->size()) {
    return unavailable("environment record is not a named list");
  }
  for (std::size_t i = 0; i < fields->size(); ++i) {
    if ((*fields)[i] != "bindings") {
      continue;
    }
    const RStrings *bindings = names_of((*parts)[i]);
    if (bindings == nullptr) {
      return unavailable("the bindings have no names");
    }
    const RObjects *values = (*parts)[i].elements();
    for (std::size_t j = 0; j < bindings->size(); ++j) {
      // A missing name (NA) cannot be indexed and is passed over.
      if (!(*bindings)[j]) {
        continue;
      }
      // A binding whose value is not a closure still counts as a name; it is recorded with no
      // formals.
      const RClosure *stub =
          values != nullptr && j < values->size() ? (*values)[j].closure_parts() : nullptr;
      // emplace leaves an existing entry alone, so a name already added from an earlier
      // environment keeps those formals.
      names.emplace(*(*bindings)[j],
                    stub != nullptr ? closure_formals(*stub) : std::vector<Formal>());
    }
    return true;
  }
  return unavailable("environment record has no bindings");
}

/// The page and formals chosen for a name, and whether one of the page's
/// aliases is the name (a later such page then no longer wins).
struct Choice {
  std::size_t page = 0;
  std::vector<Formal> formals;
  bool alias = false;
};

using Choices = std::map<std::string, Choice, std::less<>>;

/// The choice of `documented_primitives` for each name.
Choices choose_pages(std::span<const HelpPage> pages, const std::set<std::string> &stubs,
                     std::span<const std::string> code_names) {
  // Pages are visited in the order given, and that order decides ties. Suppose pages 0, 1 and 2
  // all show a name and only 1 and 2 have it as an alias: page 0 is taken first, page 1 replaces
  // it, and page 2 changes nothing.
  Choices chosen;
  for (std::size_t page_index = 0; page_index < pages.size(); ++page_index) {
    const HelpPage &page = pages[page_index];
    if (!page.doc.usage) {
      continue;
    }
    std::set<std::string> seen_here;
    for (UsageCall &call : usage_calls(*page.doc.usage, page.method_lines)) {
      // `code_names` must be sorted for the binary search; a name found there is an ordinary
      // variable and is left out. `seen_here` limits each name to its first usable call on a page,
      // so a second form of the same function does not count.
      if (!stubs.contains(call.name) ||
          std::binary_search(code_names.begin(), code_names.end(), call.name) ||
          !seen_here.insert(call.name).second) {
        continue;
      }
      const bool alias =
          std::find(page.aliases.begin(), page.aliases.end(), call.name) != page.aliases.end();
      const auto existing = chosen.find(call.name);
      if (existing == chosen.end()) {
        chosen.emplace(call.name, Choice{page_index, std::move(call.formals), alias});
      } else if (alias && !existing->second.alias) {
        existing->second = Choice{page_index, std::move(call.formals), true};
      }
    }
  }
  return chosen;
}

// `pages` must be the very sequence the choices were made from, because a choice holds only an
// index into it. The entries come out in name order, as the map is sorted.
std::vector<SymbolEntry> entries_of(std::span<const HelpPage> pages, Choices chosen,
                                    bool with_help) {
  std::vector<SymbolEntry> entries;
  entries.reserve(chosen.size());
  for (auto &[name, choice] : chosen) {
    SymbolEntry entry;
    entry.name = SharedText(name);
    entry.kind = SymbolKind::Function;
    entry.exported = true;
    entry.formals = std::move(choice.formals);
    if (with_help) {
      // Copied rather than moved, since several names may have chosen the same page.
      entry.help = pages[choice.page].doc;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

} // namespace

std::vector<UsageCall> usage_calls(std::string_view usage,
                                   std::span<const std::size_t> method_lines) {
  std::vector<UsageCall> calls;
  const cst::ParseResult parsed = parser::core::parse(usage, parser::core::ParseOptions{});
  for (const cst::CstElement element : parsed.root().children()) {
    const std::optional<ast::Expr> expr = ast::Expr::cast_element(element);
    // Only calls at the top level count. An assignment such as `names(x) <- value` is an
    // expression of another kind, so it adds nothing.
    if (!expr || expr->kind() != ast::ExprKind::Call) {
      continue;
    }
    const std::optional<ast::CallExpr> call = expr->as<ast::CallExpr>();
    const cst::CstToken callee = call ? call->callee_name_token() : cst::CstToken();
    if (!callee || !call->plain_callee_name() || !is_plain_name(callee)) {
      continue;
    }
    const std::size_t line = static_cast<std::size_t>(
        std::count(usage.begin(), usage.begin() + element.span().start, '\n'));
    if (std::find(method_lines.begin(), method_lines.end(), line) != method_lines.end()) {
      continue;
    }
    // A call whose arguments do not read as formals is skipped on its own; the rest of the usage
    // is still used.
    if (std::optional<std::vector<Formal>> formals = formals_of(*call)) {
      calls.push_back(UsageCall{std::string(callee.text()), std::move(*formals)});
    }
  }
  return calls;
}

std::map<std::string, std::vector<Formal>> argument_stubs(const marlet::LazyLoadDb &code) {
  std::map<std::string, std::vector<Formal>> stubs;
  // The order matters for a name in both environments: the formals from .ArgsEnv are added first
  // and stay.
  for (const std::string_view variable : {".ArgsEnv", ".GenericArgsEnv"}) {
    if (!add_environment_names(code, variable, stubs)) {
      // Names already gathered are thrown away, so callers see both environments or an empty map,
      // never half of the names.
      return {};
    }
  }
  return stubs;
}

std::set<std::string> argument_stub_names(const marlet::LazyLoadDb &code) {
  std::set<std::string> names;
  for (auto &[name, formals] : argument_stubs(code)) {
    names.insert(name);
  }
  return names;
}

const std::set<std::string> &base_function_names(std::span<const Path> libraries) {
  static std::mutex mutex;
  static std::map<std::string, std::set<std::string>, std::less<>> by_base;
  static const std::set<std::string> none;
  const std::optional<Path> base = find_installed_package(libraries, "base");
  if (!base) {
    // This answer is not stored, so a later call with other libraries, or after base appears,
    // looks again.
    return none;
  }
  // Held through the reading below as well, so threads that ask at the same time wait for one
  // result instead of each opening the database.
  const std::lock_guard lock(mutex);
  const auto known = by_base.find(base->str());
  if (known != by_base.end()) {
    // The reference outlives the lock: map nodes do not move on insertion, and entries are neither
    // erased nor altered once stored.
    return known->second;
  }
  std::set<std::string> names;
  const Path code = base->join(Path("R"));
  if (auto database =
          marlet::open_lazy_load_db(code.join(Path("base.rdx")), code.join(Path("base.rdb")))) {
    names = argument_stub_names(*database);
  }
  // Without the stubs the set would lack the primitives, so it stays empty as a whole and the
  // variables are not added. If only the variable names cannot be read, the stubs and language
  // primitives are still returned.
  if (!names.empty()) {
    if (auto variables = lazy_load_names(code.join(Path("base.rdx")))) {
      names.insert(variables->begin(), variables->end());
    }
  }
  if (!names.empty()) {
    names.insert(kLanguagePrimitives.begin(), kLanguagePrimitives.end());
  }
  // An empty set is stored too, so a base that could not be read is not tried again in this
  // process.
  return by_base.emplace(base->str(), std::move(names)).first->second;
}

std::vector<SymbolEntry> documented_primitives(std::span<const HelpPage> pages,
                                               const std::set<std::string> &stubs,
                                               std::span<const std::string> code_names,
                                               bool with_help) {
  return entries_of(pages, choose_pages(pages, stubs, code_names), with_help);
}

std::vector<SymbolEntry> harvest_base_primitives(const HelpSource &source,
                                                 const std::set<std::string> &stubs,
                                                 std::span<const std::string> code_names,
                                                 bool with_help) {
  std::set<std::string_view> wanted;
  for (const std::string &name : stubs) {
    // Names that are not syntactic, such as operators, are left out of `wanted`. usage_calls
    // accepts only plain names, so waiting for them would force the second reading each time.
    if (is_syntactic_name(name) &&
        !std::binary_search(code_names.begin(), code_names.end(), name)) {
      wanted.insert(name);
    }
  }
  const auto names_wanted = [&](const marlet::TopicRow &row) {
    return std::any_of(
        row.aliases.begin(), row.aliases.end(),
        [&](const std::optional<std::string> &alias) { return alias && wanted.contains(*alias); });
  };
  std::vector<HelpPage> pages = harvest_help_pages(source, names_wanted);
  // The first pass reads every page that has a wanted name among its aliases, so a choice made by
  // alias is already final here.
  Choices chosen = choose_pages(pages, stubs, code_names);
  // A name whose usage is on no page of its own may be on any page, and the
  // first of them wins.
  const bool all_on_own_pages =
      std::all_of(wanted.begin(), wanted.end(), [&](std::string_view name) {
        // A choice without an alias is not enough: an unread page may come earlier, or the name
        // may not have been found at all.
        const auto choice = chosen.find(name);
        return choice != chosen.end() && choice->second.alias;
      });
  if (!all_on_own_pages) {
    // The filter is the exact complement of the first one, so no page is harvested twice.
    std::vector<HelpPage> others =
        harvest_help_pages(source, [&](const marlet::TopicRow &row) { return !names_wanted(row); });
    std::move(others.begin(), others.end(), std::back_inserter(pages));
    // Appending broke the row order on which "first page wins" depends. If the first pass took a
    // name from row 7 and row 4 shows it too, neither by alias, row 4 has to come first again.
    std::sort(pages.begin(), pages.end(),
              [](const HelpPage &a, const HelpPage &b) { return a.row < b.row; });
    // The choices have to be made afresh, because the sort moved the pages and the old indices no
    // longer point to the right ones.
    chosen = choose_pages(pages, stubs, code_names);
  }
  return entries_of(pages, std::move(chosen), with_help);
}

} // namespace orvex::rindex
