// Medians and spreads of repeated measurements.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace zelto_bench {

inline double Median(std::vector<double> values) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Half the distance between the lowest and highest value, relative to the median: "±x%".
inline double RelativeSpread(const std::vector<double> &values) {
  if (values.empty())
    return 0;
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  const double median = Median(values);
  return median == 0 ? 0 : (*high - *low) / 2 / median;
}

inline std::string MedianAndSpread(const std::vector<double> &values, const char *format) {
  char text[64];
  std::snprintf(text, sizeof text, format, Median(values));
  char spread[32];
  std::snprintf(spread, sizeof spread, " ±%.0f%%", 100 * RelativeSpread(values));
  return std::string(text) + spread;
}

// Times two sides rounds times, alternating which goes first so that a change in the machine's
// load falls on both; each round's ratio theirs / ours (above 1: ours is faster).
template <typename Ours, typename Theirs>
std::vector<double> InterleavedRatios(int rounds, Ours timeOurs, Theirs timeTheirs) {
  std::vector<double> ratios;
  for (int round = 0; round < rounds; ++round) {
    double ours, theirs;
    if (round % 2 == 0) {
      ours = timeOurs();
      theirs = timeTheirs();
    } else {
      theirs = timeTheirs();
      ours = timeOurs();
    }
    ratios.push_back(theirs / ours);
  }
  return ratios;
}

} // namespace zelto_bench
