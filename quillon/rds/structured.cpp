#include "quillon/rds/structured.hpp"

#include <fmt/format.h>

#include "marlet/rds.hpp"

namespace orvex::quillon {

std::string RdsPath::to_string() const {
  std::string out;
  if (segments.empty()) {
    out = "document root";
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) {
      out += " / ";
    }
    const RdsPathSegment &segment = segments[i];
    switch (segment.kind) {
    case RdsPathSegment::Kind::TopLevel:
      out += fmt::format("top-level[{}]", segment.index);
      break;
    case RdsPathSegment::Kind::Child:
      out += fmt::format("child[{}]", segment.index);
      break;
    case RdsPathSegment::Kind::Option:
      out += "@option";
      break;
    case RdsPathSegment::Kind::Attr:
      out += fmt::format("@attr({})", segment.name);
      break;
    case RdsPathSegment::Kind::AttrValue:
      out += "value";
      break;
    case RdsPathSegment::Kind::ListItem:
      out += fmt::format("list[{}]", segment.index);
      break;
    case RdsPathSegment::Kind::StringItem:
      out += fmt::format("character[{}]", segment.index);
      break;
    }
  }
  if (tag || attribute) {
    out += " (";
    if (tag) {
      out += *tag;
    }
    if (tag && attribute) {
      out += ", ";
    }
    if (attribute) {
      out += "@" + *attribute;
    }
    out += ")";
  }
  return out;
}

const RdsPath &StructuredError::path() const {
  return std::visit([](const auto &error) -> const RdsPath & { return error.path; }, detail);
}

std::string StructuredError::message() const {
  if (const auto *root = as<RootNotList>()) {
    return "root Rd object must be a list at " + root->path.to_string();
  }
  if (const auto *invalid = as<InvalidStringEncoding>()) {
    return fmt::format("invalid {} string encoding at {}", marlet::to_string(invalid->encoding),
                       invalid->path.to_string());
  }
  return "unsupported R value at " + path().to_string();
}

namespace {

using marlet::RAttribute;
using marlet::RValue;

constexpr std::string_view kTagAttribute = "Rd_tag";
constexpr std::string_view kOptionAttribute = "Rd_option";

// The four tags whose strings become a leaf.
bool is_leaf_tag(std::string_view tag) {
  return tag == "TEXT" || tag == "RCODE" || tag == "VERB" || tag == "COMMENT";
}

// The leaf a tag names, holding `text`; any other tag gives a `Text` leaf.
RdNode make_leaf(const std::optional<std::string> &tag, std::string text) {
  if (tag) {
    if (*tag == "RCODE") {
      return RdNode{RdRCode{std::move(text)}};
    }
    if (*tag == "VERB") {
      return RdNode{RdVerb{std::move(text)}};
    }
    if (*tag == "COMMENT") {
      return RdNode{RdComment{std::move(text)}};
    }
  }
  return RdNode{RdText{std::move(text)}};
}

// The text of a string when it converts; none for NA and for bytes that do
// not convert.
std::optional<std::string_view> converted_text(const marlet::RString &string,
                                               std::optional<SharedText> &storage) {
  auto text = marlet::r_string_to_utf8(string);
  if (!text || !*text) {
    return std::nullopt;
  }
  storage = std::move(**text);
  return storage->view();
}

// A character vector of one element and no attributes.
const marlet::RString *clean_scalar(const RValue &value) {
  const auto *strings = value.as<marlet::RStrings>();
  if (!value.attributes.empty() || strings == nullptr || strings->values.size() != 1) {
    return nullptr;
  }
  return &strings->values.front();
}

// A clean character scalar whose element converts to exactly `expected`.
bool is_clean_scalar_equal(const RValue &value, std::string_view expected) {
  const marlet::RString *string = clean_scalar(value);
  std::optional<SharedText> storage;
  return string != nullptr && converted_text(*string, storage) == expected;
}

// A clean character scalar whose element converts to text.
bool is_clean_scalar_text(const RValue &value) {
  const marlet::RString *string = clean_scalar(value);
  std::optional<SharedText> storage;
  return string != nullptr && converted_text(*string, storage).has_value();
}

std::size_t count_attributes(const RValue &value, std::string_view name) {
  std::size_t count = 0;
  for (const RAttribute &attribute : value.attributes) {
    count += attribute.name.view() == name ? 1 : 0;
  }
  return count;
}

bool has_attribute(const RValue &value, std::string_view name) {
  return marlet::attribute(value, name) != nullptr;
}

// Whether an attribute is one the Rd parser puts on an element of its
// kind, so that the element still reads as a plain leaf, tagged node or
// group; any other attribute ("macro" among them) keeps it generic.
bool is_expected_attribute(const RValue &element, const RAttribute &attribute,
                           const std::optional<std::string> &tag) {
  const std::string_view name = attribute.name.view();
  const bool is_list = element.as<marlet::RList>() != nullptr;
  if (name == kTagAttribute) {
    return count_attributes(element, kTagAttribute) == 1 && is_clean_scalar_text(attribute.value);
  }
  if (name == kOptionAttribute || name == "srcref") {
    return true;
  }
  const bool href_or_ifelse = tag && (*tag == "\\href" || *tag == "\\ifelse");
  if (name == "class") {
    return is_list && is_clean_scalar_equal(attribute.value, "Rd") &&
           ((tag && *tag == "LIST") || (href_or_ifelse && has_attribute(element, "Rdfile")));
  }
  if (name == "Rdfile") {
    const RValue *class_value = marlet::attribute(element, "class");
    return is_list && href_or_ifelse && class_value != nullptr &&
           is_clean_scalar_equal(*class_value, "Rd") && is_clean_scalar_text(attribute.value);
  }
  if (name == "dynamicFlag") {
    const auto *integers = attribute.value.as<marlet::RInteger>();
    return is_list && attribute.value.attributes.empty() && integers != nullptr &&
           integers->values.size() == 1 && integers->values.front().has_value();
  }
  return false;
}

bool has_unexpected_attribute(const RValue &element, const std::optional<std::string> &tag) {
  for (const RAttribute &attribute : element.attributes) {
    if (!is_expected_attribute(element, attribute, tag)) {
      return true;
    }
  }
  return false;
}

// An attribute appended to `attributes` with its name; its value follows.
[[gnu::noinline]] RdValueAttribute &add_attribute(std::vector<RdValueAttribute> &attributes,
                                                  std::string_view name) {
  RdValueAttribute &attribute = attributes.emplace_back();
  attribute.name = std::string(name);
  return attribute;
}

// Each makes `out` an empty payload of its kind and returns its elements.
[[gnu::noinline]] std::vector<RdValue> &start_list(RdValueData &out) {
  return std::get<RdList>(out = RdList{}).values;
}
[[gnu::noinline]] std::vector<std::optional<std::string>> &start_characters(RdValueData &out) {
  return std::get<RdCharacters>(out = RdCharacters{}).values;
}
[[gnu::noinline]] std::vector<std::optional<std::string>> &start_persist(RdValueData &out) {
  return std::get<RdPersist>(out = RdPersist{}).values;
}

// The payloads that are copied as they are: logicals and integers element
// for element, doubles classified, a symbol's name, an environment.
[[gnu::noinline]] void convert_atomic(const marlet::RData &data, RdValueData &out) {
  if (const auto *logicals = std::get_if<marlet::RLogical>(&data)) {
    out = RdLogicals{logicals->values};
  } else if (const auto *integers = std::get_if<marlet::RInteger>(&data)) {
    out = RdIntegers{integers->values};
  } else if (const auto *reals = std::get_if<marlet::RReal>(&data)) {
    RdReals converted;
    converted.values.reserve(reals->values.size());
    for (const std::optional<double> &element : reals->values) {
      converted.values.push_back(element ? RdReal::classify(*element) : RdReal::na());
    }
    out = std::move(converted);
  } else if (const auto *symbol = std::get_if<marlet::RSym>(&data)) {
    out = RdSymbol{symbol->name.str()};
  } else if (const auto *env = std::get_if<marlet::REnv>(&data)) {
    out = RdEnv{env->env};
  } else {
    out = RdNull{};
  }
}

// The conversion of one topic. The path of the value being converted is a
// stack of segments shared by the whole walk; a failure copies it into the
// error. Functions return only success and write their result to an out
// parameter; failures, path segments and the building of payloads are out
// of line; a node's tag and option are read in a frame that is gone before
// its children are converted. That keeps each level of the recursion to
// 100 to 300 bytes (a few hundred more with the address sanitizer): a
// document nested as deep as the decoder allows (5000 levels) converts on a
// 2 MiB stack.
class Converter {
public:
  [[nodiscard]] StructuredError take_error() { return std::move(*error_); }

  bool convert_document(const marlet::RList &root, RdDocument &out) {
    out.nodes.resize(root.values.size());
    for (std::size_t i = 0; i < root.values.size(); ++i) {
      push_segment(RdsPathSegment::Kind::TopLevel, i);
      if (!convert_node(root.values[i], nullptr, out.nodes[i])) {
        return false;
      }
      pop_segments(1);
    }
    return true;
  }

private:
  // `attribute` is the attribute context of the errors below: null at the
  // top, "Rd_option" inside an option, an attribute's name inside its value.
  using Context = const std::string *;

  // The path stack, changed out of line: a segment holds a string, whose
  // temporaries would otherwise take room in every frame of the recursion.
  [[gnu::noinline]] void push_segment(RdsPathSegment::Kind kind, std::size_t index) {
    segments_.push_back(RdsPathSegment{kind, index, {}});
  }
  [[gnu::noinline]] void push_attribute(const std::string &name) {
    segments_.push_back(RdsPathSegment::attr(name));
    segments_.push_back(RdsPathSegment::attr_value());
  }
  void pop_segments(std::size_t count) { segments_.resize(segments_.size() - count); }

  [[gnu::cold, gnu::noinline]] bool fail_encoding(marlet::CharEncoding encoding, std::size_t index,
                                                  const std::optional<std::string> &tag,
                                                  Context attribute) {
    RdsPath path{segments_, tag, std::nullopt};
    path.segments.push_back(RdsPathSegment::string_item(index));
    if (attribute != nullptr) {
      path.attribute = *attribute;
    }
    error_ = StructuredError{InvalidStringEncoding{std::move(path), encoding}};
    return false;
  }

  // The element's tag: the text of its one "Rd_tag" attribute when that is
  // a clean character scalar; none when there is no such attribute, there
  // are several, the value has another shape or the element is NA.
  bool read_tag(const RValue &element, std::optional<std::string> &tag) {
    tag.reset();
    if (count_attributes(element, kTagAttribute) != 1) {
      return true;
    }
    const marlet::RString *string = clean_scalar(*marlet::attribute(element, kTagAttribute));
    if (string == nullptr || !string->has_value()) {
      return true;
    }
    auto text = marlet::r_string_to_utf8(*string);
    if (!text) {
      static const std::string kContext(kTagAttribute);
      return fail_encoding((*string)->encoding, 0, std::nullopt, &kContext);
    }
    tag = std::string((*text)->view());
    return true;
  }

  // The strings of a character vector joined without separator, NA
  // elements skipped.
  bool join_strings(const marlet::RStrings &strings, const std::optional<std::string> &tag,
                    Context attribute, std::string &out) {
    for (std::size_t i = 0; i < strings.values.size(); ++i) {
      const marlet::RString &string = strings.values[i];
      if (!string) {
        continue;
      }
      auto text = marlet::r_string_to_utf8(string);
      if (!text) {
        return fail_encoding(string->encoding, i, tag, attribute);
      }
      out += (*text)->view();
    }
    return true;
  }

  // The joined strings as one leaf, named by the tag when it is a leaf tag.
  [[gnu::noinline]] bool convert_strings(const marlet::RStrings &strings,
                                         const std::optional<std::string> &tag, Context attribute,
                                         RdNodes &out) {
    std::string text;
    if (!join_strings(strings, tag, attribute, text)) {
      return false;
    }
    out.push_back(make_leaf(tag, std::move(text)));
    return true;
  }

  [[gnu::noinline]] bool convert_children(const marlet::RList &list, Context attribute,
                                          RdNodes &out) {
    out.resize(list.values.size());
    for (std::size_t i = 0; i < list.values.size(); ++i) {
      push_segment(RdsPathSegment::Kind::Child, i);
      if (!convert_node(list.values[i], attribute, out[i])) {
        return false;
      }
      pop_segments(1);
    }
    return true;
  }

  // What `begin_node` leaves to do: the list whose elements become the
  // node's children, and whether the node is generic (its attributes are
  // converted after the children).
  struct Rest {
    const marlet::RList *source = nullptr;
    RdNodes *children = nullptr;
    bool generic = false;
  };

  // A node in two steps, so that the recursion into the children runs from
  // a small frame: `begin_node` reads the tag and the option, picks the
  // variant and fills everything but the children; its frame is gone when
  // they are converted.
  bool convert_node(const RValue &element, Context attribute, RdNode &out) {
    Rest rest;
    if (!begin_node(element, attribute, out, rest)) {
      return false;
    }
    if (rest.source != nullptr && !convert_children(*rest.source, attribute, *rest.children)) {
      return false;
    }
    return !rest.generic || convert_generic_attributes(element, out);
  }

  [[gnu::noinline]] bool begin_node(const RValue &element, Context attribute, RdNode &out,
                                    Rest &rest);
  [[gnu::noinline]] bool choose_variant(const RValue &element, Context attribute,
                                        std::optional<std::string> &tag,
                                        std::optional<RdNodes> &option, RdNode &out, Rest &rest);
  [[gnu::noinline]] bool convert_option(const RValue &value, const std::optional<std::string> &tag,
                                        RdNodes &out);
  [[gnu::noinline]] bool is_plain_option_list(const RValue &value, bool &plain);
  [[gnu::noinline]] bool convert_generic_attributes(const RValue &element, RdNode &out);
  bool convert_value(const RValue &value, const std::optional<std::string> &tag, Context attribute,
                     RdValue &out) {
    return convert_attributes(value, tag, out.attributes) &&
           convert_data(value.data, tag, attribute, out.data);
  }
  [[gnu::noinline]] bool convert_attributes(const RValue &value,
                                            const std::optional<std::string> &tag,
                                            std::vector<RdValueAttribute> &out);
  [[gnu::noinline]] bool convert_data(const marlet::RData &data,
                                      const std::optional<std::string> &tag, Context attribute,
                                      RdValueData &out);
  [[gnu::noinline]] bool convert_list_data(const marlet::RList &list,
                                           const std::optional<std::string> &tag, Context attribute,
                                           std::vector<RdValue> &out);
  bool convert_texts(const std::vector<marlet::RString> &strings,
                     const std::optional<std::string> &tag, Context attribute,
                     std::vector<std::optional<std::string>> &out);

  std::vector<RdsPathSegment> segments_;
  std::optional<StructuredError> error_;
};

// Whether an option that is a list is the option's own node list: untagged,
// with only expected attributes and no option of its own.
bool Converter::is_plain_option_list(const RValue &value, bool &plain) {
  std::optional<std::string> option_tag;
  if (!read_tag(value, option_tag)) {
    return false;
  }
  plain = !option_tag && !has_unexpected_attribute(value, option_tag) &&
          !has_attribute(value, kOptionAttribute);
  return true;
}

// The option of an element tagged `tag`: `\item[label]`, `\Sexpr[results=rd]`.
bool Converter::convert_option(const RValue &value, const std::optional<std::string> &tag,
                               RdNodes &out) {
  static const std::string kContext(kOptionAttribute);
  if (const auto *strings = value.as<marlet::RStrings>()) {
    return convert_strings(*strings, tag, &kContext, out);
  }
  if (const auto *list = value.as<marlet::RList>()) {
    bool plain = false;
    if (!is_plain_option_list(value, plain)) {
      return false;
    }
    if (plain) {
      return convert_children(*list, &kContext, out);
    }
  }
  out.resize(1);
  return convert_node(value, &kContext, out.front());
}

bool Converter::begin_node(const RValue &element, Context attribute, RdNode &out, Rest &rest) {
  std::optional<std::string> tag;
  if (!read_tag(element, tag)) {
    return false;
  }
  std::optional<RdNodes> option;
  if (const RValue *option_value = marlet::attribute(element, kOptionAttribute)) {
    push_segment(RdsPathSegment::Kind::Option, 0);
    if (!convert_option(*option_value, tag, option.emplace())) {
      return false;
    }
    pop_segments(1);
  }
  return choose_variant(element, attribute, tag, option, out, rest);
}

// The variant of a node whose tag and option are known.
bool Converter::choose_variant(const RValue &element, Context attribute,
                               std::optional<std::string> &tag, std::optional<RdNodes> &option,
                               RdNode &out, Rest &rest) {
  const auto *list = element.as<marlet::RList>();
  const auto *strings = element.as<marlet::RStrings>();
  if (!has_unexpected_attribute(element, tag)) {
    if (!tag) {
      if (!option && list != nullptr) {
        out.variant = RdGroup{};
        rest = {list, &std::get<RdGroup>(out.variant).children, false};
        return true;
      }
    } else if (is_leaf_tag(*tag)) {
      if (strings != nullptr && !option) {
        std::string text;
        if (!join_strings(*strings, tag, attribute, text)) {
          return false;
        }
        out = make_leaf(tag, std::move(text));
        return true;
      }
    } else if (list != nullptr) {
      out.variant = RdTagged{{}, std::move(option), RdTag::parse(*tag)};
      rest = {list, &std::get<RdTagged>(out.variant).children, false};
      return true;
    }
  }
  // Kept whole: the strings as one leaf, the list elements as children, any
  // other payload as the value; the attributes follow the children.
  out.variant = RdGeneric{};
  auto &generic = std::get<RdGeneric>(out.variant);
  generic.tag = std::move(tag);
  generic.option = std::move(option);
  rest.generic = true;
  if (strings != nullptr) {
    return convert_strings(*strings, generic.tag, attribute, generic.children);
  }
  if (list != nullptr) {
    rest.source = list;
    rest.children = &generic.children;
    return true;
  }
  return convert_data(element.data, generic.tag, attribute, generic.value.emplace());
}

// The attributes of a generic node: all but every "Rd_option" and the
// "Rd_tag" its tag was read from (a tag is read only from a lone, clean
// one).
bool Converter::convert_generic_attributes(const RValue &element, RdNode &out) {
  auto &generic = std::get<RdGeneric>(out.variant);
  const bool tag_accepted = generic.tag.has_value();
  for (const RAttribute &source : element.attributes) {
    const std::string_view name = source.name.view();
    if (name == kOptionAttribute || (tag_accepted && name == kTagAttribute)) {
      continue;
    }
    RdValueAttribute &kept = add_attribute(generic.attributes, name);
    push_attribute(kept.name);
    if (!convert_value(source.value, generic.tag, &kept.name, kept.value)) {
      return false;
    }
    pop_segments(2);
  }
  return true;
}

// Each attribute's value is converted with the attribute's name as the
// context of its errors.
bool Converter::convert_attributes(const RValue &value, const std::optional<std::string> &tag,
                                   std::vector<RdValueAttribute> &out) {
  for (const RAttribute &source : value.attributes) {
    RdValueAttribute &kept = add_attribute(out, source.name.view());
    push_attribute(kept.name);
    if (!convert_value(source.value, tag, &kept.name, kept.value)) {
      return false;
    }
    pop_segments(2);
  }
  return true;
}

bool Converter::convert_texts(const std::vector<marlet::RString> &strings,
                              const std::optional<std::string> &tag, Context attribute,
                              std::vector<std::optional<std::string>> &out) {
  out.reserve(strings.size());
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (!strings[i]) {
      out.emplace_back();
      continue;
    }
    auto text = marlet::r_string_to_utf8(strings[i]);
    if (!text) {
      return fail_encoding(strings[i]->encoding, i, tag, attribute);
    }
    out.emplace_back(std::string((*text)->view()));
  }
  return true;
}

bool Converter::convert_list_data(const marlet::RList &list, const std::optional<std::string> &tag,
                                  Context attribute, std::vector<RdValue> &out) {
  out.resize(list.values.size());
  for (std::size_t i = 0; i < list.values.size(); ++i) {
    push_segment(RdsPathSegment::Kind::ListItem, i);
    if (!convert_value(list.values[i], tag, attribute, out[i])) {
      return false;
    }
    pop_segments(1);
  }
  return true;
}

// Lists, strings and persistent names may fail or nest and have functions
// of their own; the other payloads are copied by `convert_atomic`. Each is
// out of line, so that this dispatch adds no frame to the recursion.
bool Converter::convert_data(const marlet::RData &data, const std::optional<std::string> &tag,
                             Context attribute, RdValueData &out) {
  if (const auto *list = std::get_if<marlet::RList>(&data)) {
    return convert_list_data(*list, tag, attribute, start_list(out));
  }
  if (const auto *strings = std::get_if<marlet::RStrings>(&data)) {
    return convert_texts(strings->values, tag, attribute, start_characters(out));
  }
  if (const auto *persist = std::get_if<marlet::RPersist>(&data)) {
    auto &values = start_persist(out);
    return persist->names == nullptr || convert_texts(*persist->names, tag, attribute, values);
  }
  convert_atomic(data, out);
  return true;
}

} // namespace

std::expected<RdDocument, StructuredError> rd_document_from_rds(const marlet::RValue &root) {
  const auto *list = root.as<marlet::RList>();
  if (list == nullptr) {
    return std::unexpected(StructuredError{RootNotList{}});
  }
  Converter converter;
  RdDocument document;
  if (!converter.convert_document(*list, document)) {
    return std::unexpected(converter.take_error());
  }
  return document;
}

} // namespace orvex::quillon
