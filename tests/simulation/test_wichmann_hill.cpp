// Tests of the Wichmann–Hill uniform, normal and Poisson deviates.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "simulation/sample_moments.h"
#include "simulation/wichmann_hill.h"

namespace {

// Checks three generators that share a caller-held triple of seeds, which each call steps in
// place, so a test can compare both the deviate and the seeds left behind. Expected values come
// from hand-worked steps or from replaying the algorithm with the plain uniform on a copy of the
// seeds. The normal generator also keeps a spare deviate between calls, and tests that depend on
// its state must first call drop_hill_spare.
struct Seeds {
    int x, y, z;
    bool operator==(const Seeds&) const = default;
};

// Lets a failed comparison print the three seeds as numbers.
std::ostream& operator<<(std::ostream& os, const Seeds& s)
{
    return os << "(" << s.x << ", " << s.y << ", " << s.z << ")";
}

double uniform(Seeds& s) { return Hill_ran(&s.x, &s.y, &s.z); }

// Leaves Hill_gasdev without a spare, whatever earlier tests left behind: a
// call that does not move the seeds returned the spare; one that does has
// stored a new one, which the next call takes.
void drop_hill_spare()
{
    Seeds s{11, 22, 33};
    Seeds before = s;
    Hill_gasdev(&s.x, &s.y, &s.z);
    if (!(s == before))
        Hill_gasdev(&s.x, &s.y, &s.z);
}

TEST(HillRan, FirstStepsFromOnes)
{
    Seeds s{1, 1, 1};
    double u1 = uniform(s);
    EXPECT_EQ(s, (Seeds{171, 172, 170}));
    EXPECT_EQ(u1, std::fmod(171.0 / 30269 + 172.0 / 30307 + 170.0 / 30323, 1.0));
    double u2 = uniform(s);
    // These products are all still below their moduli, so no reduction shows here. The three
    // fractions add up to about 2.895, so the uniform is about 0.895.
    EXPECT_EQ(s, (Seeds{171 * 171, 172 * 172, 170 * 170}));
    EXPECT_EQ(u2, std::fmod(29241.0 / 30269 + 29584.0 / 30307 + 28900.0 / 30323, 1.0));
}

TEST(HillRan, ZeroSeedsStayZero)
{
    Seeds s{0, 0, 0};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(uniform(s), 0.0) << "call " << i + 1;
        EXPECT_EQ(s, (Seeds{0, 0, 0}));
    }
}

TEST(HillRan, SeedsOutsideTheirRangeActAsTheirResidue)
{
    // The step is multiplication modulo 30269, 30307 and 30323.
    const Seeds cases[] = {{30270, 30308, 30324}, {-30268, -30306, -30322}, {1 + 2 * 30269, 1, 1 + 5 * 30323}};
    for (Seeds s : cases) {
        Seeds start = s;
        double u = uniform(s);
        EXPECT_EQ(s, (Seeds{171, 172, 170})) << "from " << start;
        EXPECT_GE(u, 0.0) << "from " << start;
        EXPECT_LT(u, 1.0) << "from " << start;
    }
}

TEST(HillRan, StaysInItsRanges)
{
    Seeds s{12345, 23456, 3456};
    for (int i = 0; i < 10000; i++) {
        double u = uniform(s);
        ASSERT_GE(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_TRUE(s.x >= 0 && s.x < 30269 && s.y >= 0 && s.y < 30307 && s.z >= 0 && s.z < 30323) << s;
    }
}

TEST(HillGasdev, DrawsAPairAndReturnsTheSpareWithoutStepping)
{
    drop_hill_spare();
    Seeds s{101, 202, 303};

    // The polar method replayed on the same seeds.
    Seeds replay = s;
    double w1, w2, r;
    do {
        w1 = 2.0 * uniform(replay) - 1.0;
        w2 = 2.0 * uniform(replay) - 1.0;
        r = w1 * w1 + w2 * w2;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);

    double first = Hill_gasdev(&s.x, &s.y, &s.z);
    // The deviate built from the second uniform comes out first; the one from the first uniform is
    // the spare. Exact equality holds only if the arithmetic matches to the last bit.
    EXPECT_EQ(first, w2 * f);
    EXPECT_EQ(s, replay);

    double second = Hill_gasdev(&s.x, &s.y, &s.z);
    EXPECT_EQ(second, w1 * f);
    EXPECT_EQ(s, replay) << "returning the spare moved the seeds";
}

TEST(HillGasdevDeathTest, ZeroSeedsCannotGiveADeviate)
{
    // With zero seeds each uniform is 0, so w1 = w2 = −1 and r = 2, and no pair could ever be
    // accepted. The spare is dropped first because a stored one would be returned without drawing.
    auto from_zero_seeds = [] {
        drop_hill_spare();
        Seeds zero{0, 0, 0};
        Hill_gasdev(&zero.x, &zero.y, &zero.z);
    };
    EXPECT_EXIT(from_zero_seeds(), ::testing::ExitedWithCode(1), "Numerical Recipes run-time error.*\n.*seeds are zero");
}

TEST(HillPoidev, BelowTwelveIsAProductOfUniforms)
{
    // The result k is the number of uniforms whose running product stays
    // above exp(−mean), and exactly k + 1 uniforms are drawn: the rejection
    // method with tan is never entered.
    struct Case {
        Seeds seeds;
        double mean;
    };
    const Case cases[] = {{{1, 1, 1}, 4.0}, {{1, 1, 1}, 5.0}, {{17, 29, 31}, 0.5},
                          {{500, 600, 700}, 3.0}, {{9999, 8888, 7777}, 11.9}};
    for (const Case& c : cases) {
        Seeds s = c.seeds;
        double k = Hill_poidev(c.mean, &s.x, &s.y, &s.z);

        Seeds replay = c.seeds;
        double t = uniform(replay);
        int drawn = 1;
        // From (1, 1, 1) with mean 5 the bound is about 0.0067 and the product runs 0.0169,
        // 0.0152, 0.0017: three uniforms drawn, so k = 2.
        while (t > std::exp(-c.mean)) {
            t *= uniform(replay);
            drawn++;
        }
        EXPECT_EQ(k, drawn - 1.0) << "seeds " << c.seeds << ", mean " << c.mean;
        EXPECT_EQ(s, replay) << "seeds " << c.seeds << ", mean " << c.mean;
    }
}

TEST(HillPoidev, ZeroWhenTheFirstUniformIsAtMostExpMinusMean)
{
    // From (1, 1, 1) the first uniform is about 0.0169, below exp(−4) ≈ 0.0183.
    Seeds s{1, 1, 1};
    EXPECT_EQ(Hill_poidev(4.0, &s.x, &s.y, &s.z), 0.0);
    EXPECT_EQ(s, (Seeds{171, 172, 170}));
}

TEST(HillPoidev, SwitchingMeansRecomputesTheCache)
{
    // The same seeds give the same deviate whichever mean was used before.
    const Seeds low_seeds{321, 654, 987}, high_seeds{135, 246, 357};
    const double low = 6.0, high = 30.0;

    // The seeds are reset before each call, so only the mean used just before differs. The order
    // low, high, low, high makes each mean follow the other once.
    Seeds s = low_seeds;
    double low_first = Hill_poidev(low, &s.x, &s.y, &s.z);
    s = high_seeds;
    double high_first = Hill_poidev(high, &s.x, &s.y, &s.z);
    s = low_seeds;
    double low_again = Hill_poidev(low, &s.x, &s.y, &s.z);
    s = high_seeds;
    double high_again = Hill_poidev(high, &s.x, &s.y, &s.z);

    EXPECT_GT(low_first, 0.0) << "choose seeds that show a stale exp(−mean)";
    EXPECT_EQ(low_again, low_first);
    EXPECT_EQ(high_again, high_first);
}

TEST(HillPoidev, MeansWithoutADeviate)
{
    Seeds s{5, 6, 7};
    EXPECT_EQ(Hill_poidev(0.0, &s.x, &s.y, &s.z), 0.0);
    EXPECT_EQ(Hill_poidev(-3.0, &s.x, &s.y, &s.z), 0.0);
    // Taken after the zero and negative means, so the final comparison covers the NaN and infinite
    // means only.
    Seeds before = s;
    EXPECT_TRUE(std::isnan(Hill_poidev(std::nan(""), &s.x, &s.y, &s.z)));
    EXPECT_TRUE(std::isinf(Hill_poidev(std::numeric_limits<double>::infinity(), &s.x, &s.y, &s.z)));
    EXPECT_EQ(s, before);
}

TEST(HillGenerators, MomentsOverManyDraws)
{
    using namespace sample_moments;
    drop_hill_spare();
    Seeds s{4711, 815, 2024};
    expect_moments("Hill_ran", [&] { return uniform(s); }, 0.5, 1.0 / 12.0, kUniformMu4);
    expect_moments("Hill_gasdev", [&] { return Hill_gasdev(&s.x, &s.y, &s.z); }, 0.0, 1.0, kNormalMu4);
    // The means lie on both sides of twelve, so the product method is not the only one sampled. A
    // Poisson variance equals its mean, hence mean is passed twice below.
    for (double mean : {0.7, 5.0, 12.0, 40.0}) {
        expect_moments("Hill_poidev mean " + std::to_string(mean),
                       [&] {
                           double k = Hill_poidev(mean, &s.x, &s.y, &s.z);
                           EXPECT_EQ(k, std::floor(k));
                           EXPECT_GE(k, 0.0);
                           return k;
                       },
                       mean, mean, poisson_mu4(mean));
    }
}

}  // namespace
