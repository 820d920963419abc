/*
 * Writes completion entries as protocol items and carries their data through the client and back.
 * The data is written as an object whose "t" key holds the tag, and it is read back from that form
 * or from an array with the tag first. Both directions take the number of fields from the same
 * function, so writer and reader agree on what follows a tag. Input of the wrong shape reads as no
 * data.
 */
#include "src/lsp/executor/completion_items.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "src/lsp/protocol/codec.hpp"

namespace orvex::lsp::executor {

namespace {

using transport::Json;
using Tag = ide::CompletionData::Tag;

// The order must match the enumerators of Tag, because the writer indexes this table by the tag's
// value and the reader casts the found index back to a Tag.
constexpr std::array<std::string_view, 5> kTags{"Member", "Package", "Bare", "Local", "Field"};

std::optional<Tag> tag_of(const Json &value) {
  if (!value.is_string()) {
    return std::nullopt;
  }
  const auto &text = value.get_ref<const std::string &>();
  for (std::size_t i = 0; i < kTags.size(); ++i) {
    if (text == kTags[i]) {
      return static_cast<Tag>(i);
    }
  }
  return std::nullopt;
}

// How many string fields follow the tag.
std::size_t field_count(Tag tag) {
  switch (tag) {
  case Tag::Member:
    return 2;
  case Tag::Package:
  case Tag::Bare:
    return 1;
  case Tag::Local:
  case Tag::Field:
    break;
  }
  return 0;
}

} // namespace

Json completion_data_json(const ide::CompletionData &data) {
  Json json = Json::object();
  json["t"] = std::string(kTags[static_cast<std::size_t>(data.tag)]);
  const std::size_t fields = field_count(data.tag);
  if (fields == 2) {
    json["package"] = data.package;
  }
  if (fields >= 1) {
    json["name"] = data.name;
  }
  return json;
}

std::optional<ide::CompletionData> read_completion_data(const Json &value) {
  std::array<const Json *, 2> fields{};
  std::optional<Tag> tag;
  if (value.is_object()) {
    const auto t = value.find("t");
    if (t == value.end()) {
      return std::nullopt;
    }
    tag = tag_of(*t);
    if (!tag) {
      return std::nullopt;
    }
    const std::size_t count = field_count(*tag);
    // The empty second key is only filler: with a count of 1 or 0 the loop stops before it.
    const std::array<std::string_view, 2> keys =
        count == 2 ? std::array<std::string_view, 2>{"package", "name"}
                   : std::array<std::string_view, 2>{"name", ""};
    for (std::size_t i = 0; i < count; ++i) {
      const auto found = value.find(std::string(keys[i]));
      if (found == value.end()) {
        return std::nullopt;
      }
      fields[i] = &*found;
    }
  } else if (value.is_array()) {
    if (value.empty()) {
      return std::nullopt;
    }
    tag = tag_of(value[0]);
    // The array must have the exact length: ["Member", "dplyr", "filter"] has 1 + 2 elements and
    // passes, while a fourth element makes it unreadable. An object may hold extra keys, which are
    // ignored.
    if (!tag || value.size() != 1 + field_count(*tag)) {
      return std::nullopt;
    }
    for (std::size_t i = 1; i < value.size(); ++i) {
      fields[i - 1] = &value[i];
    }
  } else {
    return std::nullopt;
  }
  ide::CompletionData data;
  data.tag = *tag;
  const std::size_t count = field_count(*tag);
  // Both forms have left pointers into the input by now, so one check of the types serves them
  // both, and no string is taken before all have passed.
  for (std::size_t i = 0; i < count; ++i) {
    if (!fields[i]->is_string()) {
      return std::nullopt;
    }
  }
  if (count == 2) {
    data.package = fields[0]->get<std::string>();
    data.name = fields[1]->get<std::string>();
  } else if (count == 1) {
    data.name = fields[0]->get<std::string>();
  }
  return data;
}

Json completion_item_json(const ide::CompletionEntry &entry, const protocol::Range &replace) {
  Json item = Json::object();
  item["label"] = entry.label;
  item["filterText"] = entry.label;
  item["kind"] = static_cast<std::uint32_t>(entry.kind);
  item["sortText"] = ide::completion_sort_text(entry);
  item["data"] = completion_data_json(entry.data);
  // The details object is left out altogether when the entry has neither a signature nor a
  // description.
  if (entry.description || entry.signature) {
    Json details = Json::object();
    if (entry.signature) {
      details["detail"] = *entry.signature;
    }
    if (entry.description) {
      details["description"] = *entry.description;
    }
    item["labelDetails"] = std::move(details);
  }
  item["textEdit"] = Json{{"range", protocol::encode(replace)}, {"newText", entry.label}};
  return item;
}

} // namespace orvex::lsp::executor
