// Display texts of configuration errors.
#include "src/config/config_error.hpp"

#include <fmt/format.h>

namespace orvex::config {

namespace {

// Gathers the lambdas' call operators into one visitor, so that `std::visit` picks the lambda by
// the type the variant holds.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

std::string display_config_error(const ConfigError &error) {
  return std::visit(Overloaded{
                        [](const ConfigError::Read &read) {
                          return fmt::format("failed to read {}: {}", read.path.str(), read.source);
                        },
                        [](const ConfigError::Parse &parse) {
                          return fmt::format("{}:{}:{}: {}", parse.path.str(), parse.line,
                                             parse.column, parse.message);
                        },
                        [](const ConfigError::Invalid &invalid) {
                          // The path is optional and may be dereferenced only inside this branch;
                          // without one the text starts at "invalid".
                          if (invalid.path) {
                            return fmt::format("{}: invalid `{}`: {}", invalid.path->str(),
                                               invalid.key, invalid.message);
                          }
                          return fmt::format("invalid `{}`: {}", invalid.key, invalid.message);
                        },
                    },
                    error.detail);
}

// Only the text survives the conversion: a caller that must tell the kinds apart, or needs the
// path or line, has to look at `detail` before this.
Error ConfigError::to_error() const { return Error(display_config_error(*this)); }

} // namespace orvex::config
