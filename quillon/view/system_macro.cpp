/*
 * Recognises a system macro at one position of a node list, either as a macro node or as a marker
 * and the expansion after it. For the second form, the marker's shape is checked, the macro's
 * definition is stripped from its text to leave the argument, and the expansion that argument
 * should give is built and compared with the next sibling. The definition texts and the expansion
 * builders therefore have to change together. A mismatch is no error: the answer is none, and the
 * caller treats the nodes as ordinary ones.
 */
#include "quillon/view/system_macro.hpp"

#include <string>

#include "orvex-base/error.hpp"

namespace orvex::quillon {
namespace {

const RdValue *find_attribute(const RdGeneric &node, std::string_view name) {
  for (const RdValueAttribute &attribute : node.attributes) {
    if (attribute.name == name) {
      return &attribute.value;
    }
  }
  return nullptr;
}

// The one present text of a character value without attributes.
std::optional<std::string_view> single_text(const RdValue &value) {
  const auto *characters = value.as<RdCharacters>();
  // The size test has to come before front(), which is undefined on an empty vector. An absent
  // element gives none, not an empty text.
  if (!value.attributes.empty() || characters == nullptr || characters->values.size() != 1 ||
      !characters->values.front()) {
    return std::nullopt;
  }
  return *characters->values.front();
}

// A source reference as R's Rd parser attaches one: six integers without
// NA, its class, and the file it came from (an ordinary environment, or its
// persistent name).
bool is_well_formed_srcref(const RdValue &srcref) {
  const auto *integers = srcref.as<RdIntegers>();
  if (integers == nullptr || integers->values.size() != 6 || srcref.attributes.size() != 2) {
    return false;
  }
  for (const auto &element : integers->values) {
    if (!element) {
      return false;
    }
  }
  // Exactly two attributes were required above, so both flags can be true only with one `class`
  // and one `srcfile`. Another name, or the same name twice, leaves a flag false.
  bool has_file = false;
  bool has_class = false;
  for (const RdValueAttribute &attribute : srcref.attributes) {
    if (attribute.name == "class") {
      has_class = single_text(attribute.value) == "srcref";
    } else if (attribute.name == "srcfile") {
      const RdValue &file = attribute.value;
      const auto *env = file.as<RdEnv>();
      const auto *persist = file.as<RdPersist>();
      has_file = file.attributes.empty() &&
                 ((env != nullptr && env->env == marlet::EnvRef::Other) ||
                  (persist != nullptr && persist->values.size() == 1 && persist->values.front()));
    }
  }
  return has_file && has_class;
}

// Inserts the DOI unchanged, since the result has to equal the stored code: 10.1000/x gives
// tools:::Rd_expr_doi("10.1000/x").
std::string doi_code(std::string_view doi) {
  return "tools:::Rd_expr_doi(\"" + std::string(doi) + "\")";
}

RdNode text_leaf(std::string text) { return RdNode{RdText{std::move(text)}}; }
RdNode group(RdNodes children) { return RdNode{RdGroup{std::move(children)}}; }
RdNode tagged(RdTagKind kind, RdNodes children, std::optional<RdNodes> option = std::nullopt) {
  return RdNode{RdTagged{std::move(children), std::move(option), RdTag::known(kind)}};
}

// The nodes R's Rd parser makes of each macro's expansion.
RdNode doi_expansion(std::string_view doi) {
  return tagged(RdTagKind::Sexpr, {RdNode{RdRCode{doi_code(doi)}}},
                RdNodes{text_leaf("results=rd")});
}
RdNode cran_package_expansion(std::string_view package) {
  return tagged(RdTagKind::Href,
                {group({RdNode{RdVerb{std::string(kCranPackageUrlPrefix) + std::string(package)}}}),
                 group({tagged(RdTagKind::Pkg, {text_leaf(std::string(package))})})});
}
RdNode sspace_expansion() {
  return tagged(RdTagKind::IfElse,
                {group({text_leaf("latex")}),
                 group({tagged(RdTagKind::Out, {RdNode{RdVerb{"~"}}})}), group({text_leaf(" ")})});
}

RdMacroSource macro_source(const RdNodeCursor &cursor, std::size_t position, std::size_t count,
                           bool folded) {
  // A macro never reaches past its list: a count of 2 is only given when
  // the next node exists.
  check_invariant(position + count <= cursor.nodes.size(), "recognized macro source range");
  // `first` stays a plain position in the list, while `index` and the path include the base:
  // position 2 with base 1 gives first 2 and index 3.
  return RdMacroSource{cursor.path_at(position), cursor.parent,         position, count,
                       position + cursor.base,   cursor.extends_parent, folded};
}

// A macro node: `\doi{x}`, `\CRANpkg{x}`, `\sspace`, `\I{...}` as parsed.
std::optional<RdSystemMacro> macro_node_at(const RdNodeCursor &cursor, std::size_t position) {
  const auto *node = cursor.nodes[position].as<RdTagged>();
  if (node == nullptr || node->option) {
    return std::nullopt;
  }
  // Null unless the node has exactly one child and that child is text, so `\doi` with no or
  // several children falls through to none.
  const RdText *argument =
      node->children.size() == 1 ? node->children.front().as<RdText>() : nullptr;
  switch (node->tag.kind()) {
  case RdTagKind::Doi:
    if (argument != nullptr) {
      return RdSystemMacro{{RdDoiItem{macro_source(cursor, position, 1, false), argument->text}},
                           1};
    }
    break;
  case RdTagKind::CRANpkg:
    if (argument != nullptr) {
      return RdSystemMacro{
          {RdCranPkgItem{macro_source(cursor, position, 1, false), argument->text}}, 1};
    }
    break;
  case RdTagKind::Sspace:
    if (node->children.empty()) {
      return RdSystemMacro{{RdSspaceItem{macro_source(cursor, position, 1, false)}}, 1};
    }
    break;
  case RdTagKind::I:
    return RdSystemMacro{{RdIItem{macro_source(cursor, position, 1, false), node->children}}, 1};
  default:
    break;
  }
  return std::nullopt;
}

// A marker and the expansion that follows it.
std::optional<RdSystemMacro> folded_macro_at(const RdNodeCursor &cursor, std::size_t position) {
  const RdNode &marker = cursor.nodes[position];
  if (!is_user_macro_marker(marker)) {
    return std::nullopt;
  }
  // The marker check above has established the variant, the single text child and the one-text
  // `macro` attribute. The std::get calls, front() and the dereference of find_attribute rely on
  // it, so it has to stay first.
  const auto &generic = std::get<RdGeneric>(marker.variant);
  const std::optional<std::string_view> name = single_text(*find_attribute(generic, "macro"));
  const std::string &text = std::get<RdText>(generic.children.front().variant).text;
  const std::optional<std::string_view> argument =
      name ? match_system_macro_definition(*name, text) : std::nullopt;
  // The order of the tests matters: `*argument` needs an argument, and position + 1 needs the
  // bound check. A marker that ends its list is not folded.
  if (!argument || position + 1 >= cursor.nodes.size() ||
      !is_system_macro_expansion(*name, *argument, cursor.nodes[position + 1])) {
    return std::nullopt;
  }
  RdMacroSource source = macro_source(cursor, position, 2, true);
  if (*name == "\\doi") {
    return RdSystemMacro{{RdDoiItem{std::move(source), *argument}}, 2};
  }
  if (*name == "\\CRANpkg") {
    return RdSystemMacro{{RdCranPkgItem{std::move(source), *argument}}, 2};
  }
  // Only `\sspace` is left here, because match_system_macro_definition accepts just three names. A
  // fourth name added there needs its own branch above, or it would come out as a space.
  return RdSystemMacro{{RdSspaceItem{std::move(source)}}, 2};
}

} // namespace

bool is_user_macro_marker(const RdNode &node) {
  const auto *generic = node.as<RdGeneric>();
  if (generic == nullptr) {
    return false;
  }
  for (const RdValueAttribute &attribute : generic->attributes) {
    if (attribute.name != "srcref" && attribute.name != "macro") {
      return false;
    }
  }
  if (generic->tag != "USERMACRO" || generic->option || generic->value ||
      generic->children.size() != 1 || !generic->children.front().is<RdText>() ||
      generic->attributes.size() != 2) {
    return false;
  }
  // With two attributes and no foreign names, finding both means one of each. `srcref` given twice
  // passes the count but fails here, because `macro` is null.
  const RdValue *srcref = find_attribute(*generic, "srcref");
  const RdValue *macro = find_attribute(*generic, "macro");
  return srcref != nullptr && macro != nullptr && single_text(*macro).has_value() &&
         is_well_formed_srcref(*srcref);
}

std::optional<std::string_view> match_system_macro_definition(std::string_view name,
                                                              std::string_view text) {
  std::string definition;
  if (name == "\\doi") {
    definition = "\\Sexpr[results=rd]{tools:::Rd_expr_doi(\"#1\")}";
  } else if (name == "\\CRANpkg") {
    definition = "\\href{" + std::string(kCranPackageUrlPrefix) + "#1}{\\pkg{#1}}";
  } else if (name == "\\sspace") {
    definition = "\\ifelse{latex}{\\out{~}}{ }";
  } else {
    return std::nullopt;
  }
  if (!text.starts_with(definition)) {
    return std::nullopt;
  }
  // A view into `text`, not into the local `definition`, so it stays usable after the return. For
  // `\doi` and `\CRANpkg` an empty rest is an empty argument, which differs from none.
  const std::string_view argument = text.substr(definition.size());
  if (name == "\\sspace" && !argument.empty()) {
    return std::nullopt;
  }
  return argument;
}

bool is_system_macro_expansion(std::string_view name, std::string_view argument,
                               const RdNode &node) {
  if (name == "\\doi") {
    return node == doi_expansion(argument);
  }
  if (name == "\\CRANpkg") {
    return node == cran_package_expansion(argument);
  }
  if (name == "\\sspace") {
    return node == sspace_expansion();
  }
  return false;
}

std::optional<RdSystemMacro> system_macro_at(const RdNodeCursor &cursor, std::size_t position) {
  if (position >= cursor.nodes.size()) {
    return std::nullopt;
  }
  // The two forms cannot both match, as one needs an RdTagged node and the other an RdGeneric one.
  // Both index the list at `position` and rely on the bound check above.
  if (auto macro = macro_node_at(cursor, position)) {
    return macro;
  }
  return folded_macro_at(cursor, position);
}

} // namespace orvex::quillon
