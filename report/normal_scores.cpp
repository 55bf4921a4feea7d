// The standard normal distribution, its inverse and rank-based scores.
#include "report/normal_scores.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

double normal_cdf(double x)
{
    // Φ(x) = ½ erfc(−x/√2), accurate in both tails.
    return 0.5 * std::erfc(-x / std::numbers::sqrt2);
}

namespace {

// Acklam's rational approximations of Φ⁻¹ (relative error below 1.2e-9):
// a central one in r = (p − ½)² and a tail one in q = √(−2 ln p).
constexpr double kA[6] = {-3.969683028665376e+01, 2.209460984245205e+02, -2.759285104469687e+02,
                          1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
constexpr double kB[5] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                          6.680131188771972e+01,  -1.328068155288572e+01};
constexpr double kC[6] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                          -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
constexpr double kD[4] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                          3.754408661907416e+00};
// Below this p the tail approximation takes over from the central one.
constexpr double kTailStart = 0.02425;

// Φ⁻¹(p) for 0 < p ≤ ½.
double lower_half_quantile(double p)
{
    double x;
    if (p < kTailStart) {
        double q = std::sqrt(-2.0 * std::log(p));
        x = (((((kC[0] * q + kC[1]) * q + kC[2]) * q + kC[3]) * q + kC[4]) * q + kC[5]) /
            ((((kD[0] * q + kD[1]) * q + kD[2]) * q + kD[3]) * q + 1.0);
    } else {
        double q = p - 0.5;
        double r = q * q;
        x = (((((kA[0] * r + kA[1]) * r + kA[2]) * r + kA[3]) * r + kA[4]) * r + kA[5]) * q /
            (((((kB[0] * r + kB[1]) * r + kB[2]) * r + kB[3]) * r + kB[4]) * r + 1.0);
    }
    // One step of Halley's method on Φ(x) − p = 0 brings the approximation to
    // full double precision: with e = Φ(x) − p and u = e / φ(x),
    // x ← x − u / (1 + x u / 2).
    double e = normal_cdf(x) - p;
    double u = e * std::sqrt(2.0 * std::numbers::pi) * std::exp(0.5 * x * x);
    double step = u / (1.0 + 0.5 * x * u);
    if (std::isfinite(step))
        x -= step;
    return x;
}

}  // namespace

double normal_quantile(double p)
{
    if (!(p >= 0.0 && p <= 1.0))
        return std::numeric_limits<double>::quiet_NaN();
    if (p == 0.0)
        return -std::numeric_limits<double>::infinity();
    if (p == 1.0)
        return std::numeric_limits<double>::infinity();
    // 1 − p is exact for p ≥ ½, so the upper half is the mirror image of the
    // lower one without loss of accuracy.
    if (p > 0.5)
        return -lower_half_quantile(1.0 - p);
    return lower_half_quantile(p);
}

std::vector<double> inverse_normal_scores(const std::vector<double>& values)
{
    const std::size_t n = values.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t i, std::size_t j) { return values[i] < values[j]; });
    std::vector<double> scores(n);
    std::size_t first = 0;
    while (first < n) {
        std::size_t last = first;
        while (last + 1 < n && values[order[last + 1]] == values[order[first]])
            last++;
        // Ranks first + 1 .. last + 1 share their mean.
        double rank = 0.5 * (static_cast<double>(first + 1) + static_cast<double>(last + 1));
        double score = normal_quantile((rank - 0.375) / (static_cast<double>(n) + 0.25));
        for (std::size_t k = first; k <= last; k++)
            scores[order[k]] = score;
        first = last + 1;
    }
    return scores;
}
