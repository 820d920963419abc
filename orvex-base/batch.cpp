#include "orvex-base/batch.hpp"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

namespace orvex::batch {

void run_indexed(std::size_t count, const std::function<void(std::size_t)> &job) {
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, count, 1),
                    [&](const tbb::blocked_range<std::size_t> &range) {
                      for (std::size_t index = range.begin(); index != range.end(); ++index) {
                        job(index);
                      }
                    });
}

} // namespace orvex::batch
