// Tests of the objective and its gradient with their families spread over
// helper threads: values to the bit and the singular-matrix lines as a single
// thread gives them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "model/fit_team.h"
#include "model/gradient.h"
#include "model/loglik.h"
#include "model/model_fixture.h"
#include "model/normal_vc.h"
#include "model/parameters.h"
#include "numerics/matrix.h"
#include "support/bits.h"

namespace {

// logL at x with a team of `helpers` threads, and the console text it wrote.
double spread_logL(int helpers, std::vector<double> x, std::string* out)
{
    FitTeam* team = start_fit_team(*ws()->run, helpers);
    EXPECT_NE(team, nullptr);
    ws()->fit_team = team;
    testing::internal::CaptureStdout();
    double value = logL(x.data(), ws());
    *out = testing::internal::GetCapturedStdout();
    ws()->fit_team = nullptr;
    close_fit_team(team);
    return value;
}

double own_logL(std::vector<double> x, std::string* out)
{
    testing::internal::CaptureStdout();
    double value = logL(x.data(), ws());
    *out = testing::internal::GetCapturedStdout();
    return value;
}

// The full gradient at x (null: the null gradient at x, a null vector) with a
// team of `helpers` threads, none for the calling thread alone, and the
// console text it wrote.
std::vector<double> team_gradient(int helpers, bool null, std::vector<double> x, std::string* out)
{
    FitTeam* team = helpers > 0 ? start_fit_team(*ws()->run, helpers) : nullptr;
    EXPECT_EQ(team != nullptr, helpers > 0);
    ws()->fit_team = team;
    std::vector<double> g(x.size(), -1.0);
    testing::internal::CaptureStdout();
    (null ? d1logL1 : d1logL)(x.data(), g.data(), ws());
    *out = testing::internal::GetCapturedStdout();
    ws()->fit_team = nullptr;
    close_fit_team(team);
    return g;
}

// Blocks of one family up to more helpers than families, with and without
// covariates and ties: every value the single thread's to the bit.
TEST(FamilyTeam, ValueIsTheSingleThreadsBitForBit)
{
    struct Case {
        int families;
        int p;
        int levels;
    } cases[] = {{37, 0, 200}, {50, 2, 6}, {3, 1, 20}};
    for (const Case& c : cases) {
        InstalledDataSet data(random_data_set(11 + c.p, c.families, 1, 5, c.p, c.levels));
        for (std::uint64_t seed = 1; seed <= 3; seed++) {
            const std::vector<double> x = random_full_vector(seed);
            std::string own_out;
            const double own = own_logL(x, &own_out);
            ASSERT_TRUE(std::isfinite(own));
            for (int helpers : {1, 3, 8, 64}) {
                std::string out;
                double spread = spread_logL(helpers, x, &out);
                EXPECT_TRUE(same_bits(spread, own)) << c.families << " families, p=" << c.p << ", seed " << seed
                                                    << ", " << helpers << " helpers: " << spread << " vs " << own;
                EXPECT_EQ(out, own_out);
            }
        }
    }
}

// The same cases for the full and the null gradient, and one with several
// jump entries a block (L above the blocks) whose families' runs cross the
// blocks' bounds: every entry the single thread's to the bit.
TEST(FamilyTeam, GradientIsTheSingleThreadsBitForBit)
{
    struct Case {
        int families;
        int p;
        int levels;
    } cases[] = {{37, 0, 200}, {50, 2, 6}, {3, 1, 20}, {90, 1, 1000}};
    for (const Case& c : cases) {
        InstalledDataSet data(random_data_set(11 + c.p, c.families, 1, 5, c.p, c.levels));
        for (std::uint64_t seed = 1; seed <= 3; seed++) {
            for (bool null : {false, true}) {
                const std::vector<double> x = null ? random_null_vector(seed) : random_full_vector(seed);
                std::string own_out;
                const std::vector<double> own = team_gradient(0, null, x, &own_out);
                for (std::size_t j = 1; j < own.size(); j++)
                    ASSERT_TRUE(std::isfinite(own[j])) << j;
                for (int helpers : {1, 3, 8, 64}) {
                    std::string out;
                    const std::vector<double> spread = team_gradient(helpers, null, x, &out);
                    EXPECT_TRUE(same_bits(spread, own)) << c.families << " families, p=" << c.p << ", L=" << installed_run().EL
                                                        << (null ? ", null" : ", full") << ", seed " << seed
                                                        << ", " << helpers << " helpers";
                    EXPECT_EQ(out, own_out);
                }
            }
        }
    }
}

// Families whose Σ is all zeros at s2m = s2p = 1 (P = 0, M = −I) among
// ordinary ones: the lines come out where, and as often as, the single
// thread writes them, inside a fit (once) and outside one (each time), and
// the report state ends the same; the objective and the gradient alike.
TEST(FamilyTeam, SingularFamiliesWriteTheSingleThreadsLines)
{
    TestDataSet set = random_data_set(5, 12, 1, 4, 0, 100);
    for (int at : {3, 9, 10}) {
        const int k = at == 9 ? 1 : 3;
        TestFamily fam;
        for (int j = 0; j < k; j++)
            fam.y.push_back(0.125 + 0.25 * j + at);
        fam.M.assign(k * k, 0.0);
        fam.P.assign(k * k, 0.0);
        for (int j = 0; j < k; j++)
            fam.M[j * k + j] = -1.0;
        set.families.insert(set.families.begin() + at, fam);
    }
    InstalledDataSet data(set);
    const std::vector<double> x(installed_run().EL + 3, 0.0);
    for (int reported : {-1, 0, 1}) {
        ws()->kit.ludcmp_reported = reported;
        std::string own_out;
        const double own = own_logL(x, &own_out);
        const int own_reported = ws()->kit.ludcmp_reported;
        EXPECT_EQ(own, INFINITY);
        for (int helpers : {2, 5}) {
            ws()->kit.ludcmp_reported = reported;
            std::string out;
            double spread = spread_logL(helpers, x, &out);
            EXPECT_TRUE(same_bits(spread, own)) << "state " << reported << ", " << helpers << " helpers";
            EXPECT_EQ(out, own_out) << "state " << reported << ", " << helpers << " helpers";
            EXPECT_EQ(ws()->kit.ludcmp_reported, own_reported) << "state " << reported << ", " << helpers << " helpers";
        }
        // The gradient decomposes each family's Σ once: a line for each of
        // the three families outside a fit, the first only inside one.
        ws()->kit.ludcmp_reported = reported;
        std::string own_gradient_out;
        const std::vector<double> own_gradient = team_gradient(0, false, x, &own_gradient_out);
        const int own_gradient_reported = ws()->kit.ludcmp_reported;
        const int lines = reported == -1 ? 3 : reported == 0 ? 1 : 0;
        std::string expected;
        for (int n = 1; n <= lines; n++)
            expected += "Singular matrix in routine LUDCMP!!!\n";
        EXPECT_EQ(own_gradient_out, expected) << "state " << reported;
        for (int helpers : {2, 5}) {
            ws()->kit.ludcmp_reported = reported;
            std::string out;
            const std::vector<double> spread = team_gradient(helpers, false, x, &out);
            EXPECT_TRUE(same_bits(spread, own_gradient)) << "state " << reported << ", " << helpers << " helpers";
            EXPECT_EQ(out, own_gradient_out) << "state " << reported << ", " << helpers << " helpers";
            EXPECT_EQ(ws()->kit.ludcmp_reported, own_gradient_reported) << "state " << reported << ", " << helpers << " helpers";
        }
    }
    ws()->kit.ludcmp_reported = -1;
}

}  // namespace

namespace {

bool all_nan(const std::vector<double>& g)
{
    for (std::size_t j = 1; j < g.size(); j++)
        if (!std::isnan(g[j]))
            return false;
    return true;
}

}  // namespace

// A family whose M is singular (a pair sharing both alleles) at log s2m = 80
// and s2p = 2e19: Σ = s2m·M + s2p·P + I is positive definite, but its second
// pivot, about s2p, is within a unit of rounding of the entries (about
// 5.5e34), and the family's li, finite, is rounding noise. The objective and
// the gradients count the point as not finite, whatever the helpers; at
// log s2m = 0, and without that family, the same points are finite. Families
// of one member beside it keep a sound Σ at any variance. The normal-theory
// model's Σ goes through the same test.
TEST(FamilyGuard, NotPositiveDefiniteToPrecisionIsNotFinite)
{
    const TestFamily ibd_two = {{0.3, 1.7}, {0.5, -0.5}, {1, 1, 1, 1}, {1, 0.5, 0.5, 1}};
    for (bool with_pair : {true, false}) {
        TestDataSet set = random_data_set(17, 30, 1, 1, 1, 200);
        if (with_pair)
            set.families.insert(set.families.begin() + 11, ibd_two);
        InstalledDataSet data(set);
        for (bool huge : {true, false}) {
            const bool finite = !with_pair || !huge;
            std::vector<double> x = random_full_vector(3);
            if (huge) {
                x[installed_run().Ep + 1] = 80.0;
                x[installed_run().Ep + 2] = std::log(2e19);
            }
            if (with_pair && huge) {
                load_state(*ws(), x.data(), true);
                EXPECT_FALSE(setup_family(*ws(), 12));
                EXPECT_TRUE(std::isfinite(li(installed_run().Eki[12], installed_run().ElocY[12], installed_run().Ep, ws()->EXi, ws()->EinvSigmai, ws()->Ebeta, ws()->Elambda, ws()->ELambda, *ws())));
            }
            std::string out;
            const double own = own_logL(x, &out);
            EXPECT_EQ(std::isfinite(own), finite) << with_pair << " " << huge;
            const std::vector<double> g = team_gradient(0, false, x, &out);
            EXPECT_EQ(all_nan(g), !finite);
            for (int helpers : {2, 5}) {
                EXPECT_TRUE(same_bits(spread_logL(helpers, x, &out), own)) << helpers;
                EXPECT_TRUE(same_bits(team_gradient(helpers, false, x, &out), g)) << helpers;
            }
            std::vector<double> suffix(x.size(), -1.0);
            d1logL_suffix(x.data(), suffix.data(), ws());
            EXPECT_EQ(all_nan(suffix), !finite);

            // Intercept, β, log s2m, log s2p, log s2e.
            std::vector<double> xn = {0.0, 0.1, 0.2, x[installed_run().Ep + 1], x[installed_run().Ep + 2], 0.0};
            std::vector<double> gn(xn.size(), -1.0);
            EXPECT_EQ(std::isfinite(logL_norm(xn.data(), ws())), finite);
            d1logL_norm(xn.data(), gn.data(), ws());
            EXPECT_EQ(all_nan(gn), !finite);
        }
    }
}
