// Tests of the diagnostic prints, finite-difference gradients and trait
// transforms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/fit_workspace.h"
#include "numerics/arrays.h"
#include "simulation/diagnostics.h"

namespace {

// A small family data set, removed afterwards: family 1 with two members,
// family 2 with one, covariates per member.
class FamilyState : public ::testing::Test {
protected:
    // Each covariate encodes its own place as 10*i + j + c/10, so 12.2 can only be covariate 2 of
    // member 2 in family 1. A value printed from the wrong slot therefore shows where it came
    // from.
    void load(int p)
    {
        d.En = 2;
        d.Ep = p;
        d.Ekmax = 2;
        d.Eki = ivector(1, d.En);
        d.Eki[1] = 2;
        d.Eki[2] = 1;
        d.EY = dmatrix(1, d.En, 1, d.Ekmax);
        // A row holds the covariates of one family end to end, p per member, in 1-based slots:
        // with p = 3, member 2 starts at slot 4. Family 2 has one member, so the rest of its row
        // stays unset.
        d.EX = dmatrix(1, d.En, 1, d.Ekmax * p);
        d.EY[1][1] = 4.0;
        d.EY[1][2] = 9.0;
        d.EY[2][1] = 2.25;
        for (int i = 1; i <= d.En; i++)
            for (int j = 1; j <= d.Eki[i]; j++)
                for (int c = 1; c <= p; c++)
                    d.EX[i][(j - 1) * p + c] = 10.0 * i + j + c / 10.0;
    }
    void TearDown() override
    {
        // Eki is null when a test never called load. The bounds passed here are recomputed from
        // En, Ekmax and Ep and must match those of the allocation, so the reset of d has to come
        // after the frees.
        if (d.Eki != nullptr) {
            free_dmatrix(d.EX, 1, d.En, 1, d.Ekmax * d.Ep);
            free_dmatrix(d.EY, 1, d.En, 1, d.Ekmax);
            free_ivector(d.Eki, 1, d.En);
        }
        d = RunData{};
    }
    RunData d;
};

// Three covariates are loaded but only the first two may appear: 11.3, 12.3 and 21.3 are absent
// from the expected text.
TEST_F(FamilyState, PrtShowsTraitAndTwoCovariates)
{
    load(3);
    testing::internal::CaptureStdout();
    prt(d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "4.000000 11.100000 11.200000 \n"
              "9.000000 12.100000 12.200000 \n"
              "2.250000 21.100000 21.200000 \n");
}

TEST_F(FamilyState, PrtWithOneCovariateShowsOnlyThatOne)
{
    load(1);
    testing::internal::CaptureStdout();
    prt(d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "4.000000 11.100000 \n"
              "9.000000 12.100000 \n"
              "2.250000 21.100000 \n");
}

TEST_F(FamilyState, TransyTakesSquareRoots)
{
    load(1);
    transy(d);
    // The loaded traits 4, 9 and 2.25 have roots that a double holds exactly, which allows
    // equality instead of a tolerance.
    EXPECT_EQ(d.EY[1][1], 2.0);
    EXPECT_EQ(d.EY[1][2], 3.0);
    EXPECT_EQ(d.EY[2][1], 1.5);
}

TEST(Prtdata, TiedValuesShowTheirOwnTransform)
{
    // Four individuals, the middle two tied: three entries of ELambda.
    std::vector<double> y = {0, 1.0, 2.0, 2.0, 5.0};
    // Each rank points an individual to its entry of ELambda, and the log of that entry is
    // printed. Individuals 2 and 3 both have rank 2 and show log(exp(1)) = 1; indexing by
    // individual would give the third 2.0 and run past the vector for the fourth.
    std::vector<int> rank = {0, 1, 2, 2, 3};
    std::vector<double> lambda = {0, std::exp(0.5), std::exp(1.0), std::exp(2.0)};
    RunData d;
    d.En0 = 4;
    d.EY0 = y.data();
    d.ElocY0 = rank.data();
    FitWorkspace w;
    w.run = &d;
    w.ELambda = lambda.data();
    testing::internal::CaptureStdout();
    prtdata(w);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "1.000000 0.500000\n"
              "2.000000 1.000000\n"
              "2.000000 1.000000\n"
              "5.000000 2.000000\n");
}

TEST(Prtest, ValuesWithoutALineBreak)
{
    std::vector<double> v = {0, 1.5, -2.0};
    struct Case {
        int n;
        const char* expected;
    };
    for (Case c : {Case{0, ""}, Case{1, "1.500000 "}, Case{2, "1.500000 -2.000000 "}}) {
        testing::internal::CaptureStdout();
        prtest(c.n, v.data());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << "n = " << c.n;
    }
}

// Objectives and gradients with known derivatives.
double square_first(double* x, void*) { return x[1] * x[1]; }
double product(double* x, void*) { return x[1] * x[1] * x[2] + 3.0 * x[2]; }
void product_gradient(double* x, double* g, void*)
{
    g[1] = 2.0 * x[1] * x[2];
    g[2] = x[1] * x[1] + 3.0;
}

// Both objectives are at most quadratic in each variable, so a central difference has no
// truncation error and the tolerance only has to cover rounding.
constexpr double kDiffTolerance = 1e-8;

TEST(Deriv1, CentralDifferences)
{
    double x[2] = {0, 3.0};
    double g[2] = {0, 0};
    deriv1(1, x, g, square_first, nullptr);
    EXPECT_NEAR(g[1], 6.0, kDiffTolerance);
    EXPECT_NEAR(x[1], 3.0, 4e-16) << "the step is undone by adding, up to the last bits";

    // At (3, 2) the partial derivatives are 2*3*2 = 12 and 3*3 + 3 = 12.
    double x2[3] = {0, 3.0, 2.0};
    double g2[3] = {0, 0, 0};
    deriv1(2, x2, g2, product, nullptr);
    EXPECT_NEAR(g2[1], 12.0, kDiffTolerance);
    EXPECT_NEAR(g2[2], 12.0, kDiffTolerance);
}

TEST(Derivs, PrintsAnalyticThenNumericGradient)
{
    double x[3] = {0, 3.0, 2.0};
    double g[3] = {0, 0, 0};
    testing::internal::CaptureStdout();
    derivs(2, x, g, product, product_gradient, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "12.000000 12.000000 \n12.000000 12.000000 \n");
    EXPECT_EQ(g[1], 12.0) << "g keeps the analytic gradient";
    EXPECT_EQ(g[2], 12.0);
}

TEST(Means, OverAllMembers)
{
    double** Y = dmatrix(1, 3, 1, 2);
    Y[1][1] = 1.0;
    Y[1][2] = 3.0;
    Y[3][1] = 5.0;
    Y[2][1] = Y[2][2] = 1000.0;  // family of size 0: not read
    int sizes[4] = {0, 2, 0, 1};
    // The members read are 1, 3 and 5: the mean is 3 and the squared deviations sum to 8. Divided
    // by n - 1 = 2 that is 4, hence a deviation of 2.
    double mean = 0, sd = 0;
    means(3, sizes, Y, &mean, &sd);
    EXPECT_EQ(mean, 3.0);
    EXPECT_EQ(sd, 2.0);

    int one[2] = {0, 1};
    means(1, one, Y, &mean, &sd);
    EXPECT_EQ(mean, 1.0);
    EXPECT_TRUE(std::isnan(sd)) << "one member: 0/0";
    free_dmatrix(Y, 1, 3, 1, 2);
}

TEST(Standardize, MeanZeroVarianceOne)
{
    double v[4] = {0, 1.0, 2.0, 3.0};
    standardize(3, v);
    // The divisor here is n, unlike in means: the deviations -1, 0, 1 have variance 2/3, and
    // 1/sqrt(2/3) = sqrt(1.5).
    const double expected[4] = {0, -std::sqrt(1.5), 0.0, std::sqrt(1.5)};
    for (int i = 1; i <= 3; i++)
        EXPECT_NEAR(v[i], expected[i], 1e-12) << "i = " << i;

    // In doubles, 0.1 added three times and divided by 3 comes out slightly above 0.1, so equal
    // values can seem to have a tiny spread. The result must still be exactly 0, not rounding
    // noise scaled up to unit size.
    double same[4] = {0, 0.1, 0.1, 0.1};
    standardize(3, same);
    for (int i = 1; i <= 3; i++)
        EXPECT_EQ(same[i], 0.0) << "equal values, i = " << i;
}

}  // namespace
