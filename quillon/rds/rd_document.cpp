/*
 * Maps tag text to tag values and back, sorts doubles into kinds, and reads nodes whatever their
 * variant. Lookup and naming share one text table, so only unlisted tags store a string. Node
 * accessors return pointers into the node itself.
 */
#include "quillon/rds/rd_document.hpp"

#include <array>
#include <cmath>
#include <unordered_map>

namespace orvex::quillon {
namespace {

// The enum expands the same list, so a kind's number is its index here.
constexpr std::array<std::string_view, static_cast<std::size_t>(RdTagKind::Unlisted)> kTagTexts = {
#define RD_TAG(name, text) text,
#include "quillon/rds/rd_tags.def"
};

// Built once; the tag of every element of every topic is looked up here.
const std::unordered_map<std::string_view, RdTagKind> &known_tags() {
  static const std::unordered_map<std::string_view, RdTagKind> table = [] {
    std::unordered_map<std::string_view, RdTagKind> map;
    for (std::size_t i = 0; i < kTagTexts.size(); ++i) {
      map.emplace(kTagTexts[i], static_cast<RdTagKind>(i));
    }
    return map;
  }();
  return table;
}

} // namespace

RdTag RdTag::parse(std::string_view text) {
  const auto &table = known_tags();
  if (const auto found = table.find(text); found != table.end()) {
    return RdTag(found->second, {});
  }
  return RdTag(RdTagKind::Unlisted, std::string(text));
}

std::string_view RdTag::name() const {
  if (kind_ == RdTagKind::Unlisted) {
    return unlisted_;
  }
  // In range, since `Unlisted`, which equals the table size, has returned above.
  return kTagTexts[static_cast<std::size_t>(kind_)];
}

std::string_view rd_tag_name(const RdTag &tag) { return tag.name(); }

// Never gives `Na`; callers use `na()` for absent elements. Negative infinity becomes
// `NegativeInfinity` with value 0.
RdReal RdReal::classify(double number) {
  if (std::isnan(number)) {
    return {Kind::NaN, 0};
  }
  if (std::isinf(number)) {
    return {number > 0 ? Kind::PositiveInfinity : Kind::NegativeInfinity, 0};
  }
  return finite(number);
}

const std::string *RdNode::leaf_text() const {
  // Cases are positions in `RdNode::Variant`; reordering it would make `std::get` throw.
  switch (variant.index()) {
  case 0:
    return &std::get<RdText>(variant).text;
  case 1:
    return &std::get<RdRCode>(variant).text;
  case 2:
    return &std::get<RdVerb>(variant).text;
  case 3:
    return &std::get<RdComment>(variant).text;
  default:
    return nullptr;
  }
}

// A childless list node gives a pointer to an empty vector, not null.
const RdNodes *RdNode::children() const {
  if (const auto *tagged = as<RdTagged>()) {
    return &tagged->children;
  }
  if (const auto *group = as<RdGroup>()) {
    return &group->children;
  }
  if (const auto *generic = as<RdGeneric>()) {
    return &generic->children;
  }
  return nullptr;
}

} // namespace orvex::quillon
