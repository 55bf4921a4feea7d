// Test helper: sample mean and variance of many draws, compared with the
// distribution's within a few standard errors.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace sample_moments {

// Deviations beyond this many standard errors fail; with fixed seeds the
// draws are the same on every run.
constexpr double kStandardErrors = 4.0;
constexpr int kDraws = 100000;

// Draws kDraws values and checks mean and variance; mu4 is the fourth
// central moment, which sets the standard error of the sample variance.
inline void expect_moments(const std::string& name, const std::function<double()>& draw,
                           double mean, double variance, double mu4)
{
    double sum = 0.0;
    double sumsq = 0.0;
    for (int i = 0; i < kDraws; i++) {
        double v = draw();
        sum += v;
        sumsq += v * v;
    }
    double m = sum / kDraws;
    double var = (sumsq - kDraws * m * m) / (kDraws - 1);
    double se_mean = std::sqrt(variance / kDraws);
    double se_var = std::sqrt((mu4 - variance * variance) / kDraws);
    EXPECT_NEAR(m, mean, kStandardErrors * se_mean) << name << ": sample mean over " << kDraws;
    EXPECT_NEAR(var, variance, kStandardErrors * se_var) << name << ": sample variance over " << kDraws;
}

// Fourth central moments of the distributions tested.
constexpr double kUniformMu4 = 1.0 / 80.0;
constexpr double kNormalMu4 = 3.0;
inline double poisson_mu4(double m) { return m * (1.0 + 3.0 * m); }

}  // namespace sample_moments
