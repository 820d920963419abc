// What the benchmarks that time requests share: the clock, durations in
// milliseconds and microseconds, medians and percentiles, and the
// 5,000-line file of the generated corpus that the server's floors use.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "bench/corpus.hpp"

namespace orvex::bench {

using Clock = std::chrono::steady_clock;

inline double milliseconds_of(Clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

inline double microseconds_of(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

inline double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// The value below which `fraction` of `values` lie (the lower one of two).
inline double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  if (values.empty()) {
    return 0.0;
  }
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return values[at];
}

/// The first 5,000 lines of a generated corpus.
inline const std::string &five_thousand_lines() {
  static const std::string text = [] {
    const std::string corpus = generate_corpus(400'000, 11);
    std::size_t end = 0;
    for (int lines = 0; lines < 5'000; ++lines) {
      end = corpus.find('\n', end) + 1;
    }
    return corpus.substr(0, end);
  }();
  return text;
}

} // namespace orvex::bench
