// The standard normal distribution and its inverse, for rank-based
// inverse-normal scores of trait values.
#pragma once

#include <vector>

// Φ(x), the standard normal distribution function.
double normal_cdf(double x);

// Φ⁻¹(p) for 0 < p < 1, accurate to a few units in the last place; −∞ at
// p = 0, +∞ at p = 1, NaN outside [0, 1].
double normal_quantile(double p);

// Blom's rank-based inverse-normal scores Φ⁻¹((r − 3/8) / (n + 1/4)) of n
// values, r their rank; tied values share their mean rank.
std::vector<double> inverse_normal_scores(const std::vector<double>& values);
