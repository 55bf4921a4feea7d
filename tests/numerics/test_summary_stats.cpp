// Tests of the descriptive statistics: mean and sd, largest element,
// percentiles and the printed mean vector and covariance matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "numerics/arrays.h"
#include "numerics/summary_stats.h"

namespace {

// A 1-based copy of values; index 0 is unused.
std::vector<double> one_based(std::vector<double> values)
{
    // Inserting at the front moves the first value to index 1, so data() serves as a 1-based
    // vector.
    values.insert(values.begin(), 0.0);
    return values;
}

TEST(SummaryStat, MeanThenSampleStandardDeviation)
{
    auto x = one_based({1, 2, 3, 4});
    double mean = 0, sd = 0;
    summary_stat(x.data(), 4, &mean, &sd);
    EXPECT_EQ(mean, 2.5);
    // The squared deviations from 2.5 are 2.25, 0.25, 0.25 and 2.25, in sum 5, divided by n - 1 =
    // 3.
    EXPECT_EQ(sd, std::sqrt(5.0 / 3.0));
}

TEST(SummaryStat, OneValueHasNoStandardDeviation)
{
    auto x = one_based({7});
    double mean = 0, sd = 0;
    summary_stat(x.data(), 1, &mean, &sd);
    EXPECT_EQ(mean, 7.0);
    // With n = 1 the divisor n - 1 is zero, so the result is NaN while the mean stays valid. NaN
    // is unequal to itself, hence isnan instead of EXPECT_EQ.
    EXPECT_TRUE(std::isnan(sd));
}

TEST(DvectorIndxMax, FirstOfTheLargest)
{
    struct Case {
        std::vector<double> x;
        int expected;
    };
    // The expected index is 1-based and the lowest among ties: {3, 7, 7, 1} gives 2, not 3. The
    // negative pair fails if the search starts from a maximum of 0.
    const Case cases[] = {
        {{3, 7, 7, 1}, 2}, {{5}, 1}, {{1, 2, 3}, 3}, {{-1, -5}, 1}, {{2, 2, 2}, 1},
    };
    for (const Case& c : cases) {
        auto x = one_based(c.x);
        int n = static_cast<int>(c.x.size());
        EXPECT_EQ(dvector_indx_max(x.data(), n), c.expected) << "n = " << n << ", x[1] = " << c.x[0];
    }
}

TEST(DvectorPercentile, WholeAndFractionalPositions)
{
    struct Case {
        std::vector<double> x;
        double q;
        double expected;
    };
    // With g = n·q, a whole g averages the g-th and (g + 1)-th smallest, and any other g rounds up
    // to one element: n = 4 and q = 0.3 give g = 1.2, the second smallest, 20. Where g falls
    // outside the positions, the nearest end is returned.
    const Case cases[] = {
        {{4, 1, 3, 2}, 0.5, 2.5},         // g = 2 whole: (2 + 3)·0.5
        {{5, 1, 4, 2, 3}, 0.5, 3.0},      // g = 2.5: third smallest
        {{40, 10, 30, 20}, 0.25, 15.0},   // g = 1 whole
        {{40, 10, 30, 20}, 0.3, 20.0},    // g = 1.2
        {{40, 10, 30, 20}, 0.9, 40.0},    // g = 3.6
        {{2, 2, 1, 1, 3}, 0.5, 2.0},      // ties
        {{40, 10, 30, 20}, 0.0, 10.0},    // held to the smallest
        {{40, 10, 30, 20}, 1.0, 40.0},    // held to the largest
        {{40, 10, 30, 20}, 1.5, 40.0},
        {{40, 10, 30, 20}, -0.5, 10.0},
        {{8}, 0.5, 8.0},
        {{1e308, 1, 2}, 1.0, 1e308},      // one element, no midpoint to overflow
    };
    for (const Case& c : cases) {
        auto x = one_based(c.x);
        // The caller's vector must keep its order, so any sorting has to happen on a copy.
        auto before = x;
        int n = static_cast<int>(c.x.size());
        double got = dvector_percentile(n, x.data(), c.q);
        EXPECT_EQ(got, c.expected) << "n = " << n << ", q = " << c.q;
        EXPECT_EQ(x, before) << "input changed, n = " << n << ", q = " << c.q;
    }
}

TEST(DvectorPercentile, SortsAShuffledVector)
{
    // 1..101 in a scrambled order (37 is prime to 101).
    constexpr int n = 101;
    std::vector<double> x(n + 1);
    // i = 1 gives 38 and i = 101 gives 1; since 37 and 101 share no factor, each value from 1 to
    // 101 occurs once.
    for (int i = 1; i <= n; i++)
        x[i] = static_cast<double>((i * 37) % n + 1);
    for (int j = 0; j < n; j++) {
        // The half keeps g well away from whole numbers, so rounding in q cannot switch to the
        // averaging case.
        double q = (j + 0.5) / n;  // g = j + 0.5: the (j+1)-th smallest
        EXPECT_EQ(dvector_percentile(n, x.data(), q), j + 1.0) << "q = " << q;
    }
}

TEST(DvectorPercentile, NoValuesOrNoFraction)
{
    auto x = one_based({1, 2});
    EXPECT_TRUE(std::isnan(dvector_percentile(0, x.data(), 0.5)));
    EXPECT_TRUE(std::isnan(dvector_percentile(2, x.data(), std::nan(""))));
}

TEST(SummaryManova, PrintsMeansThenCovarianceRows)
{
    // Rows are observations and columns variables. The means are 2 and 4 and the deviations ∓1 and
    // ∓2, so with divisor n - 1 = 1 the covariances are 2, 4 and 8.
    double** X = dmatrix(1, 2, 1, 2);
    X[1][1] = 1;
    X[1][2] = 2;
    X[2][1] = 3;
    X[2][2] = 6;
    double* m = dvector(1, 2);
    double** S = dmatrix(1, 2, 1, 2);

    // Capture must start before the call and end before the checks. The expected text has a space
    // after each number, the last on a line too.
    testing::internal::CaptureStdout();
    summary_manova(X, 2, 2, m, S);
    std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out, "2.000000 4.000000 \n2.000000 4.000000 \n4.000000 8.000000 \n");
    EXPECT_EQ(m[1], 2.0);
    EXPECT_EQ(m[2], 4.0);
    EXPECT_EQ(S[1][1], 2.0);
    EXPECT_EQ(S[1][2], 4.0);
    EXPECT_EQ(S[2][1], 4.0);
    EXPECT_EQ(S[2][2], 8.0);

    free_dmatrix(S, 1, 2, 1, 2);
    free_dvector(m, 1, 2);
    free_dmatrix(X, 1, 2, 1, 2);
}

}  // namespace
