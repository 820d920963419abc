// Completion of R names at an offset of one file. The cursor decides the
// context: the members of a package after `pkg::` or `pkg:::`, the field
// names of an object after `obj$` or `obj@`, and everywhere else the names
// bound around the cursor, the exports of the packages the file attaches
// and the names of R's default packages. The answer is sorted by bytes and
// holds each name once, the candidate of the lowest sort group winning;
// the general list with nothing typed yet is cut to its best items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orvex-base/shared_text.hpp"
#include "orvex-parser/cst/text_span.hpp"
#include "orvex-parser/cst/tree.hpp"
#include "src/rindex/installed_index.hpp"
#include "src/semantic/model.hpp"

namespace orvex::project_graph {
struct PackageImports;
} // namespace orvex::project_graph

namespace orvex::ide {

class CompletionSources;

/// Where a completion item's name comes from; travels with the item so that
/// resolving it finds the help without state kept between the requests.
struct CompletionData {
  enum class Tag : std::uint8_t { Member, Package, Bare, Local, Field };
  Tag tag = Tag::Local;
  /// `Member` only.
  std::string package;
  /// `Member`, `Package` and `Bare`.
  std::string name;
  friend bool operator==(const CompletionData &, const CompletionData &) = default;
};

/// The protocol's `CompletionItemKind` numbers the server sets.
enum class CompletionKind : std::uint32_t {
  Function = 3,
  Field = 5,
  Variable = 6,
  Module = 9,
  Value = 12
};

/// One item of the answer. The texts are shared: the items of the installed
/// index's names are prepared once per index and copied into each answer.
struct CompletionEntry {
  SharedText label;
  /// The source: "local" or a package name; none for fields and default
  /// names no package claims.
  std::optional<SharedText> description;
  /// The signature from its first "(" on, for package functions.
  std::optional<SharedText> signature;
  CompletionKind kind = CompletionKind::Variable;
  /// 0 to 3; leads the sort text.
  std::uint8_t sort_group = 0;
  /// What the item's data names: the tag, the package of a `Member`; the
  /// name of a `Member`, `Package` or `Bare` is the label.
  CompletionData::Tag tag = CompletionData::Tag::Local;
  SharedText package;
  friend bool operator==(const CompletionEntry &, const CompletionEntry &) = default;
};

/// The data an entry's item carries.
CompletionData completion_data(const CompletionEntry &entry);

/// The most items of a general list when nothing is typed yet (an empty
/// prefix): the whole list is every default name, some 2,750 items and
/// 0.8 MB of JSON per request, of which an editor shows a dozen. The list
/// is incomplete anyway, so the client asks again with the first letter
/// typed and gets every name that starts with it.
inline constexpr std::size_t kEmptyPrefixItemLimit = 200;

struct CompletionAnswer {
  /// True for the general context, which the client asks again as it types.
  bool is_incomplete = false;
  std::vector<CompletionEntry> items;
  /// The identifier being completed (an empty span at the cursor when none):
  /// every item replaces it whole.
  cst::TextSpan replace;
};

/// The completion at `offset` (at most the text's length) of the tree of
/// `root`, with `model` built from it. A general list with an empty prefix
/// keeps its best `kEmptyPrefixItemLimit` items, in the order of their sort
/// texts (the locals, the attached packages' exports, then the default
/// names, each group by label); every other list is sorted by label. None
/// inside a string or a comment,
/// right after a comment (or a string that ends the text), and on the
/// package of `pkg::name`. `sources` are the names of `index` prepared as
/// candidates (`CompletionSources`), made once per index and shared. A
/// general list offers the names `imports` brings in and the exports of
/// its packages with those the file attaches.
std::optional<CompletionAnswer> complete(cst::CstNode root, const semantic::SemanticModel &model,
                                         std::uint32_t offset, const rindex::InstalledIndex &index,
                                         const CompletionSources &sources,
                                         const project_graph::PackageImports *imports = nullptr);

/// What resolving an item fills in: its help as Markdown and, for a
/// symbol, its signature (none removes the item's detail).
struct ResolvedCompletion {
  std::string documentation;
  std::optional<std::string> detail;
  /// False for a package, whose item keeps its detail.
  bool sets_detail = true;
};

/// The help of the name `data` names, looked up in `index` only (names are
/// never made into paths); none when any lookup fails or the variant has no
/// help, which leaves the item unchanged.
std::optional<ResolvedCompletion> resolve_completion(const CompletionData &data,
                                                     const rindex::InstalledIndex &index);

/// The written form of a sort text: the group's digit, then the label.
std::string completion_sort_text(const CompletionEntry &entry);

} // namespace orvex::ide
