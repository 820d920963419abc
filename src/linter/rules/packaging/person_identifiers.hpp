// What `description-authors-at-r` checks inside a resolved person without
// asking any registry: the MARC relator codes and terms R accepts as roles,
// and the self-validating ORCID iD and ROR ID forms.
#pragma once

#include <span>
#include <string_view>

#include "src/linter/rules/packaging/authors_support.hpp"

namespace orvex::linter::rules::packaging {

/// The host of the ORCID registry with its slash, as iD URLs carry it.
inline constexpr std::string_view kOrcidHost = "orcid.org/";
/// The host of the ROR registry with its slash.
inline constexpr std::string_view kRorHost = "ror.org/";

/// The MARC relator table: one `code`, tab, `term`, CR LF per line, sorted
/// by term.
std::string_view marc_relators() noexcept;

/// The relator codes and terms, in table order; views into the table, built
/// once per process.
std::span<const std::string_view> relator_codes();
std::span<const std::string_view> relator_terms();

/// True when `text` is exactly one of the relator codes.
bool is_relator_code(std::string_view text);

/// Whether R accepts `role`: once trimmed, a relator code, or, lower-cased,
/// a non-empty prefix of a relator term (`Author`, `CRE`, `thesis`).
bool is_accepted_role(std::string_view role);

/// The element of the person's `comment` that holds an ORCID iD: the first
/// named exactly `ORCID`, else the first unnamed one written as an iD URL.
const CharElement *find_orcid(const Person &person);

/// The first element of the person's `comment` named exactly `ROR`.
const CharElement *find_ror(const Person &person);

/// Four hyphen-separated groups of four digits, the last digit possibly `X`.
bool is_orcid_shape(std::string_view text);

/// The ISO 7064 MOD 11-2 check character of 15 ASCII digits.
char orcid_check_character(std::string_view digits);

/// Whether an ORCID value, bare, bracketed or as a URL, is a well-formed iD
/// with the right check character.
bool is_valid_orcid(std::string_view value);

/// Whether a ROR value, bare, bracketed or as an `https` URL, is nine
/// characters.
bool is_valid_ror(std::string_view value);

} // namespace orvex::linter::rules::packaging
