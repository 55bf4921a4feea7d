// Tests of the kit's generators: ran1, ran2, gasdev, poidev and gammln.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "simulation/kit_random.h"
#include "simulation/sample_moments.h"

namespace {

// The seed is a copy that advances from draw to draw, so the caller's value is untouched. Passing
// a negative seed or 0 restarts the generator at the first draw; the later draws continue from the
// updated copy.
std::vector<double> draws(double (*gen)(long*), long seed, int count)
{
    std::vector<double> out;
    for (int i = 0; i < count; i++)
        out.push_back(gen(&seed));
    return out;
}

TEST(KitUniform, SameNegativeSeedSameSequence)
{
    struct Case {
        const char* name;
        double (*gen)(long*);
    };
    for (Case c : {Case{"ran1", ran1}, Case{"ran2", ran2}}) {
        std::vector<double> first = draws(c.gen, -12345, 50);
        draws(c.gen, -999, 7);  // another stream in between
        std::vector<double> again = draws(c.gen, -12345, 50);
        EXPECT_EQ(first, again) << c.name;
        EXPECT_NE(first, draws(c.gen, -12346, 50)) << c.name << ": neighbouring seeds";
    }
}

// A seed of 0 restarts a generator as a seed of 1 does, also mid-stream.
TEST(KitUniform, ZeroSeedRestartsLikeOne)
{
    struct Case {
        const char* name;
        double (*gen)(long*);
    };
    for (Case c : {Case{"ran1", ran1}, Case{"ran2", ran2}}) {
        std::vector<double> from_one = draws(c.gen, -1, 20);
        draws(c.gen, -777, 5);
        EXPECT_EQ(draws(c.gen, 0, 20), from_one) << c.name;
    }
}

TEST(KitUniform, StrictlyInsideTheUnitInterval)
{
    struct Case {
        const char* name;
        double (*gen)(long*);
    };
    for (Case c : {Case{"ran1", ran1}, Case{"ran2", ran2}}) {
        // These are the awkward starting values: 0 has no sign to flip, and the smallest long has
        // no positive counterpart, so plain negation would overflow. Only the first draw sees
        // them, since the state must be positive after each call.
        for (long seed : {-1L, 0L, -2147483647L, std::numeric_limits<long>::min()}) {
            long s = seed;
            for (int i = 0; i < 20000; i++) {
                double u = c.gen(&s);
                ASSERT_GT(u, 0.0) << c.name << " seed " << seed << " draw " << i;
                ASSERT_LT(u, 1.0) << c.name << " seed " << seed << " draw " << i;
                ASSERT_GT(s, 0) << c.name << ": the state stays positive";
            }
        }
    }
}

// The polar method makes two deviates from one accepted pair of uniforms. The second call hands
// out the stored one and so must leave the seed as it was.
TEST(Gasdev, SpareFollowsWithoutDrawing)
{
    long seed = -77;
    double first = gasdev(&seed);
    long after_first = seed;
    double second = gasdev(&seed);
    EXPECT_EQ(seed, after_first) << "the spare needs no uniform";
    EXPECT_NE(first, second);
}

TEST(Gasdev, NegativeSeedDropsTheSpare)
{
    // One call leaves a spare; a fresh negative seed must not return it.
    long seed = -77;
    double first = gasdev(&seed);
    seed = -77;
    // A spare that survived the restart would be returned here in place of the first deviate.
    EXPECT_EQ(gasdev(&seed), first);
}

TEST(Gasdev, DrawsFromRan2WithTheCallersSeed)
{
    // The first deviate from a fresh seed is the polar method on ran2's
    // first uniforms from that seed.
    long seed = -4242;
    double w1, w2, r;
    // Points outside the unit circle are redrawn, and so is the origin, where log(r) / r has no
    // finite value. The number of uniforms used thus varies with the seed, which is why the final
    // state is kept for comparison.
    do {
        w1 = 2.0 * ran2(&seed) - 1.0;
        w2 = 2.0 * ran2(&seed) - 1.0;
        r = w1 * w1 + w2 * w2;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);
    long replay_state = seed;

    seed = -4242;
    // The deviate built from the second uniform comes out first and the one from the first uniform
    // is the spare; swapping them would change every seeded sequence.
    EXPECT_EQ(gasdev(&seed), w2 * f);
    EXPECT_EQ(gasdev(&seed), w1 * f);
    EXPECT_EQ(seed, replay_state);
}

TEST(Poidev, WholeNumbersAndMeansWithoutADeviate)
{
    long seed = -5;
    for (double mean : {0.3, 3.0, 11.99, 12.0, 150.0}) {
        for (int i = 0; i < 200; i++) {
            double k = poidev(mean, &seed);
            ASSERT_EQ(k, std::floor(k)) << "mean " << mean;
            ASSERT_GE(k, 0.0) << "mean " << mean;
        }
    }
    EXPECT_EQ(poidev(0.0, &seed), 0.0);
    EXPECT_EQ(poidev(-2.0, &seed), 0.0);
    // The state is saved after the zero and negative means, so the check below covers just NaN and
    // infinity: neither may use up a uniform.
    long before = seed;
    EXPECT_TRUE(std::isnan(poidev(std::nan(""), &seed)));
    EXPECT_TRUE(std::isinf(poidev(std::numeric_limits<double>::infinity(), &seed)));
    EXPECT_EQ(seed, before);
}

TEST(KitGenerators, MomentsOverManyDraws)
{
    using namespace sample_moments;
    // The lambdas capture the seeds by reference, so each draw moves the stream on. Of the two, s2
    // runs on through ran2, gasdev and poidev, and adding or reordering checks there changes the
    // draws of those that follow.
    long s1 = -2718;
    expect_moments("ran1", [&] { return ran1(&s1); }, 0.5, 1.0 / 12.0, kUniformMu4);
    long s2 = -3141;
    expect_moments("ran2", [&] { return ran2(&s2); }, 0.5, 1.0 / 12.0, kUniformMu4);
    expect_moments("gasdev", [&] { return gasdev(&s2); }, 0.0, 1.0, kNormalMu4);
    for (double mean : {0.7, 5.0, 12.0, 40.0}) {
        // A Poisson variance equals its mean, so mean is passed twice. For mean 5, mu4 is 5 * 16 =
        // 80 and the variance may be off by 4 * sqrt((80 - 25) / 100000), about 0.094.
        expect_moments("poidev mean " + std::to_string(mean), [&] { return poidev(mean, &s2); }, mean,
                       mean, poisson_mu4(mean));
    }
}

TEST(Gammln, AgreesWithTheLibrary)
{
    // Absolute near the zeros at 1 and 2, relative elsewhere.
    constexpr double kTolerance = 1e-13;
    // The negative arguments are not whole numbers, as gamma has poles at 0 and the negative
    // integers; lgamma gives the log of the absolute value there.
    const double cases[] = {1e-8, 0.1, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 7.5, 10.0, 12.5,
                            21.0, 100.0, 1000.5, 1e6, 1e12, -0.5, -2.5, -10.3};
    for (double x : cases) {
        double got = gammln(x);
        double want = std::lgamma(x);
        // At x = 1 the wanted value is 0, and the floor of 1 keeps the tolerance at 1e-13 instead
        // of 0. At 1e6 the value is about 1.28e7, which allows about 1.3e-6.
        EXPECT_NEAR(got, want, kTolerance * std::fmax(1.0, std::fabs(want)))
            << "x = " << x << ": gammln " << got << ", lgamma " << want;
    }
    EXPECT_TRUE(std::isinf(gammln(std::numeric_limits<double>::infinity())));
    EXPECT_TRUE(std::isnan(gammln(std::nan(""))));
}

}  // namespace
