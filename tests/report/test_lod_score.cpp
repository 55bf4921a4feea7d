// Tests of LOD scores and boundary-mixture p-values against known quantiles
// and the asymptotic series of erfc far in the tail.
#include <gtest/gtest.h>

#include <cmath>

#include "report/lod_score.h"

namespace {

// Relative accuracy asked of the tail function where it can be checked
// against exact quantiles or the truncated series.
constexpr double kTailTolerance = 1e-10;

TEST(LodScore, IsTheLrtOverTwiceLnTen)
{
    struct Case {
        double lrt, lod;
    };
    // 2 ln 10 = 4.605170185988091: a LOD of k is an LRT of k · 2 ln 10. An
    // LRT at or below 0, rounding included, is LOD 0 and never -0.
    const Case cases[] = {{0.0, 0.0},        {4.605170185988091, 1.0}, {13.815510557964274, 3.0},
                          {-2.302585092994046, 0.0}, {-1e-9, 0.0},          {-0.0, 0.0}};
    for (const Case& c : cases) {
        EXPECT_NEAR(lod_from_lrt(c.lrt), c.lod, 1e-15) << "LRT " << c.lrt;
        EXPECT_FALSE(std::signbit(lod_from_lrt(c.lrt))) << "LRT " << c.lrt;
    }
}

TEST(MixturePValue, KnownQuantilesToFourDigits)
{
    // The usual critical values of the ½χ²₀ + ½χ²₁ mixture.
    struct Case {
        double lrt, p;
    };
    const Case cases[] = {{2.706, 0.05}, {5.412, 0.01}, {9.550, 0.001}};
    for (const Case& c : cases) {
        double p = mixture_p_value(c.lrt);
        EXPECT_EQ(std::round(p * 1e4), std::round(c.p * 1e4)) << "LRT " << c.lrt << ": p = " << p;
        EXPECT_LT(std::fabs(p - c.p), 0.0005 * c.p) << "LRT " << c.lrt << ": p = " << p;
    }
}

TEST(MixturePValue, ExactAtTheSquaresOfNormalQuantiles)
{
    // P(χ²₁ ≥ z²) = 2 P(Z ≥ z), so the mixture's p at z_q² is 1 − q.
    struct Case {
        double z, p;
    };
    const Case cases[] = {{1.6448536269514722, 0.05}, {2.3263478740408408, 0.01}, {3.090232306167814, 0.001},
                          {4.753424308822899, 1e-6}};
    for (const Case& c : cases) {
        double p = mixture_p_value(c.z * c.z);
        EXPECT_NEAR(p / c.p, 1.0, kTailTolerance) << "z " << c.z << ": p = " << p;
    }
}

TEST(MixturePValue, FarInTheTail)
{
    // erfc(z) = e^{−z²} / (z √π) · Σ_n (−1)^n (2n − 1)!! / (2z²)^n, an
    // asymptotic series; at z² = 50 its ninth term is below 1e-10 of the sum.
    for (double lrt : {100.0, 200.0, 600.0}) {
        double z2 = 0.5 * lrt, z = std::sqrt(z2);
        double sum = 0.0, term = 1.0;
        for (int n = 0; n < 9; n++) {
            sum += term;
            term *= -(2.0 * n + 1.0) / (2.0 * z2);
        }
        double expected = 0.5 * std::exp(-z2) / (z * std::sqrt(M_PI)) * sum;
        EXPECT_NEAR(mixture_p_value(lrt) / expected, 1.0, kTailTolerance) << "LRT " << lrt;
    }
    // LRT = 100 is about 7.62e-24, not 0 as 1 − erf would give.
    EXPECT_NEAR(mixture_p_value(100.0), 7.619853024160e-24, 1e-35);
}

TEST(MixturePValue, OneWhereTheLrtIsNotPositive)
{
    for (double lrt : {0.0, -0.0, -1e-6, -3.0})
        EXPECT_EQ(mixture_p_value(lrt), 1.0) << "LRT " << lrt;
    EXPECT_EQ(chi_square_1_upper_tail(0.0), 1.0);
    // Just above 0 the χ²₀ mass is gone: p tends to ½.
    EXPECT_NEAR(mixture_p_value(1e-12), 0.5, 1e-6);
}

}  // namespace
