// Tests of the normal-theory variance-components model: worked values against
// closed forms, the null model as the full model at log s2m = −30, input
// vectors left alone, agreement of the gradients with central differences,
// and fits of the full and the null model to simulated sibships.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "model/fit_support.h"
#include "model/model_fixture.h"
#include "model/normal_vc.h"
#include "numerics/minimize.h"
#include "support/show.h"
#include "support/bits.h"

namespace {

// Central differences with step kFdStep must agree with the gradient to
// kFdTolerance · max(1, |g|).
constexpr double kFdStep = 1e-5;
constexpr double kFdTolerance = 1e-7;

// Relative agreement required of a value against its closed form, computed
// in a different order.
constexpr double kClosedFormTolerance = 1e-13;

// Tolerance of the fits, as the scan uses it.
constexpr double kFitTolerance = 1e-12;
// A fitted parameter must lie within this many standard errors of the truth.
constexpr double kStandardErrors = 3.0;

// The full vector with log s2m held at the null model's value.
std::vector<double> expand(const std::vector<double>& z)
{
    int q = installed_run().Epnorm;
    std::vector<double> x(q + 4);
    for (int j = 1; j <= q; j++)
        x[j] = z[j];
    x[q + 1] = kNullLogS2mNorm;
    x[q + 2] = z[q + 1];
    x[q + 3] = z[q + 2];
    return x;
}

std::vector<double> full_gradient(const std::vector<double>& x)
{
    std::vector<double> point = x;
    std::vector<double> g(x.size(), -1.0);
    d1logL_norm(point.data(), g.data(), ws());
    EXPECT_TRUE(same_bits(point, x)) << "d1logL_norm changed " << show(x, 1) << " to " << show(point, 1);
    return g;
}

std::vector<double> null_gradient(const std::vector<double>& z)
{
    std::vector<double> point = z;
    std::vector<double> g(z.size(), -1.0);
    d1logL0_norm(point.data(), g.data(), ws());
    EXPECT_TRUE(same_bits(point, z)) << "d1logL0_norm changed " << show(z, 1) << " to " << show(point, 1);
    return g;
}

// A random vector for the installed data set: coefficients in [−0.5, 0.5],
// s2m and s2p in [0.05, 0.5], s2e in [0.6, 1.5], which keeps Σ positive
// definite for the fixture's random pair matrices.
std::vector<double> random_vector(std::uint64_t seed, bool null_model)
{
    TestRandom rng(seed);
    int q = installed_run().Epnorm;
    std::vector<double> x(q + (null_model ? 3 : 4), 0.0);
    int j = 1;
    for (; j <= q; j++)
        x[j] = rng.uniform(-0.5, 0.5);
    if (!null_model)
        x[j++] = std::log(rng.uniform(0.05, 0.5));
    x[j++] = std::log(rng.uniform(0.05, 0.5));
    x[j++] = std::log(rng.uniform(0.6, 1.5));
    return x;
}

}  // namespace

TEST(NormalWorked, OneMember)
{
    // y = 2, intercept 0.5, s2m = s2p = s2e = 1, M = P = [1]: Σ = 3, r = −1.5,
    // −li = ½·log 3 + 1.5²/6; w = 1.5/3 = 0.5, so ∂/∂β = −w and each variance
    // gets −(−½·(1/3) + ½·w²) = 1/24.
    TestDataSet set;
    set.p = 0;
    set.families.push_back({{2.0}, {}, {1.0}, {1.0}});
    InstalledDataSet data(set);
    std::vector<double> x = {0, 0.5, 0.0, 0.0, 0.0};
    const std::vector<double> before = x;
    double value = logL_norm(x.data(), ws());
    EXPECT_TRUE(same_bits(x, before));
    EXPECT_EQ(format15(value), format15(0.5 * std::log(3.0) + 3.0 / 8.0));
    std::vector<double> g = full_gradient(x);
    const double expected[] = {0, -0.5, 1.0 / 24.0, 1.0 / 24.0, 1.0 / 24.0};
    for (int j = 1; j <= 4; j++)
        EXPECT_EQ(format15(g[j]), format15(expected[j])) << "entry " << j << " of " << show(g, 1);
}

TEST(NormalWorked, TwoMembersAgainstTheClosedForm)
{
    // One family of two members, p = 1, covariates 0.5 and −1 as read, and
    // M ≠ P, s2m ≠ s2p so that an exchange of the components shows.
    // Σ = [[a, b], [b, a]], det = a² − b², rᵀΣ⁻¹r = (a·(r1² + r2²) − 2b·r1·r2)/det.
    TestDataSet set;
    set.p = 1;
    set.families.push_back({{1.0, 3.0}, {0.5, -1.0}, {1.0, 1.0, 1.0, 1.0}, {1.0, 0.5, 0.5, 1.0}});
    InstalledDataSet data(set);
    const double b0 = 0.2, b1 = 0.4, s2m = 2.0, s2p = 0.5, s2e = 1.5;
    std::vector<double> x = {0, b0, b1, std::log(s2m), std::log(s2p), std::log(s2e)};
    double a = s2p + s2m + s2e;
    double b = 0.5 * s2p + 1.0 * s2m;
    double det = a * a - b * b;
    double r1 = b0 + b1 * 0.5 - 1.0;
    double r2 = b0 + b1 * -1.0 - 3.0;
    double quad = (a * (r1 * r1 + r2 * r2) - 2.0 * b * r1 * r2) / det;
    double expected = 0.5 * std::log(det) + 0.5 * quad;
    double value = logL_norm(x.data(), ws());
    EXPECT_NEAR(value, expected, kClosedFormTolerance * std::fabs(expected))
        << "x=" << show(x, 1) << " value " << value << " closed form " << expected;
    EXPECT_EQ(ws()->Ebeta[1], b0);
    EXPECT_EQ(ws()->Ebeta[2], b1);
    EXPECT_EQ(ws()->Es2m, std::exp(std::log(s2m)));
    EXPECT_EQ(ws()->Es2p, std::exp(std::log(s2p)));
    EXPECT_EQ(ws()->Es2eij, std::exp(std::log(s2e)));
    // The design carries the intercept in column 1.
    EXPECT_EQ(ws()->EXi[1][1], 1.0);
    EXPECT_EQ(ws()->EXi[2][1], 1.0);
    EXPECT_EQ(ws()->EXi[1][2], 0.5);
    EXPECT_EQ(ws()->EXi[2][2], -1.0);
}

TEST(NormalWorked, NoFamiliesGiveZero)
{
    InstalledDataSet data(single_member_data_set());
    installed_run().En = 0;
    std::vector<double> x = {0, 0.3, -1.0, -2.0, 0.1};
    EXPECT_EQ(logL_norm(x.data(), ws()), 0.0);
    std::vector<double> g = full_gradient(x);
    for (int j = 1; j <= 4; j++)
        EXPECT_EQ(g[j], 0.0) << "entry " << j << " of " << show(g, 1);
}

TEST(NormalNull, IsTheFullModelAtTheNullLogS2m)
{
    struct Case {
        const char* name;
        TestDataSet set;
    };
    std::vector<Case> cases;
    cases.push_back({"one member", single_member_data_set()});
    for (int p : {0, 2})
        cases.push_back({"random", random_data_set(40 + p, 8, 1, 5, p, 6)});
    for (Case& c : cases) {
        InstalledDataSet data(c.set);
        std::vector<double> z = random_vector(77, true);
        const std::vector<double> z_before = z;
        double value = logL0_norm(z.data(), ws());
        EXPECT_TRUE(same_bits(z, z_before)) << c.name;
        EXPECT_EQ(bits(ws()->Es2m), bits(std::exp(-30.0))) << c.name;
        std::vector<double> x = expand(z);
        EXPECT_EQ(bits(value), bits(logL_norm(x.data(), ws())))
            << c.name << " p=" << installed_run().Ep << " z=" << show(z, 1) << " null " << value;

        std::vector<double> gz = null_gradient(z);
        std::vector<double> g = full_gradient(x);
        int q = installed_run().Epnorm;
        std::vector<double> contracted(q + 3);
        for (int j = 1; j <= q; j++)
            contracted[j] = g[j];
        contracted[q + 1] = g[q + 2];
        contracted[q + 2] = g[q + 3];
        EXPECT_TRUE(same_bits(gz, contracted))
            << c.name << " p=" << installed_run().Ep << " null gradient " << show(gz, 1) << " full " << show(g, 1);
    }
}

TEST(NormalNull, FullModelNeverClampsItsVector)
{
    InstalledDataSet data(two_family_data_set());
    std::vector<double> x = {0, 0.1, 0.2, -55.0, -41.0, 0.0};
    const std::vector<double> before = x;
    logL_norm(x.data(), ws());
    EXPECT_TRUE(same_bits(x, before)) << show(x, 1);
    EXPECT_EQ(bits(ws()->Es2m), bits(std::exp(-55.0)));
    EXPECT_EQ(bits(ws()->Es2p), bits(std::exp(-41.0)));
}

TEST(NormalFiniteDifference, AgreesWithCentralDifferences)
{
    struct Config {
        std::uint64_t seed;
        int families;
        int min_size;
        int max_size;
        int p;
        int levels;  // few levels: many tied trait values
    } configs[] = {
        {21, 6, 1, 5, 0, 3}, {22, 6, 1, 5, 0, 8}, {23, 6, 1, 5, 2, 3},
        {24, 6, 1, 5, 2, 8}, {25, 1, 1, 1, 2, 1}, {26, 3, 5, 5, 2, 8},
    };
    for (const Config& cfg : configs) {
        InstalledDataSet data(
            random_data_set(cfg.seed, cfg.families, cfg.min_size, cfg.max_size, cfg.p, cfg.levels));
        for (bool null_model : {false, true}) {
            std::vector<double> x = random_vector(cfg.seed + 100, null_model);
            std::vector<double> g = null_model ? null_gradient(x) : full_gradient(x);
            for (std::size_t j = 1; j < x.size(); j++) {
                double fd = central_difference(null_model ? logL0_norm : logL_norm, ws(), x,
                                               static_cast<int>(j), kFdStep);
                EXPECT_LE(std::fabs(g[j] - fd), kFdTolerance * std::fmax(1.0, std::fabs(g[j])))
                    << "seed " << cfg.seed << " p=" << installed_run().Ep << (null_model ? " null" : " full")
                    << " x=" << show(x, 1) << " entry " << j << ": gradient " << g[j]
                    << " difference " << fd;
            }
        }
    }
}

namespace {

// Sibships simulated under the model. Each parent carries two alleles of a
// trait locus with effects N(0, s2m/2); a child takes one allele of each
// parent at random, so two sibs share 0, 1 or 2 alleles and M_jk is that
// count over 2. The polygenic part is a family effect N(0, s2p/2) plus an own
// effect N(0, s2p/2): variance s2p, covariance s2p/2 between sibs, P = ½ off
// the diagonal. Residual N(0, s2e). Covariates: a normal one and a 0/1 one.
struct Truth {
    double beta[4];  // 1-based: intercept, two coefficients
    double s2m, s2p, s2e;
};

TestDataSet simulate_sibships(std::uint64_t seed, int families, const Truth& t)
{
    SimRandom rng(seed);
    TestDataSet data;
    data.p = 2;
    for (int i = 0; i < families; i++) {
        int k = 2 + static_cast<int>(rng.uniform() * 3.0);  // 2..4 sibs
        double allele[4];
        for (double& a : allele)
            a = rng.normal(0.5 * t.s2m);
        double family_poly = rng.normal(0.5 * t.s2p);
        std::vector<int> from_father(k), from_mother(k);
        TestFamily fam;
        for (int j = 0; j < k; j++) {
            from_father[j] = rng.coin() ? 1 : 0;
            from_mother[j] = rng.coin() ? 3 : 2;
            double x1 = rng.normal();
            double x2 = rng.coin() ? 1.0 : 0.0;
            double mean = t.beta[1] + t.beta[2] * x1 + t.beta[3] * x2;
            double major = allele[from_father[j]] + allele[from_mother[j]];
            double poly = family_poly + rng.normal(0.5 * t.s2p);
            fam.y.push_back(mean + major + poly + rng.normal(t.s2e));
            fam.x.push_back(x1);
            fam.x.push_back(x2);
        }
        fam.M.assign(k * k, 1.0);
        fam.P.assign(k * k, 1.0);
        for (int a = 0; a < k; a++)
            for (int b = 0; b < k; b++)
                if (a != b) {
                    int shared = (from_father[a] == from_father[b]) + (from_mother[a] == from_mother[b]);
                    fam.M[a * k + b] = 0.5 * shared;
                    fam.P[a * k + b] = 0.5;
                }
        data.families.push_back(fam);
    }
    return data;
}

// Fits from the intercept at the mean trait value, the coefficients at 0 and
// every variance at half the trait variance; checks each parameter (variances
// on the log scale) within kStandardErrors standard errors from the inverse
// of the objective's Hessian at the estimate.
void check_fit(bool null_model, const Truth& t)
{
    int q = installed_run().Epnorm;
    double sum = 0.0, sum2 = 0.0;
    int count = 0;
    for (int i = 1; i <= installed_run().En; i++)
        for (int j = 1; j <= installed_run().Eki[i]; j++) {
            sum += installed_run().EY[i][j];
            sum2 += installed_run().EY[i][j] * installed_run().EY[i][j];
            count++;
        }
    double mean = sum / count;
    double half_variance = 0.5 * (sum2 / count - mean * mean);

    std::vector<double> truth = {0, t.beta[1], t.beta[2], t.beta[3]};
    if (!null_model)
        truth.push_back(std::log(t.s2m));
    truth.push_back(std::log(t.s2p));
    truth.push_back(std::log(t.s2e));
    std::vector<double> est(truth.size(), std::log(half_variance));
    est[1] = mean;
    for (int j = 2; j <= q; j++)
        est[j] = 0.0;

    objective_fn f = null_model ? logL0_norm : logL_norm;
    gradient_fn df = null_model ? d1logL0_norm : d1logL_norm;
    int iter = 0;
    double fret = 0.0;
    dfpmin(est.data(), static_cast<int>(est.size()) - 1, kFitTolerance, &iter, &fret, f, df, ws(), ws()->kit);
    std::vector<std::vector<double>> cov = curvature_covariance(df, ws(), est);
    for (std::size_t j = 1; j < est.size(); j++) {
        double se = std::sqrt(cov[j][j]);
        EXPECT_LE(std::fabs(est[j] - truth[j]), kStandardErrors * se)
            << (null_model ? "null" : "full") << " model, entry " << j << ": estimate " << est[j]
            << " true " << truth[j] << " se " << se << " after " << iter << " iterations";
    }
}

}  // namespace

TEST(NormalFit, FullModelRecoversSimulatedParameters)
{
    const Truth t = {{0, 1.0, 0.5, -0.3}, 1.0, 0.8, 1.0};
    InstalledDataSet data(simulate_sibships(20240612, 400, t));
    check_fit(false, t);
}

TEST(NormalFit, NullModelRecoversSimulatedParameters)
{
    // No trait locus: the null model is the true one.
    const Truth t = {{0, 1.0, 0.5, -0.3}, 0.0, 1.2, 0.8};
    InstalledDataSet data(simulate_sibships(20240613, 300, t));
    check_fit(true, t);
}
