// Building Rd objects for the document model's tests: the R values a help
// database stores (written with the test-only RDS writer and decoded with
// the help reader's decoder, as a page is read), the nodes they should
// convert to, and a text form of trees for failure messages.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "marlet/rds.hpp"
#include "quillon/rds/rd_document.hpp"
#include "quillon/rds/structured.hpp"
#include "tests/support/rds_writer.hpp"

namespace orvex::quillon {

inline std::string describe(const RdNode &node);

inline std::string describe(const RdNodes &nodes) {
  std::string out = "[";
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    out += (i > 0 ? ", " : "") + describe(nodes[i]);
  }
  return out + "]";
}

/// A compact text form of a node: Text("a"), Tagged(\code)[...], Group[...],
/// Generic(TEXT, attributes: srcref macro)[...].
inline std::string describe(const RdNode &node) {
  if (const auto *text = node.as<RdText>()) {
    return fmt::format("Text(\"{}\")", text->text);
  }
  if (const auto *code = node.as<RdRCode>()) {
    return fmt::format("RCode(\"{}\")", code->text);
  }
  if (const auto *verb = node.as<RdVerb>()) {
    return fmt::format("Verb(\"{}\")", verb->text);
  }
  if (const auto *comment = node.as<RdComment>()) {
    return fmt::format("Comment(\"{}\")", comment->text);
  }
  if (const auto *tagged = node.as<RdTagged>()) {
    return fmt::format("Tagged({}{}){}", tagged->tag.name(),
                       tagged->option ? ", option " + describe(*tagged->option) : "",
                       describe(tagged->children));
  }
  if (const auto *group = node.as<RdGroup>()) {
    return "Group" + describe(group->children);
  }
  const auto &generic = std::get<RdGeneric>(node.variant);
  std::string attributes;
  for (const RdValueAttribute &attribute : generic.attributes) {
    attributes += " " + attribute.name;
  }
  return fmt::format("Generic({}{}{}{}){}", generic.tag ? *generic.tag : "untagged",
                     generic.option ? ", option " + describe(*generic.option) : "",
                     attributes.empty() ? "" : ", attributes:" + attributes,
                     generic.value ? ", value" : "", describe(generic.children));
}

inline void PrintTo(const RdNode &node, std::ostream *out) { *out << describe(node); }
inline void PrintTo(const RdDocument &document, std::ostream *out) {
  *out << describe(document.nodes);
}

namespace test {

namespace rds = orvex::test::rds;
using rds::Node;
using rds::Str;

/// The value R stores for a string element tagged `tag` ("TEXT", ...).
inline Node leaf(const std::string &tag, std::vector<Str> strings) {
  return Node::strings(std::move(strings)).attr("Rd_tag", Node::strings({tag}));
}
inline Node text(const std::string &text) { return leaf("TEXT", {text}); }

/// A list tagged `tag`, as R stores `\code{...}` or a brace group.
inline Node tagged(const std::string &tag, std::vector<Node> children) {
  return Node::list(std::move(children)).attr("Rd_tag", Node::strings({tag}));
}

/// A source reference as R attaches one: six integers, the source file
/// (an environment) and the class.
inline Node srcref() {
  return Node::integer({1, 1, 1, 5, 1, 5})
      .attr("srcfile",
            Node::environment(Node::empty_env(), Node::null(), Node::null(), Node::null()))
      .attr("class", Node::strings({"srcref"}));
}

/// `node` serialised and decoded by the help reader, as a stored page is.
inline marlet::RValue decoded(const Node &node) {
  auto value = marlet::decode_rds(rds::serialize(node));
  if (!value) {
    ADD_FAILURE() << value.error().message();
    return {};
  }
  return std::move(*value);
}

/// The document of a page made of `elements`.
inline std::expected<RdDocument, StructuredError> convert(std::vector<Node> elements) {
  return rd_document_from_rds(decoded(Node::list(std::move(elements))));
}

// The nodes a page should convert to.
inline RdNode text_node(std::string text) { return RdNode{RdText{std::move(text)}}; }
inline RdNode tagged_node(RdTagKind kind, RdNodes children,
                          std::optional<RdNodes> option = std::nullopt) {
  return RdNode{RdTagged{std::move(children), std::move(option), RdTag::known(kind)}};
}
inline RdNode group_node(RdNodes children) { return RdNode{RdGroup{std::move(children)}}; }

} // namespace test
} // namespace orvex::quillon
