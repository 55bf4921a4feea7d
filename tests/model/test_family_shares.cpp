// Tests of the per-family contributions: the evaluation that keeps them is
// logL to the bit, each contribution matches its closed form, and the shares
// add up to the likelihood-ratio statistic within the stated rounding bound
// at real fitted optima, a family of one and an LRT of exactly 0 included.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/family_shares.h"
#include "model/gradient.h"
#include "model/loglik.h"
#include "model/model_fixture.h"
#include "model/parameters.h"
#include "numerics/minimize.h"
#include "support/bits.h"
#include "support/show.h"

namespace {

// The state an evaluation leaves behind, to compare two evaluations.
std::vector<double> left_state()
{
    std::vector<double> s = {0.0, ws()->Es2m, ws()->Es2p};
    for (int j = 1; j <= installed_run().Ep; j++)
        s.push_back(ws()->Ebeta[j]);
    for (int l = 1; l <= installed_run().EL; l++) {
        s.push_back(ws()->Elambda[l]);
        s.push_back(ws()->ELambda[l]);
    }
    return s;
}

struct Fitted {
    std::vector<double> null_li;
    std::vector<double> full_li;
    double lrt = 0.0;
};

// Both fits as a scan position runs them: the null fit, the null value at
// its expansion, the full fit from the null estimates, the full value.
Fitted fit_both_models()
{
    const int p = installed_run().Ep;
    const int L = installed_run().EL;
    std::vector<double> x(p + L + 3, 0.0);
    null_fit_start(*ws()->run, x.data());
    int iter = 0;
    double fret = 0.0;
    dfpmin(x.data(), p + L + 1, 1e-12, &iter, &fret, logL1, d1logL1, ws(), ws()->kit);

    Fitted f;
    f.null_li.assign(installed_run().En + 1, 0.0);
    f.full_li.assign(installed_run().En + 1, 0.0);
    std::vector<double> y(p + L + 3, 0.0);
    expand_null(*ws()->run, x.data(), y.data());
    double null_value = logL_by_family(*ws(), y.data(), f.null_li.data());

    full_fit_start(*ws(), x.data());
    dfpmin(x.data(), p + L + 2, 1e-12, &iter, &fret, logL, d1logL, ws(), ws()->kit);
    double full_value = logL_by_family(*ws(), x.data(), f.full_li.data());
    f.lrt = 2.0 * (null_value - full_value);
    return f;
}

}  // namespace

// Keeping the contributions changes nothing: the value, the clamped vector
// and the state left are those of logL, bit for bit, and the value is minus
// the contributions summed in family order.
TEST(FamilyShares, EvaluationIsLogLToTheBit)
{
    struct Case {
        const char* what;
        TestDataSet data;
        double log_s2m;  // NaN: as drawn
    };
    const Case cases[] = {
        {"two families, one of one member", two_family_data_set(), NAN},
        {"sizes 1 to 5, two covariates, ties", random_data_set(41, 12, 1, 5, 2, 6), NAN},
        {"no covariates, log s2m below the floor", random_data_set(42, 8, 1, 4, 0, 20), -55.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledDataSet data(c.data);
        for (std::uint64_t seed : {1u, 2u, 3u}) {
            std::vector<double> x = random_full_vector(seed);
            if (!std::isnan(c.log_s2m))
                x[installed_run().Ep + 1] = c.log_s2m;
            std::vector<double> x_kept = x;
            double expected = logL(x.data(), ws());
            std::vector<double> expected_state = left_state();

            std::vector<double> contribution(installed_run().En + 1, NAN);
            double value = logL_by_family(*ws(), x_kept.data(), contribution.data());
            EXPECT_TRUE(same_bits(value, expected)) << value << " vs " << expected;
            EXPECT_TRUE(same_bits(x_kept, x)) << show(x_kept, 1) << " vs " << show(x, 1);
            EXPECT_TRUE(same_bits(left_state(), expected_state));
            double sum = 0.0;
            for (int i = 1; i <= installed_run().En; i++)
                sum = sum - contribution[i];
            EXPECT_TRUE(same_bits(sum, expected)) << show(contribution, 1);
        }
    }
}

// Each family's contribution in closed form, on the two-family data set:
// family 1 of two members, family 2 of one.
TEST(FamilyShares, ContributionsMatchTheirClosedForms)
{
    InstalledDataSet data(two_family_data_set());
    const double beta = 0.3, s2m = 0.5, s2p = 0.2, lam1 = 0.4, lam2 = 0.6;
    std::vector<double> x = {0.0, beta, std::log(s2m), std::log(s2p), std::log(lam1), std::log(lam2)};
    std::vector<double> contribution(3, NAN);
    logL_by_family(*ws(), x.data(), contribution.data());

    double Lam1 = lam1, Lam2 = lam1 + lam2;
    double a = 1.0 + s2p + s2m, b = 0.5 * (s2p + s2m), det = a * a - b * b;
    double r1 = beta - std::log(Lam1), r2 = -std::log(Lam2);
    double li1 = -0.5 * std::log(det) + std::log(lam1 / Lam1) + std::log(lam2 / Lam2) -
                 0.5 * (a * r1 * r1 - 2.0 * b * r1 * r2 + a * r2 * r2) / det;
    double r = 0.5 * beta - std::log(Lam2);
    double li2 = -0.5 * std::log(a) + std::log(lam2 / Lam2) - 0.5 * r * r / a;
    EXPECT_EQ(format15(contribution[1]), format15(li1));
    EXPECT_EQ(format15(contribution[2]), format15(li2));
}

// At fitted optima the shares add up to the LRT within share_sum_bound; the
// bound is far below the six decimals the LRT is written with.
TEST(FamilyShares, SharesSumToTheLrtAtFittedOptima)
{
    struct Case {
        const char* what;
        TestDataSet data;
    };
    std::vector<Case> cases = {
        {"two families, one of one member", two_family_data_set()},
        {"30 families of 1 to 4, one covariate", random_data_set(51, 30, 1, 4, 1, 40)},
        {"60 families of 2 to 5, two covariates, ties", random_data_set(52, 60, 2, 5, 2, 12)},
    };
    // No locus information: with M = 0 the full model cannot do better than
    // the null, and the LRT is 0 up to the fits' tolerance.
    TestDataSet flat = random_data_set(53, 20, 1, 4, 1, 30);
    for (TestFamily& f : flat.families)
        for (double& m : f.M)
            m = 0.0;
    cases.push_back({"no locus information", flat});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InstalledDataSet data(c.data);
        Fitted f = fit_both_models();
        std::vector<double> share(installed_run().En + 1, NAN);
        double sum = family_shares(f.null_li.data(), f.full_li.data(), installed_run().En, share.data());
        double bound = share_sum_bound(f.null_li.data(), f.full_li.data(), installed_run().En);
        EXPECT_LE(std::fabs(sum - f.lrt), bound) << "sum " << format15(sum) << " LRT " << format15(f.lrt);
        EXPECT_LT(bound, 1e-9);
        for (int i = 1; i <= installed_run().En; i++)
            EXPECT_TRUE(same_bits(share[i], 2.0 * (f.full_li[i] - f.null_li[i]))) << i;
        if (std::string(c.what) == "no locus information") {
            EXPECT_LT(std::fabs(f.lrt), 1e-6) << format15(f.lrt);
        }
    }
}

// Where the full estimates are the expanded null estimates the LRT is
// exactly 0, and so is every share and their sum.
TEST(FamilyShares, LrtOfZeroGivesZeroShares)
{
    InstalledDataSet data(random_data_set(61, 10, 1, 4, 1, 15));
    std::vector<double> z = random_null_vector(7);
    std::vector<double> y(installed_run().Ep + installed_run().EL + 3, 0.0);
    expand_null(*ws()->run, z.data(), y.data());
    std::vector<double> y2 = y;
    std::vector<double> null_li(installed_run().En + 1), full_li(installed_run().En + 1), share(installed_run().En + 1, NAN);
    double null_value = logL_by_family(*ws(), y.data(), null_li.data());
    double full_value = logL_by_family(*ws(), y2.data(), full_li.data());
    double lrt = 2.0 * (null_value - full_value);
    EXPECT_EQ(bits(lrt), bits(0.0));
    EXPECT_EQ(bits(family_shares(null_li.data(), full_li.data(), installed_run().En, share.data())), bits(0.0));
    for (int i = 1; i <= installed_run().En; i++)
        EXPECT_EQ(bits(share[i]), bits(0.0)) << i;
}
