// The one codec between parsed JSON values and protocol records. A record
// type describes itself once, in a `RecordTraits` specialisation: its fields
// (key, required or optional, the member that holds the value), the records
// it embeds and, for one record of the protocol, an embedded map. Reading and
// writing every record runs through the two functions below, driven by that
// table:
//
//   {"line": 1, "character": 2, "x": []}   reads as Position{1, 2}: unknown
//                                          keys are skipped, whatever they hold;
//   [1, 2]                                 reads as the same Position: one
//                                          element per field, in declaration
//                                          order;
//   {"textDocument": …, "position": …,     reads as HoverParams: the two
//    "workDoneToken": 3}                   embedded records take their keys
//                                          from the entries the record itself
//                                          set aside.
//
// Readers consume the value they are given: strings and arrays are moved
// into the record, so the megabytes of a didOpen text are never copied.
// Objects come from nlohmann's default `std::map`, which holds each key once
// (the parser keeps the last value of a repeated key) in byte order, so the
// written keys come out sorted with no extra work.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvex::lsp::protocol {

using Json = nlohmann::json;

/// Why a value did not read as the type asked for.
enum class DecodeFailure : std::uint8_t {
  WrongType,    // a JSON type the field does not take (a string for an integer)
  MissingField, // a required key that is not there
  BadValue,     // an integer outside the field's range
  UnknownValue, // a string outside a closed enumeration
  WrongLength,  // a record read from an array of the wrong length
  NoMatch,      // no alternative of a choice without tag reads
  InvalidUri,   // a string that is not an RFC 3986 URI reference
};

/// "wrong type", "missing field", … for logs.
std::string_view failure_name(DecodeFailure kind);

/// A failed read: its kind and where in the value it happened, as a path of
/// keys and array indices ("textDocument.uri", "contentChanges[2].range").
/// The path is built only on the way out of a failure.
struct DecodeError {
  DecodeFailure kind;
  std::string path;

  /// "wrong type at contentChanges[2].range"; just the kind at the top level.
  [[nodiscard]] std::string to_string() const;
  friend bool operator==(const DecodeError &, const DecodeError &) = default;
};

using Status = std::expected<void, DecodeError>;
template <typename T> using Decoded = std::expected<T, DecodeError>;

inline std::unexpected<DecodeError> decode_failure(DecodeFailure kind) {
  return std::unexpected(DecodeError{kind, {}});
}

/// Adds `key` in front of the failure's path.
Status within_key(Status status, std::string_view key);
/// Adds "[index]" in front of the failure's path.
Status within_index(Status status, std::size_t index);

/// Reads into and writes out of values of `T`. Specialised below for the
/// scalar types, lists, choices and records; protocol headers add their own
/// (`Uri`).
template <typename T> struct Codec;

/// The description of a record type: `fields`, and optionally `embeds`,
/// `map` and `tag` (the string of a tagged choice's alternative).
template <typename T> struct RecordTraits;

template <typename T>
concept RecordType = requires {
  RecordTraits<T>::fields;
};

template <typename T> struct IsOptional : std::false_type {};
template <typename T> struct IsOptional<std::optional<T>> : std::true_type {};

/// One field of a record `R`: its key, whether it is required, and how its
/// member is read from and written to JSON.
template <typename R> struct Field {
  std::string_view key;
  bool required;
  Status (*read)(Json &value, R &record);
  /// Adds the member under `key` to `object`, unless it is an absent optional.
  void (*write)(const R &record, Json &object, std::string_view key);
};

/// The entries of an object that a record with embedded records did not own,
/// in key order: the key and the value, or a null value once an embedded
/// record has taken it. They point into the object being read: nothing is
/// copied to set them aside.
using SetAside = std::vector<std::pair<std::string_view, Json *>>;

/// One embedded record of `R`: reads its fields from the set-aside entries.
template <typename R> struct Embed {
  Status (*read)(SetAside &entries, R &record);
  void (*write)(const R &record, Json &object);
};

/// The embedded map of `R`: takes every entry left over after the record's
/// own keys and its embedded records.
template <typename R> struct EmbeddedMap {
  Status (*read)(std::string_view key, Json &value, R &record);
  void (*write)(const R &record, Json &object);
};

namespace detail {

template <typename> struct MemberOf;
template <typename R, typename M> struct MemberOf<M R::*> {
  using Record = R;
  using Member = M;
};

template <typename T> Status read_value(Json &value, T &out) { return Codec<T>::read(value, out); }

// Null reads as absent for an optional field (R7); any other value must read
// as the field's type.
template <typename T> Status read_value(Json &value, std::optional<T> &out) {
  if (value.is_null()) {
    out.reset();
    return {};
  }
  out.emplace();
  Status status = Codec<T>::read(value, *out);
  if (!status) {
    out.reset();
  }
  return status;
}

template <typename T> void write_value(const T &value, Json &object, std::string_view key) {
  object[std::string(key)] = Codec<T>::write(value);
}

template <typename T>
void write_value(const std::optional<T> &value, Json &object, std::string_view key) {
  if (value) {
    object[std::string(key)] = Codec<T>::write(*value);
  }
}

template <auto P> Status read_member(Json &value, typename MemberOf<decltype(P)>::Record &record) {
  return read_value(value, record.*P);
}

template <auto P>
void write_member(const typename MemberOf<decltype(P)>::Record &record, Json &object,
                  std::string_view key) {
  write_value(record.*P, object, key);
}

template <typename R> constexpr std::size_t field_count() {
  return std::tuple_size_v<std::remove_cvref_t<decltype(RecordTraits<R>::fields)>>;
}

template <typename R> constexpr bool kHasEmbeds = requires { RecordTraits<R>::embeds; };
template <typename R> constexpr bool kHasMap = requires { RecordTraits<R>::map; };

template <typename R> int find_field(std::string_view key) {
  const auto &fields = RecordTraits<R>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

template <typename R> Status check_required(std::uint64_t seen) {
  const auto &fields = RecordTraits<R>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].required && (seen & (std::uint64_t{1} << i)) == 0) {
      return within_key(decode_failure(DecodeFailure::MissingField), fields[i].key);
    }
  }
  return {};
}

// R18: an embedded record takes the set-aside entries whose keys are its own
// fields, marking each as taken so that a later embedded record never sees
// it. Its nested records read by the ordinary rules, arrays included.
template <typename E> Status read_from_set_aside(SetAside &entries, E &out) {
  static_assert(!kHasEmbeds<E> && !kHasMap<E>, "embedded records embed nothing themselves");
  const auto &fields = RecordTraits<E>::fields;
  std::uint64_t seen = 0;
  for (auto &[key, value] : entries) {
    if (value == nullptr) {
      continue;
    }
    const int index = find_field<E>(key);
    if (index < 0) {
      continue;
    }
    Json &taken = *value;
    value = nullptr;
    if (Status status = fields[index].read(taken, out); !status) {
      return within_key(std::move(status), key);
    }
    seen |= std::uint64_t{1} << index;
  }
  return check_required<E>(seen);
}

template <auto P>
Status read_embedded(SetAside &entries, typename MemberOf<decltype(P)>::Record &record) {
  return read_from_set_aside(entries, record.*P);
}

template <auto P>
void write_embedded(const typename MemberOf<decltype(P)>::Record &record, Json &object) {
  using E = typename MemberOf<decltype(P)>::Member;
  for (const Field<E> &field : RecordTraits<E>::fields) {
    field.write(record.*P, object, field.key);
  }
}

template <auto P>
Status read_map_entry(std::string_view key, Json &value,
                      typename MemberOf<decltype(P)>::Record &record) {
  using Map = typename MemberOf<decltype(P)>::Member;
  typename Map::mapped_type entry{};
  if (Status status = read_value(value, entry); !status) {
    return within_key(std::move(status), key);
  }
  (record.*P).insert_or_assign(std::string(key), std::move(entry));
  return {};
}

template <auto P>
void write_map(const typename MemberOf<decltype(P)>::Record &record, Json &object) {
  for (const auto &[key, value] : record.*P) {
    write_value(value, object, key);
  }
}

} // namespace detail

/// The descriptor of the field held in member `P` under `key`; the field is
/// required unless the member is a `std::optional`.
template <auto P>
constexpr Field<typename detail::MemberOf<decltype(P)>::Record> field(std::string_view key) {
  using Member = typename detail::MemberOf<decltype(P)>::Member;
  return {key, !IsOptional<Member>::value, &detail::read_member<P>, &detail::write_member<P>};
}

/// The descriptor of the embedded record held in member `P`.
template <auto P> constexpr Embed<typename detail::MemberOf<decltype(P)>::Record> embed() {
  return {&detail::read_embedded<P>, &detail::write_embedded<P>};
}

/// The descriptor of the embedded map held in member `P` (a `std::map` from
/// string keys to the value type).
template <auto P>
constexpr EmbeddedMap<typename detail::MemberOf<decltype(P)>::Record> embedded_map() {
  return {&detail::read_map_entry<P>, &detail::write_map<P>};
}

/// Reads a record by R1 to R8 and R16 to R18.
template <RecordType R> Status read_record(Json &value, R &out) {
  const auto &fields = RecordTraits<R>::fields;
  constexpr bool kSetsAside = detail::kHasEmbeds<R> || detail::kHasMap<R>;
  static_assert(detail::field_count<R>() <= 64, "a record has at most 64 fields");
  if (value.is_array()) {
    if constexpr (kSetsAside) {
      return decode_failure(DecodeFailure::WrongType); // R5
    } else {
      auto &elements = value.get_ref<Json::array_t &>();
      if (elements.size() != fields.size()) {
        return decode_failure(DecodeFailure::WrongLength); // R4
      }
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (Status status = fields[i].read(elements[i], out); !status) {
          return within_index(std::move(status), i);
        }
      }
      return {};
    }
  }
  if (!value.is_object()) {
    return decode_failure(DecodeFailure::WrongType); // R6
  }
  auto &object = value.get_ref<Json::object_t &>();
  std::uint64_t seen = 0;
  [[maybe_unused]] SetAside entries;
  for (auto &[key, entry] : object) {
    const int index = detail::find_field<R>(key);
    if (index >= 0) {
      if (Status status = fields[index].read(entry, out); !status) {
        return within_key(std::move(status), key);
      }
      seen |= std::uint64_t{1} << index;
    } else if constexpr (kSetsAside) {
      entries.emplace_back(key, &entry);
    }
  }
  if (Status status = detail::check_required<R>(seen); !status) {
    return status;
  }
  if constexpr (detail::kHasEmbeds<R>) {
    for (const Embed<R> &embedded : RecordTraits<R>::embeds) {
      if (Status status = embedded.read(entries, out); !status) {
        return status;
      }
    }
  }
  if constexpr (detail::kHasMap<R>) {
    for (auto &[key, entry] : entries) {
      if (entry != nullptr) {
        if (Status status = RecordTraits<R>::map.read(key, *entry, out); !status) {
          return status;
        }
      }
    }
  }
  return {};
}

/// Writes a record as an object (W1 to W4); the keys sort themselves (W2).
template <RecordType R> Json write_record(const R &record) {
  Json object = Json::object();
  for (const Field<R> &field : RecordTraits<R>::fields) {
    field.write(record, object, field.key);
  }
  if constexpr (detail::kHasEmbeds<R>) {
    for (const Embed<R> &embedded : RecordTraits<R>::embeds) {
      embedded.write(record, object);
    }
  }
  if constexpr (detail::kHasMap<R>) {
    RecordTraits<R>::map.write(record, object);
  }
  return object;
}

/// Reads a whole value as `T`, consuming it. The entry point of every reader.
template <typename T> Decoded<T> decode(Json &&value) {
  T out{};
  if (Status status = Codec<T>::read(value, out); !status) {
    return std::unexpected(std::move(status.error()));
  }
  return out;
}

/// Writes `value` as JSON by the writing rules.
template <typename T> Json encode(const T &value) { return Codec<T>::write(value); }

/// Declares that `decode` and `encode` of `T` are compiled elsewhere, once:
/// the protocol headers list their records, and codec_records.cpp, which
/// alone sees their field tables, compiles the instances.
#define ORVEX_PROTOCOL_EXTERN_CODEC(T)                                                             \
  extern template Decoded<T> decode<T>(Json && value);                                             \
  extern template Json encode<T>(const T &value);
#define ORVEX_PROTOCOL_DEFINE_CODEC(T)                                                             \
  template Decoded<T> decode<T>(Json && value);                                                    \
  template Json encode<T>(const T &value);

template <RecordType R> struct Codec<R> {
  static Status read(Json &value, R &out) { return read_record(value, out); }
  static Json write(const R &record) { return write_record(record); }
};

template <> struct Codec<bool> {
  static Status read(Json &value, bool &out); // R13
  static Json write(bool value) { return value; }
};

template <> struct Codec<std::string> {
  static Status read(Json &value, std::string &out); // R14, moves the text out
  static Json write(const std::string &value) { return value; }
};

template <> struct Codec<std::int32_t> {
  static Status read(Json &value, std::int32_t &out); // R9
  static Json write(std::int32_t value) { return value; }
};

template <> struct Codec<std::uint32_t> {
  static Status read(Json &value, std::uint32_t &out); // R10
  static Json write(std::uint32_t value) { return value; }
};

/// A single-precision number: any JSON number (an integer or one with a
/// fraction or exponent) to the nearest `float`. A value beyond the float
/// range is clamped to the largest finite float first, since converting it
/// as it stands is undefined (1e300 reads as 3.4028235e38). Written widened
/// to double, unchanged: 0.2f goes out as 0.20000000298023224, not 0.2.
template <> struct Codec<float> {
  static Status read(Json &value, float &out);
  static Json write(float value) { return static_cast<double>(value); }
};

/// Any JSON value, taken as it came (R17), null included.
template <> struct Codec<Json> {
  static Status read(Json &value, Json &out) {
    out = std::move(value);
    return {};
  }
  static Json write(const Json &value) { return value; }
};

/// A list (R15, W7): an array whose every element reads.
template <typename T> struct Codec<std::vector<T>> {
  static Status read(Json &value, std::vector<T> &out) {
    if (!value.is_array()) {
      return decode_failure(DecodeFailure::WrongType);
    }
    auto &elements = value.get_ref<Json::array_t &>();
    out.clear();
    out.reserve(elements.size());
    for (std::size_t i = 0; i < elements.size(); ++i) {
      T element{};
      if (Status status = Codec<T>::read(elements[i], element); !status) {
        return within_index(std::move(status), i);
      }
      out.push_back(std::move(element));
    }
    return {};
  }
  static Json write(const std::vector<T> &values) {
    Json array = Json::array();
    for (const T &element : values) {
      array.push_back(Codec<T>::write(element));
    }
    return array;
  }
};

/// A map from string keys, written as an object. Read only as an embedded
/// map (`embedded_map`), which goes through the value type's codec.
template <typename V> struct Codec<std::map<std::string, V>> {
  static Json write(const std::map<std::string, V> &values) {
    Json object = Json::object();
    for (const auto &[key, value] : values) {
      object[key] = Codec<V>::write(value);
    }
    return object;
  }
};

/// A choice without tag (R19, W8): the alternatives are tried in order, each
/// on the whole value, the first that reads wins. A reader may consume the
/// value even when it fails, so every alternative but the last reads a
/// buffered copy; numbers and booleans only look at the value, so their
/// alternatives need none (`NumberOrString` copies nothing).
template <typename... Alternatives> struct Codec<std::variant<Alternatives...>> {
  using Choice = std::variant<Alternatives...>;

  static Status read(Json &value, Choice &out) {
    bool matched = false;
    try_each(value, out, matched, std::index_sequence_for<Alternatives...>{});
    if (!matched) {
      return decode_failure(DecodeFailure::NoMatch);
    }
    return {};
  }

  static Json write(const Choice &choice) {
    return std::visit(
        [](const auto &alternative) {
          return Codec<std::remove_cvref_t<decltype(alternative)>>::write(alternative);
        },
        choice);
  }

private:
  template <std::size_t... I>
  static void try_each(Json &value, Choice &out, bool &matched, std::index_sequence<I...>) {
    ((matched || (matched = try_one<I>(value, out))), ...);
  }

  template <std::size_t I> static bool try_one(Json &value, Choice &out) {
    using A = std::variant_alternative_t<I, Choice>;
    A alternative{};
    constexpr bool kLast = I + 1 == sizeof...(Alternatives);
    if constexpr (kLast || std::is_arithmetic_v<A>) {
      if (!Codec<A>::read(value, alternative)) {
        return false;
      }
    } else {
      Json copy = value;
      if (!Codec<A>::read(copy, alternative)) {
        return false;
      }
    }
    out.template emplace<I>(std::move(alternative));
    return true;
  }
};

/// Writes a choice with tag (W9): the chosen alternative's fields and
/// `tag_key` set to the alternative's `RecordTraits<…>::tag`, in one object.
template <typename... Alternatives>
Json write_tagged(const std::variant<Alternatives...> &choice, std::string_view tag_key) {
  return std::visit(
      [tag_key](const auto &alternative) {
        using A = std::remove_cvref_t<decltype(alternative)>;
        Json object = write_record(alternative);
        object[std::string(tag_key)] = std::string(RecordTraits<A>::tag);
        return object;
      },
      choice);
}

/// Reads a choice with tag (R20): an object whose `tag_key` holds the string
/// of one alternative (its `RecordTraits<…>::tag`), that alternative's fields
/// standing beside it. A missing tag fails with MissingField, a tag of
/// another type with WrongType, an unknown string with UnknownValue.
template <typename... Alternatives>
Status read_tagged(Json &value, std::variant<Alternatives...> &out, std::string_view tag_key) {
  if (!value.is_object()) {
    return decode_failure(DecodeFailure::WrongType);
  }
  const auto tag = value.find(tag_key);
  if (tag == value.end()) {
    return within_key(decode_failure(DecodeFailure::MissingField), tag_key);
  }
  if (!tag->is_string()) {
    return within_key(decode_failure(DecodeFailure::WrongType), tag_key);
  }
  const std::string name = tag->template get<std::string>();
  Status status = within_key(decode_failure(DecodeFailure::UnknownValue), tag_key);
  bool matched = false;
  const auto try_one = [&]<typename A>() {
    if (!matched && RecordTraits<A>::tag == name) {
      matched = true;
      A alternative{};
      status = read_record(value, alternative);
      if (status) {
        out = std::move(alternative);
      }
    }
  };
  (try_one.template operator()<Alternatives>(), ...);
  return status;
}

} // namespace orvex::lsp::protocol
