// Lookups and text forms of the decoded value model.
#include "marlet/rvalue.hpp"

#include <algorithm>
#include <type_traits>

#include <fmt/format.h>

#include "marlet/sexp_type.hpp"

namespace orvex::marlet {

// Lists of values grow by moving their elements, never copying them.
static_assert(std::is_nothrow_move_constructible_v<RValue>);

namespace {

// Takes decoded value trees apart without deep recursion, finds attributes by name, and turns type
// codes and encodings into kinds and text. Destruction rests on one test, whether a value has
// attributes or list elements: children that pass it move to a work list, and the destructor
// empties that list in a loop. The type code mapping is generated from the shared list of types,
// and its result feeds the text form.
bool has_children(const RValue &value) {
  if (!value.attributes.empty()) {
    return true;
  }
  const auto *list = value.as<RList>();
  return list != nullptr && !list->values.empty();
}

// Moves every child of `value` that has children of its own to `pending`;
// what stays behind has none, so destroying it recurses one level at most.
void take_nested_children(RValue &value, std::vector<RValue> &pending) {
  for (RAttribute &entry : value.attributes) {
    if (has_children(entry.value)) {
      // Moving a value out leaves its attribute and element vectors empty, so the shell that stays
      // in the tree counts as childless.
      pending.push_back(std::move(entry.value));
    }
  }
  if (auto *list = std::get_if<RList>(&value.data)) {
    for (RValue &element : list->values) {
      if (has_children(element)) {
        pending.push_back(std::move(element));
      }
    }
  }
}

} // namespace

RValue::~RValue() {
  const auto *list = as<RList>();
  // Deep means that a child has children of its own. For a list holding only plain vectors this is
  // false, and the ordinary member destructors do the work.
  const bool deep =
      std::any_of(attributes.begin(), attributes.end(),
                  [](const RAttribute &entry) { return has_children(entry.value); }) ||
      (list != nullptr && std::any_of(list->values.begin(), list->values.end(), has_children));
  if (!deep) {
    return;
  }
  std::vector<RValue> pending;
  take_nested_children(*this, pending);
  while (!pending.empty()) {
    // The value is moved out before the pop, because the pop destroys its slot and the next call
    // may reallocate `pending`. For A holding B holding C holding a plain vector, A's destructor
    // queues B, B's turn queues C, and C's turn queues nothing. Each `value` dies at the end of
    // its turn with only childless children, so its own destructor returns early.
    RValue value = std::move(pending.back());
    pending.pop_back();
    take_nested_children(value, pending);
  }
}

// The result points into `value`, so it is good only as long as that value lives and its
// attributes stay unchanged.
const RValue *attribute(const RValue &value, std::string_view name) {
  for (const RAttribute &entry : value.attributes) {
    if (entry.name.view() == name) {
      return &entry.value;
    }
  }
  return nullptr;
}

SexpKind SexpKind::from_type_code(std::uint8_t type_code) {
  // The named kinds carry no code; `Other` carries the code it stands for.
  const auto kind = [type_code](Tag tag) {
    // Dropping the code of a named kind makes two codes with the same tag compare equal; `Other`
    // kinds differ when their codes differ.
    return SexpKind(tag, tag == Tag::Other ? type_code : 0);
  };
  // Each entry of the list expands to one case. The enum has a fixed underlying type, so a byte
  // without an enumerator is still a valid value and falls through to the return below the switch.
  switch (static_cast<SexpType>(type_code)) {
#define SEXP_TYPE(name, code, kind_tag)                                                            \
  case SexpType::name:                                                                             \
    return kind(Tag::kind_tag);
#include "marlet/sexp_types.def"
  }
  return {Tag::Other, type_code};
}

std::string to_string(SexpKind kind) {
  // There is no default case, so a compiler that checks enum switches can point out a tag that was
  // added without its text.
  switch (kind.tag()) {
  case SexpKind::Tag::Nil:
    return "Nil";
  case SexpKind::Tag::Sym:
    return "Sym";
  case SexpKind::Tag::PairList:
    return "PairList";
  case SexpKind::Tag::Env:
    return "Env";
  case SexpKind::Tag::Char:
    return "Char";
  case SexpKind::Tag::Logical:
    return "Logical";
  case SexpKind::Tag::Integer:
    return "Integer";
  case SexpKind::Tag::Real:
    return "Real";
  case SexpKind::Tag::String:
    return "String";
  case SexpKind::Tag::List:
    return "List";
  case SexpKind::Tag::ExtPtr:
    return "ExtPtr";
  case SexpKind::Tag::WeakRef:
    return "WeakRef";
  case SexpKind::Tag::Persist:
    return "Persist";
  case SexpKind::Tag::Package:
    return "Package";
  case SexpKind::Tag::Namespace:
    return "Namespace";
  case SexpKind::Tag::Ref:
    return "Ref";
  case SexpKind::Tag::Closure:
    return "Closure";
  case SexpKind::Tag::BuiltIn:
    return "BuiltIn";
  case SexpKind::Tag::Special:
    return "Special";
  case SexpKind::Tag::Promise:
    return "Promise";
  case SexpKind::Tag::Lang:
    return "Lang";
  case SexpKind::Tag::DotDotDot:
    return "DotDotDot";
  case SexpKind::Tag::ByteCode:
    return "ByteCode";
  case SexpKind::Tag::S4:
    return "S4";
  case SexpKind::Tag::Complex:
    return "Complex";
  case SexpKind::Tag::Raw:
    return "Raw";
  case SexpKind::Tag::Other:
    return fmt::format("Other({})", kind.other_code());
  }
  return "Other";
}

// The views refer to string literals, so they stay valid for the whole run.
std::string_view to_string(CharEncoding encoding) {
  switch (encoding) {
  case CharEncoding::Native:
    return "Native";
  case CharEncoding::Utf8:
    return "Utf8";
  case CharEncoding::Latin1:
    return "Latin1";
  case CharEncoding::Bytes:
    return "Bytes";
  }
  return "Native";
}

} // namespace orvex::marlet
