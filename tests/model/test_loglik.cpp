// Tests of the family log-likelihood: worked values against closed forms, the
// state an evaluation leaves, the variance floor, the null model, and a
// singular covariance matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/loglik.h"
#include "model/model_fixture.h"
#include "model/parameters.h"
#include "numerics/matrix.h"
#include "support/bits.h"

namespace {

const std::string kSingularLine = "Singular matrix in routine LUDCMP!!!\n";

// Negative log-likelihood of two_family_data_set() in closed form, from the
// natural-scale parameters, without the package's matrix routines.
double two_family_value(double beta, double s2m, double s2p, double lam1, double lam2)
{
    double Lam1 = lam1;
    double Lam2 = lam1 + lam2;
    // Family 1: Σ = [[a, b], [b, a]], members at trait indices 1 and 2.
    double a = 1.0 + s2p + s2m;
    double b = 0.5 * (s2p + s2m);
    double det = a * a - b * b;
    double r1 = 1.0 * beta - std::log(Lam1);
    double r2 = 0.0 * beta - std::log(Lam2);
    double quad = (a * r1 * r1 - 2.0 * b * r1 * r2 + a * r2 * r2) / det;
    double li1 = -0.5 * std::log(det) + std::log(lam1 / Lam1) + std::log(lam2 / Lam2) - 0.5 * quad;
    // Family 2: one member at trait index 2, Σ = a.
    double r = 0.5 * beta - std::log(Lam2);
    double li2 = -0.5 * std::log(a) + std::log(lam2 / Lam2) - 0.5 * r * r / a;
    return -(li1 + li2);
}

}  // namespace

TEST(LogLikWorked, SingleMemberIsHalfLogThree)
{
    InstalledDataSet data(single_member_data_set());
    std::vector<double> x = {0.0, 0.0, 0.0, 0.0};
    double value = logL(x.data(), ws());
    EXPECT_EQ(format15(value), format15(0.5 * std::log(3.0)));
    EXPECT_EQ(ws()->ESigmai[1][1], 3.0);
    EXPECT_EQ(format15(ws()->EinvSigmai[1][1]), format15(1.0 / 3.0));

    // With p = 0 the residual is −log Λ: at λ_1 = 2 the quadratic term is
    // −½·(log 2)²/3 and the Jacobian term log(λ/Λ) vanishes.
    x[3] = std::log(2.0);
    value = logL(x.data(), ws());
    double l2 = std::log(2.0);
    EXPECT_EQ(format15(value), format15(0.5 * std::log(3.0) + 0.5 * l2 * l2 / 3.0));
}

TEST(LogLikWorked, TwoFamiliesValueAndState)
{
    InstalledDataSet data(two_family_data_set());
    ASSERT_EQ(installed_run().EL, 2);
    ASSERT_EQ(installed_run().ElocY[1][1], 1);
    ASSERT_EQ(installed_run().ElocY[1][2], 2);
    ASSERT_EQ(installed_run().ElocY[2][1], 2);

    std::vector<double> x = {0.0, 0.3, std::log(0.5), std::log(0.2), std::log(0.4), std::log(0.6)};
    double value = logL(x.data(), ws());
    EXPECT_EQ(format15(value), format15(two_family_value(0.3, 0.5, 0.2, 0.4, 0.6)));
    EXPECT_EQ(format15(ws()->Ebeta[1]), "0.3");
    EXPECT_EQ(format15(ws()->Es2m), "0.5");
    EXPECT_EQ(format15(ws()->Es2p), "0.2");
    EXPECT_EQ(format15(ws()->Elambda[1]), "0.4");
    EXPECT_EQ(format15(ws()->Elambda[2]), "0.6");
    EXPECT_EQ(format15(ws()->ELambda[1]), "0.4");
    EXPECT_EQ(format15(ws()->ELambda[2]), "1");
    // The scratch holds the last family: one member, Σ = 1 + s2p + s2m.
    EXPECT_EQ(format15(ws()->ESigmai[1][1]), "1.7");
    EXPECT_EQ(format15(ws()->EXi[1][1]), "0.5");
}

TEST(LogLikWorked, NullModelIsTheFullModelAtTheFloor)
{
    InstalledDataSet data(two_family_data_set());
    std::vector<double> z = {0.0, 0.3, std::log(0.2), std::log(0.4), std::log(0.6)};
    const std::vector<double> z_before = z;
    double null_value = logL1(z.data(), ws());
    EXPECT_TRUE(same_bits(z, z_before)) << "logL1 changed its argument";
    EXPECT_TRUE(same_bits(ws()->Es2m, std::exp(-40.0)));
    EXPECT_EQ(format15(ws()->Es2m), format15(std::exp(-40.0)));
    EXPECT_EQ(format15(ws()->Es2p), "0.2");
    EXPECT_EQ(format15(ws()->ELambda[1]), "0.4");
    EXPECT_EQ(format15(ws()->ELambda[2]), "1");
    EXPECT_EQ(format15(null_value), format15(two_family_value(0.3, std::exp(-40.0), 0.2, 0.4, 0.6)));

    std::vector<double> x = {0.0, 0.3, -40.0, std::log(0.2), std::log(0.4), std::log(0.6)};
    double full_value = logL(x.data(), ws());
    EXPECT_TRUE(same_bits(null_value, full_value)) << null_value << " vs " << full_value;
}

TEST(LogLikNull, EqualsTheExpansionBitForBitOnRandomData)
{
    for (int p : {0, 1, 3}) {
        InstalledDataSet data(random_data_set(50 + p, 7, 1, 5, p, 6));
        for (std::uint64_t seed = 1; seed <= 3; seed++) {
            std::vector<double> z = random_null_vector(seed);
            const std::vector<double> z_before = z;
            std::vector<double> x(installed_run().Ep + installed_run().EL + 3);
            expand_null(*ws()->run, z.data(), x.data());
            EXPECT_EQ(x[installed_run().Ep + 1], -40.0);
            double null_value = logL1(z.data(), ws());
            EXPECT_TRUE(same_bits(z, z_before));
            EXPECT_TRUE(same_bits(null_value, logL(x.data(), ws()))) << "p=" << p << " seed=" << seed;
            EXPECT_TRUE(std::isfinite(null_value));
        }
    }
}

TEST(LogLikClamp, EntriesAtOrBelowTheFloorAreRaisedInTheVector)
{
    InstalledDataSet data(two_family_data_set());
    const int p = 1;
    const std::vector<double> base = {0.0, 0.3, std::log(0.5), std::log(0.2), std::log(0.4),
                                      std::log(0.6)};
    struct Case {
        int index;
        double given;
        double after;
    } cases[] = {
        {p + 1, -55.0, -40.0}, {p + 1, -40.0, -40.0}, {p + 1, -40.5, -40.0},
        {p + 1, -39.5, -39.5}, {p + 2, -41.0, -40.0}, {p + 2, -40.0, -40.0},
        {p + 2, -39.5, -39.5},
    };
    for (const Case& c : cases) {
        std::vector<double> x = base;
        x[c.index] = c.given;
        double value = logL(x.data(), ws());
        double natural = c.index == p + 1 ? ws()->Es2m : ws()->Es2p;
        std::vector<double> expected_x = base;
        expected_x[c.index] = c.after;
        EXPECT_TRUE(same_bits(x, expected_x))
            << "index " << c.index << " given " << c.given << " left " << x[c.index];
        EXPECT_TRUE(same_bits(natural, std::exp(c.after))) << "given " << c.given;
        EXPECT_GT(natural, 0.0);
        std::vector<double> at = expected_x;
        EXPECT_TRUE(same_bits(value, logL(at.data(), ws()))) << "given " << c.given;
    }

    // A NaN entry is left as it is.
    std::vector<double> x = base;
    x[p + 1] = std::nan("");
    testing::internal::CaptureStdout();
    logL(x.data(), ws());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::isnan(x[p + 1]));
    EXPECT_TRUE(same_bits(x[p + 2], base[p + 2]));
}

TEST(LogLikClamp, NullVectorIsNeverChanged)
{
    InstalledDataSet data(two_family_data_set());
    std::vector<double> z = {0.0, 0.3, -50.0, std::log(0.4), std::log(0.6)};
    const std::vector<double> z_before = z;
    double value = logL1(z.data(), ws());
    EXPECT_TRUE(same_bits(z, z_before));
    std::vector<double> at_floor = {0.0, 0.3, -40.0, std::log(0.4), std::log(0.6)};
    EXPECT_TRUE(same_bits(value, logL1(at_floor.data(), ws())));
}

TEST(LogLikSingular, ZeroRowInSigmaGivesPlusInfinityAndGoesOn)
{
    // Σ = s2p·P + s2m·M + I with s2m = s2p = 1, P = 0 and M = −I: every row of
    // Σ is zero. The inverse prints once per family and the determinant of the
    // zero inverse once more when the family has two or more members.
    struct Case {
        int k;
        int messages;
    } cases[] = {{1, 1}, {2, 2}, {3, 2}};
    for (const Case& c : cases) {
        TestDataSet set;
        set.p = 0;
        TestFamily fam;
        for (int j = 0; j < c.k; j++)
            fam.y.push_back(1.0 + j);
        fam.M.assign(c.k * c.k, 0.0);
        fam.P.assign(c.k * c.k, 0.0);
        for (int j = 0; j < c.k; j++)
            fam.M[j * c.k + j] = -1.0;
        set.families.push_back(fam);
        InstalledDataSet data(set);
        std::vector<double> x(installed_run().EL + 3, 0.0);
        testing::internal::CaptureStdout();
        double value = logL(x.data(), ws());
        std::string out = testing::internal::GetCapturedStdout();
        std::string expected;
        for (int m = 0; m < c.messages; m++)
            expected += kSingularLine;
        EXPECT_EQ(out, expected) << "k=" << c.k;
        EXPECT_EQ(value, INFINITY) << "k=" << c.k;
        for (int a = 1; a <= c.k; a++)
            for (int b = 1; b <= c.k; b++)
                EXPECT_EQ(ws()->EinvSigmai[a][b], 0.0);
    }
}

namespace {

// Within a fit the singular-matrix line goes out once, however many families
// and evaluations meet an all-zero row; outside a fit, at every one.
TEST(LogLikSingular, OneLinePerFitWhileAFitHoldsTheReport)
{
    // Three families whose Σ is all zeros at s2m = s2p = 1 (P = 0, M = −I):
    // the inverse prints for each, the determinant of its zero inverse once
    // more for each of two or more members.
    TestDataSet set;
    set.p = 0;
    for (int k : {1, 2, 3}) {
        TestFamily fam;
        for (int j = 0; j < k; j++)
            fam.y.push_back(1.0 + j + 10.0 * k);
        fam.M.assign(k * k, 0.0);
        fam.P.assign(k * k, 0.0);
        for (int j = 0; j < k; j++)
            fam.M[j * k + j] = -1.0;
        set.families.push_back(fam);
    }
    InstalledDataSet data(set);
    std::vector<double> x(installed_run().EL + 3, 0.0);
    struct Case {
        int reported_before;  // ws()->kit.ludcmp_reported as the evaluations start
        int evaluations;
        int lines;
        int reported_after;
    } cases[] = {{-1, 1, 5, -1}, {-1, 2, 10, -1}, {0, 1, 1, 1}, {0, 3, 1, 1}, {1, 2, 0, 1}};
    for (const Case& c : cases) {
        ws()->kit.ludcmp_reported = c.reported_before;
        testing::internal::CaptureStdout();
        for (int e = 0; e < c.evaluations; e++)
            EXPECT_EQ(logL(x.data(), ws()), INFINITY);
        std::string out = testing::internal::GetCapturedStdout();
        std::string expected;
        for (int m = 0; m < c.lines; m++)
            expected += kSingularLine;
        EXPECT_EQ(out, expected) << "state " << c.reported_before << ", " << c.evaluations << " evaluations";
        EXPECT_EQ(ws()->kit.ludcmp_reported, c.reported_after) << "state " << c.reported_before;
    }
    ws()->kit.ludcmp_reported = -1;
}

}  // namespace
