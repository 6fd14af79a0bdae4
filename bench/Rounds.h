// Interleaved rounds of two timed runs, ours then the yardstick's, so that a change in the load
// of a shared machine falls on both alike; the figures are the medians over the rounds and the
// range of the per-round ratios.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace nuba_bench {

struct Rounds {
  std::vector<double> ours, theirs;  // seconds, one per round

  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::vector<double> Ratios() const {
    std::vector<double> r;
    for (size_t i = 0; i < ours.size(); ++i) r.push_back(ours[i] / theirs[i]);
    return r;
  }
  // The median of ours over the median of theirs, then the lowest and highest round's ratio.
  void PrintRatio(const char* ours_name, const char* theirs_name) const {
    const std::vector<double> r = Ratios();
    std::printf("  ratio %s / %s: %.2f (medians), %.2f to %.2f across %zu rounds\n", ours_name,
                theirs_name, Median(ours) / Median(theirs), *std::min_element(r.begin(), r.end()),
                *std::max_element(r.begin(), r.end()), r.size());
  }
};

inline double Seconds(const std::function<void()>& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// `rounds` rounds of: prepare, ours timed, prepare, theirs timed.
inline Rounds Interleave(int rounds, const std::function<void()>& prepare,
                         const std::function<void()>& ours, const std::function<void()>& theirs) {
  Rounds r;
  for (int i = 0; i < rounds; ++i) {
    prepare();
    r.ours.push_back(Seconds(ours));
    prepare();
    r.theirs.push_back(Seconds(theirs));
  }
  return r;
}

}  // namespace nuba_bench
