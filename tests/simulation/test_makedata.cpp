// Tests of the sibship simulator: the draw order fixed by the seed, the
// layout of the outputs and the moments of the simulated traits.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "numerics/arrays.h"
#include "simulation/kit_random.h"
#include "simulation/makedata.h"

namespace {

constexpr double kSentinel = -12345.0;
constexpr double kStandardErrors = 4.0;

// The outputs of makedata for n families of up to four members, filled with
// a sentinel so that untouched places show.
struct Outputs {
    explicit Outputs(std::vector<int> family_sizes) : n(static_cast<int>(family_sizes.size()))
    {
        sizes = ivector(1, n);
        for (int i = 1; i <= n; i++)
            sizes[i] = family_sizes[i - 1];
        M = dmatrix(1, n, 1, 16);
        P = dmatrix(1, n, 1, 16);
        X = dmatrix(1, n, 1, 8);
        Y = dmatrix(1, n, 1, 4);
        for (int i = 1; i <= n; i++) {
            for (int j = 0; j <= 16; j++)
                M[i][j] = P[i][j] = kSentinel;
            for (int j = 0; j <= 8; j++)
                X[i][j] = kSentinel;
            for (int j = 0; j <= 4; j++)
                Y[i][j] = kSentinel;
        }
    }
    ~Outputs()
    {
        free_dmatrix(Y, 1, n, 1, 4);
        free_dmatrix(X, 1, n, 1, 8);
        free_dmatrix(P, 1, n, 1, 16);
        free_dmatrix(M, 1, n, 1, 16);
        free_ivector(sizes, 1, n);
    }
    Outputs(const Outputs&) = delete;
    Outputs& operator=(const Outputs&) = delete;

    void simulate(double beta1, double beta2, double a, double b, double c, double e, long* seed)
    {
        double beta[3] = {0.0, beta1, beta2};
        makedata(n, sizes, beta, a, b, c, e, seed, M, P, X, Y);
    }

    int n;
    int* sizes;
    double** M;
    double** P;
    double** X;
    double** Y;
};

TEST(Makedata, WithoutGeneticOrFamilyVarianceReplaysTheDraws)
{
    // With a = b = c = 0 every trait is β1·x1 + β2·x2 + sqrt(e)·N; the same
    // draws, replayed from the same seed, give every output.
    const std::vector<int> family_sizes = {2, 0, 3, 1, 4};
    const double beta1 = 1.5, beta2 = -0.7, e = 2.0;
    const long start = -2024;
    Outputs out(family_sizes);
    long seed = start;
    gasdev(&seed);  // a spare left over must not change the data set
    seed = start;
    out.simulate(beta1, beta2, 0.0, 0.0, 0.0, e, &seed);

    long r = start;
    for (int i = 1; i <= out.n; i++) {
        int k = family_sizes[i - 1];
        for (int j = 0; j < 5; j++)
            gasdev(&r);  // family effect, four allele effects
        int father[5], mother[5];
        for (int m = 1; m <= k; m++) {
            father[m] = ran2(&r) <= 0.5 ? 1 : 2;
            mother[m] = ran2(&r) <= 0.5 ? 1 : 2;
        }
        for (int m = 1; m <= k; m++)
            gasdev(&r);  // polygenic deviates
        for (int l = 1; l <= k; l++) {
            for (int m = 1; m <= k; m++) {
                double pi = (father[l] == father[m] ? 0.5 : 0.0) + (mother[l] == mother[m] ? 0.5 : 0.0);
                EXPECT_EQ(out.M[i][(l - 1) * k + m], pi) << "family " << i << " pair " << l << "," << m;
                EXPECT_EQ(out.P[i][(l - 1) * k + m], l == m ? 1.0 : 0.5) << "family " << i;
            }
            gasdev(&r);  // the unused deviate after each member's pairs
        }
        for (int m = 1; m <= k; m++) {
            double x1 = ran2(&r) <= 0.5 ? 0.0 : 1.0;
            double x2 = gasdev(&r);
            ran2(&r);  // unused
            double y = beta1 * x1 + beta2 * x2 + std::sqrt(e) * gasdev(&r);
            EXPECT_EQ(out.X[i][2 * m - 1], x1) << "family " << i << " member " << m;
            EXPECT_EQ(out.X[i][2 * m], x2) << "family " << i << " member " << m;
            EXPECT_EQ(out.Y[i][m], y) << "family " << i << " member " << m;
        }
        if (k < 4) {
            EXPECT_EQ(out.Y[i][k + 1], kSentinel) << "family " << i << ": written past its members";
            EXPECT_EQ(out.X[i][2 * k + 1], kSentinel) << "family " << i;
            EXPECT_EQ(out.M[i][k * k + 1], kSentinel) << "family " << i;
        }
    }
    EXPECT_EQ(seed, r) << "makedata drew a different number of uniforms";
}

struct SingleComponentCase {
    const char* name;
    double a, b, c;
};

TEST(Makedata, EachVarianceComponentEntersAsTheModelSays)
{
    // With one component at a time and no residual the traits are, in a
    // family of two: family effect sqrt(c)·N1 for both members; trait-locus
    // effect α_f + α_{2+h} with α_j = sqrt(a/2)·N_{1+j}; polygenic effect
    // z1 and ½·z1 + sqrt(¾)·z2 with z_m = sqrt(b)·N_{5+m}.
    const SingleComponentCase cases[] = {{"family", 0, 0, 2.0}, {"trait locus", 3.0, 0, 0}, {"polygenic", 0, 5.0, 0}};
    const long start = -555;
    for (const SingleComponentCase& c : cases) {
        Outputs out({2});
        long seed = start;
        out.simulate(0.0, 0.0, c.a, c.b, c.c, 0.0, &seed);

        long r = start;
        double N[8];
        for (int j = 1; j <= 5; j++)
            N[j] = gasdev(&r);
        int father[3], mother[3];
        for (int m = 1; m <= 2; m++) {
            father[m] = ran2(&r) <= 0.5 ? 1 : 2;
            mother[m] = ran2(&r) <= 0.5 ? 1 : 2;
        }
        N[6] = gasdev(&r);
        N[7] = gasdev(&r);

        double expected[3];
        for (int m = 1; m <= 2; m++) {
            double s = std::sqrt(c.c) * N[1];
            double allele = std::sqrt(0.5 * c.a);
            expected[m] = s + allele * N[1 + father[m]] + allele * N[3 + mother[m]];
        }
        double z1 = std::sqrt(c.b) * N[6], z2 = std::sqrt(c.b) * N[7];
        expected[1] += z1;
        expected[2] += std::sqrt(0.75) * z2 + 0.5 * z1;
        EXPECT_EQ(out.Y[1][1], expected[1]) << c.name;
        EXPECT_EQ(out.Y[1][2], expected[2]) << c.name;
    }
}

TEST(Makedata, FamilyOfTwoLayout)
{
    Outputs out(std::vector<int>(60, 2));
    long seed = -31;
    out.simulate(0.3, 0.4, 1.0, 1.0, 1.0, 1.0, &seed);
    bool seen[3] = {false, false, false};
    for (int i = 1; i <= out.n; i++) {
        EXPECT_EQ(out.M[i][1], 1.0) << "family " << i;
        EXPECT_EQ(out.M[i][4], 1.0) << "family " << i;
        EXPECT_EQ(out.M[i][2], out.M[i][3]) << "family " << i;
        double pi = out.M[i][2];
        ASSERT_TRUE(pi == 0.0 || pi == 0.5 || pi == 1.0) << "family " << i << ": " << pi;
        seen[static_cast<int>(pi * 2)] = true;
        EXPECT_EQ(out.P[i][1], 1.0);
        EXPECT_EQ(out.P[i][2], 0.5);
        EXPECT_EQ(out.P[i][3], 0.5);
        EXPECT_EQ(out.P[i][4], 1.0);
        EXPECT_TRUE(out.X[i][1] == 0.0 || out.X[i][1] == 1.0);
        EXPECT_TRUE(out.X[i][3] == 0.0 || out.X[i][3] == 1.0);
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[2]) << "not every IBD sharing came up in 60 pairs";
}

TEST(Makedata, FamilyOfSizeZeroWritesNothingAndUsesFiveNormals)
{
    const long start = -808;
    Outputs out({0});
    long seed = start;
    out.simulate(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, &seed);
    EXPECT_NE(seed, start);
    for (int j = 0; j <= 16; j++) {
        EXPECT_EQ(out.M[1][j], kSentinel);
        EXPECT_EQ(out.P[1][j], kSentinel);
    }
    for (int j = 0; j <= 8; j++)
        EXPECT_EQ(out.X[1][j], kSentinel);
    for (int j = 0; j <= 4; j++)
        EXPECT_EQ(out.Y[1][j], kSentinel);

    // The next deviate is the sixth from the start: the fifth left its pair's
    // spare behind.
    double next = gasdev(&seed);
    long r = start;
    for (int j = 0; j < 5; j++)
        gasdev(&r);
    EXPECT_EQ(next, gasdev(&r));
    EXPECT_EQ(seed, r);
}

// Sample variance and covariance of pairs of traits.
struct PairMoments {
    double n = 0, s1 = 0, s2 = 0, s11 = 0, s22 = 0, s12 = 0;
    void add(double u, double v)
    {
        n += 1;
        s1 += u;
        s2 += v;
        s11 += u * u;
        s22 += v * v;
        s12 += u * v;
    }
    double var1() const { return (s11 - s1 * s1 / n) / (n - 1); }
    double var2() const { return (s22 - s2 * s2 / n) / (n - 1); }
    double cov() const { return (s12 - s1 * s2 / n) / (n - 1); }
    // Standard error of the sample covariance of bivariate normal traits.
    double se_cov() const { return std::sqrt((var1() * var2() + cov() * cov()) / n); }
    double se_var1() const { return var1() * std::sqrt(2.0 / (n - 1)); }
};

TEST(Makedata, SibPairsShareIbdAndCovarianceAsTheModelSays)
{
    constexpr int kPairs = 20000;
    const double a = 1.2, b = 0.8, c = 0.5, e = 1.0;
    Outputs out(std::vector<int>(kPairs, 2));
    long seed = -99;
    out.simulate(0.0, 0.0, a, b, c, e, &seed);

    PairMoments all;
    PairMoments by_class[3];  // IBD 0, ½, 1
    for (int i = 1; i <= kPairs; i++) {
        double pi = out.M[i][2];
        all.add(out.Y[i][1], out.Y[i][2]);
        by_class[static_cast<int>(pi * 2)].add(out.Y[i][1], out.Y[i][2]);
    }

    const double expected_share[3] = {0.25, 0.5, 0.25};
    for (int k = 0; k < 3; k++) {
        double share = by_class[k].n / kPairs;
        double se = std::sqrt(expected_share[k] * (1 - expected_share[k]) / kPairs);
        EXPECT_NEAR(share, expected_share[k], kStandardErrors * se) << "share of IBD " << k / 2.0;

        // Cov(y1, y2 | π) = a·π + b/2 + c
        double pi = k / 2.0;
        double cov = a * pi + b / 2 + c;
        EXPECT_NEAR(by_class[k].cov(), cov, kStandardErrors * by_class[k].se_cov()) << "IBD " << pi;
    }
    double var = a + b + c + e;
    EXPECT_NEAR(all.var1(), var, kStandardErrors * all.se_var1());
    EXPECT_NEAR(all.var2(), var, kStandardErrors * all.se_var1());
}

TEST(Makedata, PolygenicCovarianceInFamiliesOfFour)
{
    // With only polygenic and residual variance every pair of sibs has
    // covariance b/2: the Cholesky factor is applied to every member.
    constexpr int kFamilies = 20000;
    const double b = 2.0, e = 1.0;
    Outputs out(std::vector<int>(kFamilies, 4));
    long seed = -7;
    out.simulate(0.0, 0.0, 0.0, b, 0.0, e, &seed);
    for (int l = 2; l <= 4; l++) {
        for (int m = 1; m < l; m++) {
            PairMoments pm;
            for (int i = 1; i <= kFamilies; i++)
                pm.add(out.Y[i][l], out.Y[i][m]);
            EXPECT_NEAR(pm.cov(), b / 2, kStandardErrors * pm.se_cov()) << "members " << l << "," << m;
            EXPECT_NEAR(pm.var1(), b + e, kStandardErrors * pm.se_var1()) << "member " << l;
        }
    }
}

TEST(MakedataDeathTest, FamilyLargerThanFour)
{
    EXPECT_EXIT(
        {
            Outputs out({2, 5});
            long seed = -1;
            out.simulate(1.0, 1.0, 1.0, 1.0, 1.0, 1.0, &seed);
        },
        ::testing::ExitedWithCode(1), "Numerical Recipes run-time error.*\nfamily size outside 0..4");
}

TEST(MakedataDeathTest, NegativeVariance)
{
    EXPECT_EXIT(
        {
            Outputs out({2});
            long seed = -1;
            out.simulate(1.0, 1.0, 1.0, -0.5, 1.0, 1.0, &seed);
        },
        ::testing::ExitedWithCode(1), "Numerical Recipes run-time error.*\nnegative variance");
}

}  // namespace
