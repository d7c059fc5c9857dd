// The median of a benchmark's samples: runs the machine's other load slowed down move it least.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

inline double median(std::vector<double> samples) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace bench
