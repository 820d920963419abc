/*
 * Turns completion entries into the JSON the client receives and reads back the data object that
 * an item carries. One path builds a Json value per item, the other appends the whole list
 * straight to a string, and both must give the same members for the same entry. The tag in the
 * data decides which string fields stand beside it; kTags and field_count hold that rule for the
 * writers and the reader alike, so a change to a tag has to suit all of them.
 */
#include "src/lsp/features/completion_items.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "src/lsp/protocol/codec.hpp"
#include "src/lsp/protocol/json_text.hpp"

namespace orvex::lsp::features {

namespace {

using transport::Json;
using Tag = ide::CompletionData::Tag;

// Indexed by the numeric value of Tag in both directions: the writers cast a Tag to an index and
// tag_of casts an index back. The order must therefore stay that of the enumerators.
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

// A Member `sd` of package `stats` gives "t", "package" and "name"; a Package or Bare entry gives
// "t" and "name"; a Local or Field gives "t" alone.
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

// Both accepted shapes are first reduced to pointers into `value`, in the order package, name, and
// strings are copied only after every check has passed.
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
    // With fewer than two fields the empty second key is not looked up, because the loop below
    // stops at `count`.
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
    // The length must match exactly: 3 for Member, 2 for Package and Bare, 1 for Local and Field.
    // This also keeps `i - 1` below within the two slots of `fields`.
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
  // Checked before any get<std::string>(), which throws on a value of another type. Only the first
  // `count` pointers are set, so the loop must not go further.
  for (std::size_t i = 0; i < count; ++i) {
    if (!fields[i]->is_string()) {
      return std::nullopt;
    }
  }
  // Slot 0 holds the package when there are two fields, but the name when there is one.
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
  item["label"] = entry.label.str();
  item["filterText"] = entry.label.str();
  item["kind"] = static_cast<std::uint32_t>(entry.kind);
  item["sortText"] = ide::completion_sort_text(entry);
  item["data"] = completion_data_json(ide::completion_data(entry));
  if (entry.description || entry.signature) {
    Json details = Json::object();
    if (entry.signature) {
      details["detail"] = entry.signature->str();
    }
    if (entry.description) {
      details["description"] = entry.description->str();
    }
    item["labelDetails"] = std::move(details);
  }
  item["textEdit"] = Json{{"range", protocol::encode(replace)}, {"newText", entry.label.str()}};
  return item;
}

protocol::WrittenJson write_completion_list(const ide::CompletionAnswer &answer,
                                            const protocol::Range &replace) {
  // Every item's text edit has the same range.
  std::string range;
  protocol::append_range(range, replace);
  protocol::WrittenJson written;
  std::string &out = written.text;
  // An estimate that saves regrowing the string; a longer answer still fits, since appending grows
  // it.
  out.reserve(64 + answer.items.size() * (160 + range.size()));
  out += answer.is_incomplete ? R"({"isIncomplete":true,"items":[)"
                              : R"({"isIncomplete":false,"items":[)";
  bool first = true;
  for (const ide::CompletionEntry &entry : answer.items) {
    const std::string_view label = entry.label.view();
    out += first ? R"({"data":{)" : R"(,{"data":{)";
    first = false;
    // The keys of each object in byte order, as the codec writes them.
    if (field_count(entry.tag) >= 1) {
      out += R"("name":)";
      protocol::append_string(out, label);
      out.push_back(',');
    }
    if (entry.tag == Tag::Member) {
      out += R"("package":)";
      protocol::append_string(out, entry.package.view());
      out.push_back(',');
    }
    out += R"("t":")";
    out += kTags[static_cast<std::size_t>(entry.tag)];
    out += R"("},"filterText":)";
    protocol::append_string(out, label);
    out += R"(,"kind":)";
    protocol::append_unsigned(out, static_cast<std::uint32_t>(entry.kind));
    out += R"(,"label":)";
    protocol::append_string(out, label);
    if (entry.description || entry.signature) {
      out += R"(,"labelDetails":{)";
      if (entry.description) {
        out += R"("description":)";
        protocol::append_string(out, entry.description->view());
      }
      if (entry.signature) {
        out += entry.description ? R"(,"detail":)" : R"("detail":)";
        protocol::append_string(out, entry.signature->view());
      }
      out.push_back('}');
    }
    out += R"(,"sortText":)";
    // The group's digit goes right after the opening quote of the label.
    const std::size_t quote = out.size();
    // For the label `mean` in group 2, append_string writes "mean" with its quotes and the insert
    // makes it "2mean". The group is one character, so it has to be 0 to 9, and the result has to
    // agree with completion_sort_text.
    protocol::append_string(out, label);
    out.insert(quote + 1, 1, static_cast<char>('0' + entry.sort_group));
    out += R"(,"textEdit":{"newText":)";
    protocol::append_string(out, label);
    out += R"(,"range":)";
    out += range;
    out += "}}";
  }
  out += "]}";
  return written;
}

} // namespace orvex::lsp::features
