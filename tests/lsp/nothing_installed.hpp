// The harvest the database owner tests give the server: no R runs, and every
// package a document loads is missing.
#pragma once

#include "src/lsp/owner/background_jobs.hpp"

namespace orvex::testing {

inline lsp::owner::HarvestReport nothing_installed(const lsp::owner::HarvestRequest &request) {
  lsp::owner::HarvestReport report;
  for (const SharedText &name : request.packages) {
    report.outcomes.emplace_back(rindex::NotInstalled{name});
  }
  return report;
}

} // namespace orvex::testing
