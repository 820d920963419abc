#include "orvex-parser/cst/kind.hpp"

namespace orvex::cst {

std::string_view kind_name(CstKind kind) noexcept {
  // A covering switch: a kind added to kinds.def without a name fails here.
  switch (kind) {
#define CST_KIND(name, number)                                                                     \
  case CstKind::name:                                                                              \
    return #name;
#include "orvex-parser/cst/kinds.def"
  }
  return "ERROR";
}

} // namespace orvex::cst
