// Tests of the normal quantile function and the rank-based inverse-normal
// scores drawn in the transformation plot.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "report/normal_scores.h"

namespace {

TEST(NormalQuantile, KnownQuantiles)
{
    struct Case {
        double p, z;
    };
    const Case cases[] = {{0.5, 0.0},
                          {0.975, 1.959963984540054},
                          {0.99, 2.3263478740408408},
                          {0.999, 3.090232306167814},
                          {0.025, -1.959963984540054},
                          {0.02425, -1.9729610513118849},  // where the tail formula takes over
                          {1e-10, -6.361340902404056},
                          {1e-300, -37.04709629936120}};
    for (const Case& c : cases)
        EXPECT_NEAR(normal_quantile(c.p), c.z, 4e-15 * std::fmax(1.0, std::fabs(c.z))) << "p " << c.p;
}

TEST(NormalQuantile, InvertsTheDistributionFunction)
{
    // Φ(Φ⁻¹(p)) = p across both tails and both sides of each switch between
    // approximations. Rounding z to a double already moves Φ(z) by a
    // relative z²·ε in the tail, so a few units of that are allowed.
    for (double p : {1e-200, 1e-20, 1e-5, 0.0242, 0.0243, 0.1, 0.3, 0.49, 0.51, 0.7, 0.9, 0.9757, 0.99999}) {
        double z = normal_quantile(p);
        double allowed = 8e-16 * std::fmax(1.0, z * z);
        EXPECT_NEAR(normal_cdf(z) / p, 1.0, allowed) << "p " << p << ", z " << z;
        if (p < 0.5) {
            EXPECT_EQ(normal_quantile(1.0 - p), -normal_quantile(1.0 - (1.0 - p))) << "p " << p;
        }
    }
}

TEST(NormalQuantile, EndsAndOutside)
{
    EXPECT_EQ(normal_quantile(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(normal_quantile(1.0), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(normal_quantile(-0.1)));
    EXPECT_TRUE(std::isnan(normal_quantile(1.5)));
    EXPECT_TRUE(std::isnan(normal_quantile(std::numeric_limits<double>::quiet_NaN())));
}

TEST(InverseNormalScores, BlomScoresOfRanksWithTiesSharingTheMeanRank)
{
    // Values out of order, 2.0 twice: ranks 3, 1, 4.5, 2, 4.5 of n = 5.
    std::vector<double> values = {5.0, -1.0, 7.0, 2.0, 7.0};
    std::vector<double> ranks = {3.0, 1.0, 4.5, 2.0, 4.5};
    std::vector<double> scores = inverse_normal_scores(values);
    ASSERT_EQ(scores.size(), values.size());
    for (std::size_t i = 0; i < values.size(); i++)
        EXPECT_DOUBLE_EQ(scores[i], normal_quantile((ranks[i] - 0.375) / 5.25)) << "value " << values[i];
    // The middle rank of an odd count scores 0; the ends mirror each other.
    std::vector<double> odd = inverse_normal_scores({1.0, 2.0, 3.0});
    EXPECT_EQ(odd[1], 0.0);
    EXPECT_DOUBLE_EQ(odd[0], -odd[2]);
    EXPECT_TRUE(inverse_normal_scores({}).empty());
}

}  // namespace
