/*
 * Turns the harvest and code-database errors into their display texts and maps the lazy-load
 * reader's failures onto the latter.
 */
#include "src/rindex/index_errors.hpp"

#include <fmt/format.h>

namespace orvex::rindex {

std::string HarvestError::to_string() const {
  switch (kind_) {
  case HarvestErrorKind::NotAPackage:
    return fmt::format("{} is not an installed R package", message_);
  case HarvestErrorKind::Io:
    return fmt::format("harvest I/O error: {}", message_);
  case HarvestErrorKind::MalformedDescription:
    return fmt::format("malformed DESCRIPTION: {}", message_);
  }
  // Reached only if `kind_` holds a value outside the enumerators; the bare message is then the
  // text.
  return message_;
}

std::string CodeDbError::to_string() const {
  switch (kind_) {
  case CodeDbErrorKind::Io:
    return fmt::format("lazy-load I/O error: {}", message_);
  case CodeDbErrorKind::Rds:
    // The `rds` factory sets `rds_`; the fallback only keeps an empty optional from being
    // dereferenced.
    return fmt::format("lazy-load RDS error: {}", rds_ ? rds_->to_string() : std::string());
  case CodeDbErrorKind::MalformedIndex:
    return fmt::format("malformed .rdx index: {}", message_);
  }
  return message_;
}

CodeDbError code_db_error_from_lazy_load(const marlet::LazyLoadError &error) {
  if (error.as<marlet::LazyLoadError::Io>() != nullptr) {
    return CodeDbError::io(error.message());
  }
  return CodeDbError::malformed_index(error.message());
}

} // namespace orvex::rindex
