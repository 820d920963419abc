// The capability document the server announces, as the tests expect it:
// one place for every test that checks the initialize reply.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace orvex::testing {

/// The `capabilities` of the initialize reply for a client given `encoding`
/// ("utf-8" or "utf-16").
inline nlohmann::json expected_capabilities(const std::string &encoding) {
  return nlohmann::json{
      {"diagnosticProvider",
       {{"identifier", "orvex"}, {"interFileDependencies", true}, {"workspaceDiagnostics", false}}},
      {"positionEncoding", encoding},
      {"textDocumentSync", 2},
  };
}

} // namespace orvex::testing
