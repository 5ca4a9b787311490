// Figures the benchmarks share: medians, and ratios of interleaved samples
// taken block by block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace benchstats {

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The median over blocks of `block` samples of the ratio of the blocks'
// medians: a block that the machine's other work disturbed does not decide.
inline double BlockRatio(const std::vector<double>& num, const std::vector<double>& den,
                         size_t block) {
  std::vector<double> ratios;
  for (size_t at = 0; at + block <= num.size() && at + block <= den.size(); at += block) {
    ratios.push_back(Median({num.begin() + at, num.begin() + at + block}) /
                     Median({den.begin() + at, den.begin() + at + block}));
  }
  return Median(ratios);
}

}  // namespace benchstats
