// Tests of the transformation model for unrelated individuals: worked values,
// the sign of the coefficients, ties, the empty pooled set, agreement of the
// gradient with central differences, and a fit to data simulated from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "model/fit_support.h"
#include "model/model_fixture.h"
#include "model/unrelated.h"
#include "numerics/minimize.h"
#include "support/show.h"

namespace {

// Central differences with step kFdStep must agree with the gradient to
// kFdTolerance · max(1, |g|).
constexpr double kFdStep = 1e-5;
constexpr double kFdTolerance = 1e-7;

// Tolerance of the fits, as the scan uses it.
constexpr double kFitTolerance = 1e-12;
// A fitted parameter must lie within this many standard errors of the truth.
constexpr double kStandardErrors = 3.0;

// Individuals as one-member families; the pooled data then hold them sorted by
// trait value. x holds the covariates as read, so a first covariate of 55
// stands for 1 in the pooled data.
TestDataSet individuals(int p, const std::vector<double>& y, const std::vector<double>& x)
{
    TestDataSet data;
    data.p = p;
    for (std::size_t n = 0; n < y.size(); n++) {
        TestFamily fam;
        fam.y = {y[n]};
        fam.x.assign(x.begin() + static_cast<long>(n) * p, x.begin() + static_cast<long>(n + 1) * p);
        fam.M = {1.0};
        fam.P = {1.0};
        data.families.push_back(fam);
    }
    return data;
}

std::vector<double> gradient_at(const std::vector<double>& x)
{
    std::vector<double> point = x;
    std::vector<double> g(x.size(), -1.0);
    d1logL0(point.data(), g.data(), ws());
    EXPECT_EQ(show(point, 1), show(x, 1)) << "d1logL0 changed its point";
    return g;
}

}  // namespace

TEST(UnrelatedWorked, ClosedForms)
{
    const double log2 = std::log(2.0);
    struct Case {
        const char* name;
        TestDataSet set;
        std::vector<double> x;         // 1-based
        double value;                  // logL0
        std::vector<double> gradient;  // 1-based
    } cases[] = {
        // λ = Λ = 1: every term vanishes.
        {"one individual, p = 0", individuals(0, {1.0}, {}), {0, 0.0}, 0.0, {0, 0.0}},
        // x = 1, β = 0.5, Λ = e: residual log Λ + xβ = 1.5, so ½·1.5² = 1.125;
        // with the family model's sign it would be ½·0.5².
        // ∂/∂β = 1.5·1; ∂/∂log λ = λ·((1.5 + 1)/Λ − 1/λ) = 1.5.
        {"sign of the coefficient", individuals(1, {1.0}, {55.0}), {0, 0.5, 1.0}, 1.125,
         {0, 1.5, 1.5}},
        // Values 1, 2, 2 at λ = (1, 1), Λ = (1, 2): the two tied individuals
        // give log 2 + ½·log²2 each. ∂/∂λ_1 = 1 − 1 + 2·(log 2 + 1)/2;
        // ∂/∂λ_2 = 2·(log 2 + 1)/2 − 2, one −1/λ_2 per tied individual.
        {"tied values", individuals(0, {2.0, 1.0, 2.0}, {}), {0, 0.0, 0.0},
         2.0 * (log2 + 0.5 * log2 * log2), {0, log2 + 1.0, log2 - 1.0}},
    };
    for (Case& c : cases) {
        InstalledDataSet data(c.set);
        std::vector<double> x = c.x;
        double value = logL0(x.data(), ws());
        EXPECT_EQ(show(x, 1), show(c.x, 1)) << c.name << ": logL0 changed its point";
        EXPECT_EQ(format15(value), format15(c.value)) << c.name << " x=" << show(c.x, 1);
        std::vector<double> g = gradient_at(c.x);
        EXPECT_EQ(g.size(), c.gradient.size());
        for (std::size_t j = 1; j < g.size(); j++)
            EXPECT_EQ(format15(g[j]), format15(c.gradient[j]))
                << c.name << " x=" << show(c.x, 1) << " entry " << j << " gradient " << show(g, 1)
                << " expected " << show(c.gradient, 1);
    }
}

TEST(UnrelatedWorked, LoadsTheStateWithoutClamping)
{
    InstalledDataSet data(individuals(1, {1.0, 3.0}, {40.0, 55.0}));
    std::vector<double> x = {0, -0.25, -60.0, std::log(0.5)};
    const std::vector<double> before = x;
    logL0(x.data(), ws());
    EXPECT_EQ(show(x, 1), show(before, 1));
    EXPECT_EQ(ws()->Ebeta[1], -0.25);
    EXPECT_EQ(ws()->Elambda[1], std::exp(-60.0));
    EXPECT_EQ(ws()->Elambda[2], std::exp(std::log(0.5)));
    EXPECT_EQ(ws()->ELambda[1], ws()->Elambda[1]);
    EXPECT_EQ(ws()->ELambda[2], ws()->Elambda[2] + ws()->Elambda[1]);
}

TEST(UnrelatedWorked, EmptyPooledSetGivesZero)
{
    // p = 2 and two jumps in the state, but no individual to sum over.
    InstalledDataSet data(individuals(2, {1.0, 2.0}, {40.0, 1.0, 55.0, 0.0}));
    installed_run().En0 = 0;
    std::vector<double> x = {0, 0.7, -0.3, std::log(0.2), std::log(0.9)};
    EXPECT_EQ(logL0(x.data(), ws()), 0.0);
    std::vector<double> g = gradient_at(x);
    for (std::size_t j = 1; j < g.size(); j++)
        EXPECT_EQ(g[j], 0.0) << "entry " << j << " of " << show(g, 1);
}

TEST(UnrelatedFiniteDifference, AgreesWithCentralDifferences)
{
    struct Config {
        std::uint64_t seed;
        int individuals;
        int p;
        int levels;  // few levels: many tied trait values
    } configs[] = {
        {11, 12, 0, 4}, {12, 12, 0, 500}, {13, 15, 2, 3}, {14, 15, 2, 500}, {15, 1, 2, 1},
    };
    for (const Config& cfg : configs) {
        InstalledDataSet data(random_data_set(cfg.seed, cfg.individuals, 1, 1, cfg.p, cfg.levels));
        TestRandom rng(cfg.seed + 100);
        std::vector<double> x(installed_run().Ep + installed_run().EL + 1, 0.0);
        for (int j = 1; j <= installed_run().Ep; j++)
            x[j] = rng.uniform(-0.5, 0.5);
        for (int l = 1; l <= installed_run().EL; l++)
            x[installed_run().Ep + l] = rng.uniform(-2.0, 0.5);
        std::vector<double> g = gradient_at(x);
        for (std::size_t j = 1; j < x.size(); j++) {
            double fd = central_difference(logL0, ws(), x, static_cast<int>(j), kFdStep);
            EXPECT_LE(std::fabs(g[j] - fd), kFdTolerance * std::fmax(1.0, std::fabs(g[j])))
                << "seed " << cfg.seed << " p=" << installed_run().Ep << " L=" << installed_run().EL << " installed_run().En0=" << installed_run().En0
                << " entry " << j << ": gradient " << g[j] << " difference " << fd;
        }
    }
}

// 300 individuals with a standard normal covariate and a 0/1 covariate, and
// log Λ(y) + xᵀβ standard normal for the true Λ(y) = y: y = exp(−xᵀβ + e).
// The fit from the scan's start (β = 0, every jump 1/N) must recover β and
// log Λ at the quartiles within kStandardErrors standard errors, taken from the
// inverse of the objective's Hessian at the estimate (the delta method for
// log Λ_l = log(λ_1 + … + λ_l)).
TEST(UnrelatedFit, RecoversSimulatedParameters)
{
    const int n = 300;
    const double beta[] = {0, 0.8, -0.5};
    SimRandom rng(20240611);
    std::vector<double> y, x;
    for (int i = 0; i < n; i++) {
        double raw1 = 40.0 + 15.0 * rng.normal();
        double x1 = (raw1 - 40.0) / 15.0;  // as the pooled data hold it
        double x2 = rng.coin() ? 1.0 : 0.0;
        y.push_back(std::exp(-(beta[1] * x1 + beta[2] * x2) + rng.normal()));
        x.push_back(raw1);
        x.push_back(x2);
    }
    InstalledDataSet data(individuals(2, y, x));
    ASSERT_EQ(installed_run().EL, n);

    std::vector<double> est(installed_run().Ep + installed_run().EL + 1, 0.0);
    for (int l = 1; l <= installed_run().EL; l++)
        est[installed_run().Ep + l] = std::log(1.0 / installed_run().En0);
    int iter = 0;
    double fret = 0.0;
    dfpmin(est.data(), installed_run().Ep + installed_run().EL, kFitTolerance, &iter, &fret, logL0, d1logL0, ws(), ws()->kit);
    std::vector<std::vector<double>> cov = curvature_covariance(d1logL0, ws(), est);
    logL0(est.data(), ws());

    for (int j = 1; j <= installed_run().Ep; j++) {
        double se = std::sqrt(cov[j][j]);
        EXPECT_LE(std::fabs(est[j] - beta[j]), kStandardErrors * se)
            << "beta " << j << ": estimate " << est[j] << " true " << beta[j] << " se " << se
            << " after " << iter << " iterations";
    }
    for (int l : {installed_run().EL / 4, installed_run().EL / 2, 3 * installed_run().EL / 4}) {
        double variance = 0.0;
        for (int a = 1; a <= l; a++)
            for (int b = 1; b <= l; b++)
                variance += (ws()->Elambda[a] / ws()->ELambda[l]) * cov[installed_run().Ep + a][installed_run().Ep + b] * (ws()->Elambda[b] / ws()->ELambda[l]);
        double se = std::sqrt(variance);
        double truth = std::log(installed_run().EY0[l]);
        EXPECT_LE(std::fabs(std::log(ws()->ELambda[l]) - truth), kStandardErrors * se)
            << "log Lambda at rank " << l << ": estimate " << std::log(ws()->ELambda[l]) << " true "
            << truth << " se " << se;
    }
}
