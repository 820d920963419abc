// Building help pages for the help harvest's tests: Rd documents made of
// the R values a help database stores, and the items the child iterator
// yields over them.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quillon/rds/rd_document.hpp"
#include "quillon/view/rd_children.hpp"
#include "tests/quillon/rd_test_support.hpp"

namespace orvex::rindex::test {

using orvex::test::rds::Node;
using orvex::test::rds::Str;
using quillon::test::leaf;
using quillon::test::tagged;
using quillon::test::text;

inline Node rcode(const std::string &code) { return leaf("RCODE", {code}); }
inline Node verb(const std::string &verbatim) { return leaf("VERB", {verbatim}); }
inline Node comment(const std::string &comment) { return leaf("COMMENT", {comment}); }
/// An untagged list: a macro argument.
inline Node group(std::vector<Node> children) { return Node::list(std::move(children)); }
/// A tagged list with an attribute the model does not name, so that it is
/// kept whole as a generic node.
inline Node unsupported(const std::string &tag, std::vector<Node> children) {
  return tagged(tag, std::move(children)).attr("unexpected", Node::integer({1}));
}
/// `\item{name}{description...}` of an `\arguments` section.
inline Node item(std::vector<Node> name, std::vector<Node> description) {
  return tagged("\\item", {group(std::move(name)), group(std::move(description))});
}

/// The document of a page made of `elements`.
inline quillon::RdDocument document_of(std::vector<Node> elements) {
  auto document = quillon::test::convert(std::move(elements));
  if (!document) {
    ADD_FAILURE() << document.error().message();
    return {};
  }
  return std::move(*document);
}

/// The first top-level item of `document`, which must outlive it.
inline quillon::RdChildItem first_item(const quillon::RdDocument &document) {
  quillon::RdChildren top = quillon::RdChildren::top_level(document);
  std::optional<quillon::RdChildItem> item = quillon::rd_children_next(top);
  if (!item) {
    ADD_FAILURE() << "the document is empty";
    return quillon::RdChildItem{quillon::RdRawValueItem{}};
  }
  return std::move(*item);
}

inline quillon::RdAstPath path_of(std::vector<quillon::RdAstSegment> segments) {
  return quillon::RdAstPath{std::move(segments)};
}

} // namespace orvex::rindex::test
