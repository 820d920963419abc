// The rewrite-step hook that the program leaves undefined, defined for a
// copy of the program that end-to-end tests run (`orvex-step-hooked`), so
// that an edit or a signal lands at an exact step of a checked rewrite:
//
//   ORVEX_TEST_EDIT_BEFORE_EXCHANGE=TEXT  appends TEXT to the file once its
//                                         last check has passed, as an
//                                         editor saving at that moment would
//   ORVEX_TEST_SIGNAL_AFTER_EXCHANGE=N    sends signal N to the process once
//                                         the names are exchanged, then
//                                         waits 200 ms, the check of the old
//                                         file still to come
//
// Each acts at the first rewrite of the run only.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

#include "orvex-base/file_io.hpp"

namespace {

std::atomic<bool> g_edited{false};
std::atomic<bool> g_signalled{false};

} // namespace

extern "C" void orvex_rewrite_step_hook(int step, const char *path) {
  using orvex::RewriteStep;
  if (step == static_cast<int>(RewriteStep::BeforeRename)) {
    const char *text = std::getenv("ORVEX_TEST_EDIT_BEFORE_EXCHANGE");
    if (text != nullptr && !g_edited.exchange(true)) {
      std::ofstream(path, std::ios::app | std::ios::binary) << text;
    }
  } else if (step == static_cast<int>(RewriteStep::AfterExchange)) {
    const char *signal_number = std::getenv("ORVEX_TEST_SIGNAL_AFTER_EXCHANGE");
    if (signal_number != nullptr && !g_signalled.exchange(true)) {
      ::kill(::getpid(), std::atoi(signal_number));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
}
