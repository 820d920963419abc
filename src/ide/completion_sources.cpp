/*
 * Turns the symbols of installed packages and the built-in export lists into ready completion
 * entries. One package at a time is prepared into two sorted lists, which the sources cache under
 * a mutex and hand out by shared pointer. The default names are built once in the constructor,
 * which borrows signatures from those same prepared packages and so fills the cache as it goes.
 * The memo at the end ties one set of sources to one index object and replaces the whole set when
 * another index arrives.
 */
#include "src/ide/completion_sources.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "src/ide/help.hpp"
#include "src/semantic/builtin_symbols.hpp"

namespace orvex::ide {

namespace {

using Tag = CompletionData::Tag;

// `Other` leaves the switch and shares the final return with any value outside the enumerators, so
// both become `Field`.
CompletionKind symbol_kind(rindex::SymbolKind kind) {
  switch (kind) {
  case rindex::SymbolKind::Function:
    return CompletionKind::Function;
  case rindex::SymbolKind::Data:
    return CompletionKind::Value;
  case rindex::SymbolKind::Other:
    break;
  }
  return CompletionKind::Field;
}

// The signature of `package`'s symbol `name` (backquotes removed) from its
// first "(" on; none without the symbol or without "(".
std::optional<SharedText> signature_suffix(const rindex::InstalledIndex &index,
                                           std::string_view package, std::string_view name) {
  const rindex::SymbolEntry *symbol =
      rindex::lookup_package_symbol(index, package, without_enclosing_backquotes(name));
  if (symbol == nullptr) {
    return std::nullopt;
  }
  const std::optional<std::string> signature = format_formals(*symbol);
  if (!signature) {
    return std::nullopt;
  }
  const std::size_t open = signature->find('(');
  if (open == std::string::npos) {
    return std::nullopt;
  }
  // A signature text of `f(x, y = 1)` leaves `(x, y = 1)`; the label already shows the name.
  return SharedText(std::string_view(*signature).substr(open));
}

// The package text is used twice: as the description shown beside the label, and as the package
// that the item's data carries for resolving it later.
CompletionEntry member_entry(SharedText name, const SharedText &package, CompletionKind kind,
                             std::optional<SharedText> signature) {
  return CompletionEntry{std::move(name), package, std::move(signature), kind, 0,
                         Tag::Member,     package};
}

std::optional<PreparedPackage> prepare_package(const rindex::InstalledIndex &index,
                                               std::string_view name) {
  const SharedText package(name);
  // An installed package wins over a built-in list of the same name, even when its symbol list is
  // empty.
  if (const rindex::PackageIndex *installed = rindex::lookup_package_index(index, name)) {
    PreparedPackage prepared;
    prepared.all.reserve(installed->symbols.size());
    for (const rindex::SymbolEntry &symbol : installed->symbols) {
      prepared.all.push_back(member_entry(symbol.name, package, symbol_kind(symbol.kind),
                                          signature_suffix(index, name, symbol.name.view())));
      // A method only `S3method` registers is reached by `pkg:::` and by
      // dispatch, never by `pkg::` or on the search path.
      if (symbol.exported && !symbol.registered_method) {
        // The entry just pushed is still the last one here, so this copy has to happen before the
        // sorts below move the entries.
        prepared.exported.push_back(prepared.all.back());
      }
    }
    // Readers rely on this byte order: the constructor of `CompletionSources` finds members of
    // `all` by binary search.
    sort_by_label(prepared.all);
    sort_by_label(prepared.exported);
    return prepared;
  }
  if (const auto names = semantic::embedded_package_exports(name)) {
    PreparedPackage prepared;
    prepared.all.reserve(names->size());
    for (const std::string_view member : *names) {
      // The built-in lists hold names alone, so each member is offered as a function without a
      // signature.
      prepared.all.push_back(
          member_entry(SharedText(member), package, CompletionKind::Function, std::nullopt));
    }
    sort_by_label(prepared.all);
    prepared.exported = prepared.all;
    return prepared;
  }
  return std::nullopt;
}

} // namespace

std::string_view without_enclosing_backquotes(std::string_view name) {
  // The size test keeps a lone backquote, which is both first and last character, from counting as
  // a pair, and keeps `front` and `back` off an empty name. The result is a view into the caller's
  // text.
  if (name.size() >= 2 && name.front() == '`' && name.back() == '`') {
    return name.substr(1, name.size() - 2);
  }
  return name;
}

std::optional<std::string_view> default_package_of(std::string_view name) {
  const auto packages = semantic::default_package_exports().by_name.packages_of(name);
  if (packages.empty()) {
    return std::nullopt;
  }
  return packages.front();
}

CompletionSources::CompletionSources(const rindex::InstalledIndex &index) {
  const semantic::DefaultPackageExports &defaults = semantic::default_package_exports();
  defaults_.reserve(defaults.names.size());
  // One shared text per provider name, and the signatures of an installed
  // provider's members shared with its prepared package.
  std::unordered_map<std::string_view, SharedText> provider_texts;
  for (const std::string_view name : defaults.names.items()) {
    CompletionEntry entry{SharedText(name), std::nullopt, std::nullopt, CompletionKind::Function, 2,
                          Tag::Bare,        SharedText()};
    if (const std::optional<std::string_view> provider = default_package_of(name)) {
      // The text is created empty and filled on the first name of a provider; later names of that
      // provider share it.
      auto [text, inserted] = provider_texts.try_emplace(*provider);
      if (inserted) {
        text->second = SharedText(*provider);
      }
      entry.description = text->second;
      const std::string_view lookup = without_enclosing_backquotes(name);
      // Preparing a member strips one pair of backquotes from its label before looking up the
      // signature. If `lookup` still has a pair after its own stripping, the prepared entry would
      // carry the signature of another name: for ``a`` in double backquotes, `lookup` keeps one
      // pair, but the prepared signature is that of plain a. Such names take the direct lookup
      // below.
      const std::shared_ptr<const PreparedPackage> members =
          without_enclosing_backquotes(lookup) == lookup ? package(index, *provider) : nullptr;
      // `package` also answers from the built-in lists, whose entries have no signatures, so
      // prepared members are used only when the provider is in the index.
      if (members != nullptr && rindex::lookup_package_index(index, *provider) != nullptr) {
        const auto found = std::lower_bound(
            members->all.begin(), members->all.end(), lookup,
            [](const CompletionEntry &e, std::string_view key) { return e.label.view() < key; });
        if (found != members->all.end() && found->label.view() == lookup) {
          entry.signature = found->signature;
        }
      } else {
        entry.signature = signature_suffix(index, *provider, name);
      }
    }
    defaults_.push_back(std::move(entry));
  }
  sort_by_label(defaults_);
}

std::shared_ptr<const PreparedPackage>
CompletionSources::package(const rindex::InstalledIndex &index, std::string_view name) const {
  {
    const std::lock_guard lock(mutex_);
    // The map's transparent hash and equality let a view be looked up without building a string.
    if (const auto found = packages_.find(name); found != packages_.end()) {
      return found->second;
    }
  }
  // Prepared outside the lock: the first lookup of a package may read its
  // file. Two threads preparing one package at once keep the first.
  std::optional<PreparedPackage> prepared = prepare_package(index, name);
  // A miss is not cached, so a later request for the same unknown name searches again.
  if (!prepared) {
    return nullptr;
  }
  auto shared = std::make_shared<const PreparedPackage>(std::move(*prepared));
  const std::lock_guard lock(mutex_);
  // If another thread stored the package meanwhile, `try_emplace` leaves that entry alone and this
  // caller gets it too, so the callers share one object.
  return packages_.try_emplace(std::string(name), std::move(shared)).first->second;
}

std::shared_ptr<const CompletionSources>
CompletionSourcesMemo::sources_for(const std::shared_ptr<const rindex::InstalledIndex> &index) {
  // Held while new sources are built, so concurrent requests for a new index wait for one build.
  // `index` must not be null, since a rebuild dereferences it.
  const std::lock_guard lock(mutex_);
  // An expired key locks to null, so an index made where an old one lived
  // never meets the old one's sources.
  if (sources_ == nullptr || key_.lock() != index) {
    // Built before either member changes: if construction throws, the old sources and key stay
    // paired. Answers still holding the old sources keep them alive through their own pointer.
    sources_ = std::make_shared<const CompletionSources>(*index);
    key_ = index;
  }
  return sources_;
}

} // namespace orvex::ide
