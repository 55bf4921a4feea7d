// Tests of the exact gradients: worked values, the null model's contraction,
// no clamping, agreement with central differences of the objective, and the
// run-sharing of the jump entries against a literal evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/gradient.h"
#include "model/loglik.h"
#include "model/model_fixture.h"
#include "model/parameters.h"
#include "numerics/arrays.h"
#include "support/bits.h"

namespace {

// Central difference (f(x + h) − f(x − h)) / 2h with h = kFdStep. Its error on
// these small data sets is far below kFdTolerance, the agreement required:
// |g − fd| ≤ kFdTolerance · max(1, |g|).
constexpr double kFdStep = 1e-5;
constexpr double kFdTolerance = 1e-7;

// The central difference of the null (logL1) or full (logL) objective at x
// along entry j.
double central_difference(const std::vector<double>& x, std::size_t j, bool null_model)
{
    std::vector<double> up = x, down = x;
    up[j] += kFdStep;
    down[j] -= kFdStep;
    double fu = null_model ? logL1(up.data(), ws()) : logL(up.data(), ws());
    double fd = null_model ? logL1(down.data(), ws()) : logL(down.data(), ws());
    return (fu - fd) / (2.0 * kFdStep);
}

const std::string kSingularLine = "Singular matrix in routine LUDCMP!!!\n";

// One family's gradient exactly as the model defines it, every jump index on
// its own. The reference for the run-sharing of d1li and d1logL.
void literal_d1li(int k, int* loc, int p, double** X, double** V, double** DM, double** DP,
                  double* beta, int L, double* lambda, double* Lambda, int* maxloc, double* f)
{
    for (int j = 1; j <= p + L + 2; j++)
        f[j] = 0.0;
    *maxloc = 1;
    for (int j = 1; j <= k; j++)
        if (loc[j] > *maxloc)
            *maxloc = loc[j];
    std::vector<double> u(k + 1), w(k + 1), c(k + 1);
    for (int j = 1; j <= k; j++) {
        if (p == 0) {
            u[j] = std::log(Lambda[loc[j]]);
        } else {
            double xb = X[j][1] * beta[1];
            for (int cov = 2; cov <= p; cov++)
                xb = xb + X[j][cov] * beta[cov];
            u[j] = std::log(Lambda[loc[j]]) - xb;
        }
    }
    for (int j = 1; j <= k; j++) {
        w[j] = V[j][1] * u[1];
        for (int m = 2; m <= k; m++)
            w[j] = w[j] + V[j][m] * u[m];
    }
    for (int cov = 1; cov <= p; cov++)
        for (int j = 1; j <= k; j++)
            f[cov] = f[cov] + w[j] * X[j][cov];
    for (int j = 1; j <= k; j++)
        for (int m = 1; m <= k; m++) {
            f[p + 1] = f[p + 1] - 0.5 * (DM[m][j] * V[j][m] - DM[j][m] * w[j] * w[m]);
            f[p + 2] = f[p + 2] - 0.5 * (DP[m][j] * V[j][m] - DP[j][m] * w[j] * w[m]);
        }
    for (int l = 1; l <= *maxloc; l++) {
        for (int m = 1; m <= k; m++) {
            if (loc[m] == l)
                f[p + 2 + l] = 1.0 / lambda[l] + f[p + 2 + l];
            if (loc[m] < l) {
                c[m] = 0.0;
            } else {
                c[m] = 1.0 / Lambda[loc[m]];
                f[p + 2 + l] = f[p + 2 + l] - c[m];
            }
        }
        for (int a = 1; a <= k; a++)
            for (int b = 1; b <= k; b++)
                f[p + 2 + l] = f[p + 2 + l] - V[a][b] * u[a] * c[b];
    }
}

// The gradient of logL composed from literal_d1li, as the model defines it.
std::vector<double> literal_d1logL(const std::vector<double>& x_in)
{
    std::vector<double> x = x_in;
    int p = installed_run().Ep;
    int L = installed_run().EL;
    int n = p + L + 2;
    load_state(*ws(), x.data(), false);
    std::vector<double> g(n + 1, 0.0), f(n + 1, 0.0);
    for (int i = 1; i <= installed_run().En; i++) {
        setup_family(*ws(), i);
        int maxloc;
        literal_d1li(installed_run().Eki[i], installed_run().ElocY[i], p, ws()->EXi, ws()->EinvSigmai, ws()->ESigmaMi, ws()->ESigmaPi, ws()->Ebeta, L, ws()->Elambda,
                     ws()->ELambda, &maxloc, f.data());
        for (int j = 1; j <= p + maxloc + 2; j++)
            g[j] = g[j] - f[j];
    }
    for (int j = 1; j <= L + 2; j++)
        g[p + j] = std::exp(x[p + j]) * g[p + j];
    return g;
}

std::vector<double> full_gradient(const std::vector<double>& x)
{
    std::vector<double> point = x;
    std::vector<double> g(x.size(), -1.0);
    d1logL(point.data(), g.data(), ws());
    return g;
}

// Kit matrices of one family for direct calls of d1li.
struct FamilyArrays {
    FamilyArrays(int k_, int p_, int L_)
        : k(k_), p(p_), L(L_), X(dmatrix(1, k, 1, p)), V(dmatrix(1, k, 1, k)),
          DM(dmatrix(1, k, 1, k)), DP(dmatrix(1, k, 1, k)), loc(ivector(1, k)),
          beta(dvector(1, p)), lambda(dvector(1, L)), Lambda(dvector(1, L))
    {
    }
    ~FamilyArrays()
    {
        free_dmatrix(X, 1, k, 1, p);
        free_dmatrix(V, 1, k, 1, k);
        free_dmatrix(DM, 1, k, 1, k);
        free_dmatrix(DP, 1, k, 1, k);
        free_ivector(loc, 1, k);
        free_dvector(beta, 1, p);
        free_dvector(lambda, 1, L);
        free_dvector(Lambda, 1, L);
    }
    FamilyArrays(const FamilyArrays&) = delete;
    FamilyArrays& operator=(const FamilyArrays&) = delete;
    std::string describe() const
    {
        std::string s = "k=" + std::to_string(k) + " p=" + std::to_string(p) +
                        " L=" + std::to_string(L) + " loc=";
        for (int j = 1; j <= k; j++)
            s += std::to_string(loc[j]) + (j < k ? "," : "");
        return s;
    }
    int k, p, L;
    double **X, **V, **DM, **DP;
    int* loc;
    double *beta, *lambda, *Lambda;
};

}  // namespace

TEST(GradientWorked, SingleMember)
{
    InstalledDataSet data(single_member_data_set());
    std::vector<double> x = {0.0, 0.0, 0.0, 0.0};
    const std::vector<double> x_before = x;
    std::vector<double> g(4, -1.0);
    d1logL(x.data(), g.data(), ws());
    EXPECT_TRUE(same_bits(x, x_before));
    EXPECT_EQ(format15(g[1]), format15(1.0 / 6.0));
    EXPECT_EQ(format15(g[2]), format15(1.0 / 6.0));
    EXPECT_EQ(format15(g[3]), format15(0.0));
}

TEST(GradientNull, IsTheContractionOfTheFullGradientAtTheExpansion)
{
    struct Case {
        const char* name;
        TestDataSet set;
        std::vector<double> z;
    };
    std::vector<Case> cases;
    cases.push_back({"two families", two_family_data_set(),
                     {0.0, 0.3, std::log(0.2), std::log(0.4), std::log(0.6)}});
    for (int p : {0, 1, 3})
        cases.push_back({"random", random_data_set(70 + p, 6, 1, 5, p, 5), {}});
    for (Case& c : cases) {
        InstalledDataSet data(c.set);
        std::vector<double> z = c.z.empty() ? random_null_vector(9) : c.z;
        const std::vector<double> z_before = z;
        std::vector<double> gz(z.size(), -1.0);
        d1logL1(z.data(), gz.data(), ws());
        EXPECT_TRUE(same_bits(z, z_before)) << c.name;

        std::vector<double> x(installed_run().Ep + installed_run().EL + 3);
        expand_null(*ws()->run, z.data(), x.data());
        std::vector<double> g = full_gradient(x);
        std::vector<double> expected(z.size());
        for (int j = 1; j <= installed_run().Ep; j++)
            expected[j] = g[j];
        for (int j = installed_run().Ep + 2; j <= installed_run().Ep + installed_run().EL + 2; j++)
            expected[j - 1] = g[j];
        EXPECT_TRUE(same_bits(gz, expected)) << c.name << " p=" << installed_run().Ep;
        EXPECT_TRUE(bits(ws()->Es2m) == bits(std::exp(-40.0)));
    }
}

TEST(GradientClamp, FullGradientNeitherClampsNorChangesItsPoint)
{
    InstalledDataSet data(two_family_data_set());
    const int p = 1;
    std::vector<double> x = {0.0, 0.3, -55.0, std::log(0.2), std::log(0.4), std::log(0.6)};
    const std::vector<double> x_before = x;
    std::vector<double> g(x.size(), 0.0);
    d1logL(x.data(), g.data(), ws());
    EXPECT_TRUE(same_bits(x, x_before));
    EXPECT_EQ(bits(ws()->Es2m), bits(std::exp(-55.0)));
    // exp(−55)·∂/∂s2m, with the natural-scale derivative of order one.
    EXPECT_NE(g[p + 1], 0.0);
    EXPECT_GT(std::fabs(g[p + 1]), 1e-27);
    EXPECT_LT(std::fabs(g[p + 1]), 1e-22);

    // Whereas the objective raises the same entry to the floor.
    logL(x.data(), ws());
    EXPECT_EQ(x[p + 1], -40.0);
}

TEST(GradientFiniteDifference, AgreesWithCentralDifferences)
{
    struct Config {
        std::uint64_t seed;
        int families;
        int min_size;
        int max_size;
        int p;
        int levels;  // few levels: many tied trait values
    } configs[] = {
        {1, 5, 1, 5, 0, 3},  {2, 6, 1, 5, 0, 30}, {3, 5, 1, 5, 1, 4},
        {4, 6, 1, 5, 1, 30}, {5, 5, 1, 5, 3, 3},  {6, 6, 1, 5, 3, 30},
        {7, 1, 1, 1, 0, 1},  {8, 3, 5, 5, 1, 2},
    };
    for (const Config& cfg : configs) {
        InstalledDataSet data(
            random_data_set(cfg.seed, cfg.families, cfg.min_size, cfg.max_size, cfg.p, cfg.levels));
        for (bool null_model : {false, true}) {
            std::vector<double> x =
                null_model ? random_null_vector(cfg.seed + 100) : random_full_vector(cfg.seed + 100);
            std::vector<double> g(x.size(), 0.0);
            std::vector<double> point = x;
            if (null_model)
                d1logL1(point.data(), g.data(), ws());
            else
                d1logL(point.data(), g.data(), ws());
            for (std::size_t j = 1; j < x.size(); j++) {
                double fd = central_difference(x, j, null_model);
                EXPECT_LE(std::fabs(g[j] - fd), kFdTolerance * std::fmax(1.0, std::fabs(g[j])))
                    << "seed " << cfg.seed << " p=" << cfg.p << " L=" << installed_run().EL
                    << (null_model ? " null" : " full") << " entry " << j << ": gradient " << g[j]
                    << " difference " << fd;
            }
        }
    }
}

TEST(GradientRuns, D1liEqualsTheLiteralFormBitForBit)
{
    TestRandom rng(2024);
    int checked = 0;
    for (int trial = 0; trial < 400; trial++) {
        int k = rng.integer(1, 5);
        int p = rng.integer(0, 3);
        // Trait indices from a sparse set so that runs without members occur,
        // with ties; L may exceed the family's largest index.
        int spread = rng.integer(1, 12);
        std::vector<int> locs(k + 1);
        int top = 1;
        for (int j = 1; j <= k; j++) {
            locs[j] = rng.integer(1, spread);
            if (rng.uniform() < 0.3 && j > 1)
                locs[j] = locs[rng.integer(1, j - 1)];  // a tie
            top = std::max(top, locs[j]);
        }
        int L = top + rng.integer(0, 4);
        FamilyArrays fam(k, p, L);
        for (int j = 1; j <= k; j++)
            fam.loc[j] = locs[j];
        for (int j = 1; j <= k; j++)
            for (int c = 1; c <= p; c++)
                fam.X[j][c] = rng.uniform(-1.0, 1.0);
        for (int a = 1; a <= k; a++)
            for (int b = 1; b <= k; b++) {
                fam.V[a][b] = rng.uniform(-1.0, 1.0) + (a == b ? 1.5 : 0.0);
                fam.DM[a][b] = rng.uniform(0.0, 1.0);
                fam.DP[a][b] = rng.uniform(0.0, 1.0);
            }
        for (int c = 1; c <= p; c++)
            fam.beta[c] = rng.uniform(-1.0, 1.0);
        for (int l = 1; l <= L; l++)
            fam.lambda[l] = std::exp(rng.uniform(-3.0, 1.0));
        // Some trials carry special values into the sums.
        int special = trial % 8;
        if (special == 1)
            fam.lambda[rng.integer(1, L)] = 0.0;  // 1/λ = inf, Λ may be 0
        if (special == 2)
            fam.lambda[rng.integer(1, L)] = INFINITY;
        if (special == 3)
            fam.V[rng.integer(1, k)][rng.integer(1, k)] = std::nan("");
        if (special == 4)
            fam.V[rng.integer(1, k)][rng.integer(1, k)] = -INFINITY;
        fam.Lambda[1] = fam.lambda[1];
        for (int l = 2; l <= L; l++)
            fam.Lambda[l] = fam.lambda[l] + fam.Lambda[l - 1];

        std::vector<double> fast(p + L + 3, 777.0), slow(p + L + 3, -777.0);
        int fast_max = -1, slow_max = -2;
        FitWorkspace scratch;
        d1li(k, fam.loc, p, fam.X, fam.V, fam.DM, fam.DP, fam.beta, L, fam.lambda, fam.Lambda,
             &fast_max, fast.data(), scratch);
        literal_d1li(k, fam.loc, p, fam.X, fam.V, fam.DM, fam.DP, fam.beta, L, fam.lambda,
                     fam.Lambda, &slow_max, slow.data());
        EXPECT_EQ(fast_max, top) << fam.describe();
        EXPECT_EQ(fast_max, slow_max) << fam.describe();
        for (int j = 1; j <= p + L + 2; j++)
            EXPECT_EQ(bits(fast[j]), bits(slow[j]))
                << "trial " << trial << " " << fam.describe() << " entry " << j << ": " << fast[j]
                << " vs literal " << slow[j];
        // Nothing beyond the family's largest trait index.
        for (int l = top + 1; l <= L; l++)
            EXPECT_EQ(bits(fast[p + 2 + l]), bits(0.0)) << fam.describe() << " l=" << l;
        checked++;
    }
    EXPECT_EQ(checked, 400);
}

TEST(GradientRuns, D1logLEqualsTheLiteralCompositionBitForBit)
{
    for (int p : {0, 1, 3}) {
        for (int levels : {3, 25, 200}) {
            InstalledDataSet data(random_data_set(300 + p * 10 + levels, 40, 1, 4, p, levels));
            for (std::uint64_t seed = 1; seed <= 2; seed++) {
                std::vector<double> x = random_full_vector(seed);
                std::vector<double> g = full_gradient(x);
                std::vector<double> ref = literal_d1logL(x);
                EXPECT_TRUE(same_bits(g, ref)) << "p=" << p << " levels=" << levels << " L=" << installed_run().EL;
            }
        }
    }
}

TEST(GradientSingular, ZeroInverseLeavesOnlyTheJumpTermsOfTheFamily)
{
    // Two members with trait indices 1 and 2, M = −I, P = 0, s2m = s2p = 1:
    // Σ = 0, so Σ⁻¹ = 0 and w = 0. Only n_l/λ_l − Σ 1/Λ remains of the
    // family's gradient: ∂li/∂λ_1 = 1/λ_1 − 1/Λ_1 − 1/Λ_2 and
    // ∂li/∂λ_2 = 1/λ_2 − 1/Λ_2. The objective's gradient at such a point, where
    // Σ is not positive definite, is not finite.
    TestDataSet set;
    set.p = 0;
    set.families.push_back({{1.0, 2.0}, {}, {-1.0, 0.0, 0.0, -1.0}, {0.0, 0.0, 0.0, 0.0}});
    InstalledDataSet data(set);
    double lam1 = 1.0, lam2 = 2.0;
    std::vector<double> x = {0.0, 0.0, 0.0, std::log(lam1), std::log(lam2)};
    std::vector<double> g(x.size(), -1.0);
    testing::internal::CaptureStdout();
    d1logL(x.data(), g.data(), ws());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSingularLine);
    for (std::size_t j = 1; j < g.size(); j++)
        EXPECT_TRUE(std::isnan(g[j])) << j;

    testing::internal::CaptureStdout();
    EXPECT_FALSE(setup_family(*ws(), 1));
    std::vector<double> f(x.size(), -1.0);
    int maxloc = 0;
    d1li(2, installed_run().ElocY[1], 0, ws()->EXi, ws()->EinvSigmai, ws()->ESigmaMi, ws()->ESigmaPi, ws()->Ebeta, installed_run().EL, ws()->Elambda, ws()->ELambda, &maxloc, f.data(), *ws());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSingularLine);
    double Lam1 = ws()->Elambda[1], Lam2 = ws()->Elambda[1] + ws()->Elambda[2];
    EXPECT_EQ(f[1], 0.0);
    EXPECT_EQ(f[2], 0.0);
    EXPECT_EQ(format15(f[3]), format15(1.0 / lam1 - 1.0 / Lam1 - 1.0 / Lam2));
    EXPECT_EQ(format15(f[4]), format15(1.0 / lam2 - 1.0 / Lam2));
}

namespace {

// The suffix-sum gradient of the limited-memory fits against the literal one:
// the β and variance entries are the same bits, the jump entries agree to
// rounding, and both agree with central differences. Data sets with and
// without ties, with and without covariates, families of 1 to 5 and one of 40.
TEST(GradientSuffix, AgreesWithTheLiteralGradientAndCentralDifferences)
{
    // Relative to the size of the entry or of the terms it sums, whichever
    // is larger: an entry near a stationary point is a difference of terms of
    // order one.
    constexpr double kSameToRounding = 1e-12;
    struct Config {
        std::uint64_t seed;
        int families;
        int min_size;
        int max_size;
        int p;
        int levels;
    } configs[] = {
        {11, 6, 1, 5, 0, 3}, {12, 6, 1, 5, 2, 1000}, {13, 40, 2, 4, 1, 1000}, {14, 40, 2, 4, 3, 7},
        {15, 1, 1, 1, 0, 1},
    };
    for (const Config& cfg : configs) {
        InstalledDataSet data(
            random_data_set(cfg.seed, cfg.families, cfg.min_size, cfg.max_size, cfg.p, cfg.levels));
        for (bool null_model : {false, true}) {
            std::vector<double> x =
                null_model ? random_null_vector(cfg.seed + 100) : random_full_vector(cfg.seed + 100);
            std::vector<double> literal(x.size(), 0.0), suffix(x.size(), 0.0);
            std::vector<double> point = x;
            if (null_model) {
                d1logL1(point.data(), literal.data(), ws());
                d1logL1_suffix(point.data(), suffix.data(), ws());
            } else {
                d1logL(point.data(), literal.data(), ws());
                d1logL_suffix(point.data(), suffix.data(), ws());
            }
            EXPECT_TRUE(same_bits(point, x)) << "the point changed";
            const int jumps_from = installed_run().Ep + (null_model ? 2 : 3);
            // The terms' size: the largest jump entry of the data set.
            double scale = 1.0;
            for (std::size_t j = static_cast<std::size_t>(jumps_from); j < x.size(); j++)
                scale = std::fmax(scale, std::fabs(literal[j]));
            std::string where = "seed " + std::to_string(cfg.seed) + " L=" + std::to_string(installed_run().EL) +
                                (null_model ? " null" : " full");
            for (std::size_t j = 1; j < x.size(); j++) {
                if (static_cast<int>(j) < jumps_from)
                    EXPECT_TRUE(same_bits(suffix[j], literal[j])) << where << " entry " << j;
                else
                    EXPECT_LE(std::fabs(suffix[j] - literal[j]), kSameToRounding * scale)
                        << where << " entry " << j << ": " << suffix[j] << " against " << literal[j];
                double fd = central_difference(x, j, null_model);
                EXPECT_LE(std::fabs(suffix[j] - fd), kFdTolerance * std::fmax(1.0, std::fabs(suffix[j])))
                    << where << " entry " << j << ": gradient " << suffix[j] << " difference " << fd;
            }
        }
    }
}

}  // namespace
