// Figures of the benchmarks: medians and the spread of a set of per-pair figures.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

inline double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// min, median and max of a set of figures.
struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread SpreadOf(const std::vector<double>& values) {
  if (values.empty())
    return {};
  return {*std::min_element(values.begin(), values.end()), Median(values),
          *std::max_element(values.begin(), values.end())};
}

// The median's distribution-free 95% confidence interval (as min and max; median as well):
// the order statistics k and n + 1 - k of the sorted values, k = (n - 1.96 sqrt n) / 2
// rounded down, at least 1. For 31 values the 10th and the 22nd.
inline Spread MedianInterval(std::vector<double> values) {
  if (values.empty())
    return {};
  std::sort(values.begin(), values.end());
  const double n = static_cast<double>(values.size());
  const size_t k = static_cast<size_t>(std::max(1.0, std::floor((n - 1.96 * std::sqrt(n)) / 2)));
  return {values[k - 1], Median(values), values[values.size() - k]};
}

}  // namespace bench
