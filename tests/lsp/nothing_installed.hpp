// The harvest the lint thread tests give the server: no R runs, and every
// package a document loads is missing.
#pragma once

#include "src/lsp/lint_thread/background_jobs.hpp"

namespace orvex::testing {

inline lsp::lint_thread::HarvestReport
nothing_installed(const lsp::lint_thread::HarvestRequest &request) {
  lsp::lint_thread::HarvestReport report;
  for (const SharedText &name : request.packages) {
    report.outcomes.emplace_back(rindex::NotInstalled{name});
  }
  return report;
}

} // namespace orvex::testing
