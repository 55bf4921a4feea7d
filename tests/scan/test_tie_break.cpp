// Tests of the tie breaks: the generator behind them, broken ranks as
// permutations within each tie group fixed by the seed, the transformation
// at the values as read, and the diagnostic of the ties with its warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "scan/tie_break.h"
#include "scan/tie_scan.h"
#include "model/gradient.h"
#include "model/loglik.h"
#include "model/model_fixture.h"
#include "numerics/minimize.h"
#include "support/show.h"

namespace {

// A table of families: loc[f][m] the index of member m of family f (0-based
// vectors), turned into the 1-based rows the functions read.
struct Table {
    explicit Table(const std::vector<std::vector<int>>& families)
    {
        n = static_cast<int>(families.size());
        ki.assign(n + 1, 0);
        rows.assign(n + 1, std::vector<int>());
        for (int i = 1; i <= n; i++) {
            ki[i] = static_cast<int>(families[i - 1].size());
            rows[i].assign(families[i - 1].begin(), families[i - 1].end());
            rows[i].insert(rows[i].begin(), 0);
        }
        pointers.assign(n + 1, nullptr);
        for (int i = 1; i <= n; i++)
            pointers[i] = rows[i].data();
        L = 0;
        for (const auto& f : families)
            for (int l : f)
                L = std::max(L, l);
    }
    int n;
    int L;
    std::vector<int> ki;
    std::vector<std::vector<int>> rows;
    std::vector<int*> pointers;
};

// The broken ranks of t from seed, in file order.
std::vector<int> broken_ranks(const Table& t, long seed)
{
    std::vector<std::vector<int>> out(t.rows);
    std::vector<int*> p(t.n + 1, nullptr);
    for (int i = 1; i <= t.n; i++)
        p[i] = out[i].data();
    break_ties(t.n, t.ki.data(), t.pointers.data(), t.L, seed, p.data());
    std::vector<int> flat;
    for (int i = 1; i <= t.n; i++)
        for (int j = 1; j <= t.ki[i]; j++)
            flat.push_back(out[i][j]);
    return flat;
}

std::vector<int> flat_indices(const Table& t)
{
    std::vector<int> flat;
    for (int i = 1; i <= t.n; i++)
        for (int j = 1; j <= t.ki[i]; j++)
            flat.push_back(t.rows[i][j]);
    return flat;
}

}  // namespace

// The generator against the published first outputs of SplitMix64 from a
// state of 0, and uniform_below within its range and without bias.
TEST(TieBreakGenerator, SplitMix64OutputsAndUniformWholeNumbers)
{
    TieBreakGenerator g = tie_break_generator(0);
    EXPECT_EQ(next_bits(g), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(next_bits(g), 0x6E789E6AA1B965F4ULL);
    EXPECT_EQ(next_bits(g), 0x06C45D188009454FULL);

    g = tie_break_generator(5);
    for (int k = 0; k < 100; k++)
        EXPECT_EQ(uniform_below(g, 1), 0u);
    // Three values over 30,000 draws: each count within 5 sd (about 82) of 10,000.
    long counts[3] = {0, 0, 0};
    for (int k = 0; k < 30000; k++) {
        std::uint64_t v = uniform_below(g, 3);
        ASSERT_LT(v, 3u);
        counts[v]++;
    }
    for (long c : counts)
        EXPECT_NEAR(static_cast<double>(c), 10000.0, 410.0) << counts[0] << " " << counts[1] << " " << counts[2];
    // A range just above 2⁶³ rejects almost half the draws and still ends.
    std::uint64_t big = (1ULL << 63) + 1;
    for (int k = 0; k < 100; k++)
        EXPECT_LT(uniform_below(g, big), big);
}

// Broken ranks for tables of tie groups: every rank 1..N once, each group's
// members on exactly the group's consecutive ranks, the same seed giving the
// same ranks and another seed another order where a group has room for one.
TEST(TieBreak, RanksArePermutationsWithinEachGroupFixedBySeed)
{
    struct Case {
        const char* name;
        std::vector<std::vector<int>> families;
        bool can_differ;  // some group of three or more, so two seeds surely differ
    };
    const std::vector<Case> cases = {
        {"no ties", {{3, 1}, {2}, {5, 4, 6}}, false},
        {"one pair", {{2, 1}, {2, 3}, {4}}, false},
        {"a large group at the bottom", {{1, 1, 3}, {1, 2, 1}, {1, 1}, {4, 1}}, true},
        {"every value tied", {{1, 1}, {1, 1, 1}, {1}, {1, 1, 1, 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Table t(c.families);
        std::vector<int> loc = flat_indices(t);
        std::vector<long> count(t.L + 1, 0);
        for (int l : loc)
            count[l]++;
        std::vector<long> below(t.L + 2, 0);
        for (int l = 1; l <= t.L; l++)
            below[l + 1] = below[l] + count[l];

        std::vector<int> ranks = broken_ranks(t, 11);
        std::vector<int> sorted = ranks;
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t r = 0; r < sorted.size(); r++)
            ASSERT_EQ(sorted[r], static_cast<int>(r) + 1) << show(ranks);
        for (std::size_t m = 0; m < ranks.size(); m++) {
            int l = loc[m];
            EXPECT_GT(ranks[m], below[l]) << "member " << m << " of group " << l << ": " << show(ranks);
            EXPECT_LE(ranks[m], below[l] + count[l]) << "member " << m << " of group " << l << ": " << show(ranks);
        }
        EXPECT_EQ(broken_ranks(t, 11), ranks);
        if (c.can_differ) {
            bool differ = false;
            for (long seed = 12; seed < 16; seed++)
                differ = differ || broken_ranks(t, seed) != ranks;
            EXPECT_TRUE(differ) << "four more seeds all gave " << show(ranks);
        }
        if (std::string(c.name) == "no ties") {
            EXPECT_EQ(ranks, loc) << "without ties the ranks are the indices themselves";
        }
    }
}

// The break is uniform over the orders of a group: over 6,000 seeds each of
// the six orders of a group of three comes up about 1,000 times (sd 29), and
// a member next to the group is never moved.
TEST(TieBreak, EveryOrderOfAGroupEquallyLikely)
{
    Table t({{2, 1}, {2, 2}});
    std::map<std::vector<int>, int> seen;
    for (long seed = 0; seed < 6000; seed++) {
        std::vector<int> ranks = broken_ranks(t, seed);
        ASSERT_EQ(ranks[1], 1);
        seen[ranks]++;
    }
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [ranks, times] : seen)
        EXPECT_NEAR(times, 1000, 150) << show(ranks);
}

// The group counts and the summary of a table.
TEST(TieBreak, SummaryCountsGroups)
{
    Table t({{1, 1, 3}, {1, 2, 1}, {1, 1}, {4, 2}});
    TieSummary s = summarise_ties(t.n, t.ki.data(), t.pointers.data(), t.L);
    EXPECT_EQ(s.individuals, 10);
    EXPECT_EQ(s.distinct, 4);
    EXPECT_EQ(s.largest_group, 6);
    EXPECT_EQ(s.tied_individuals, 8);  // the six 1s and the two 2s
}

// The transformation at the values as read: for groups of 2, 1 and 3 over
// six broken ranks whose log Λ are 0.5, 1.5 | 2 | 2.5, 3, 4, the columns are
// 1, 2 and 19/6.
TEST(TieBreak, TransformationIsTheGroupMeanOfLogLambda)
{
    const double logs[] = {0.5, 1.5, 2.0, 2.5, 3.0, 4.0};
    std::vector<double> Lambda(7);
    for (int r = 1; r <= 6; r++)
        Lambda[r] = std::exp(logs[r - 1]);
    std::vector<long> count = {0, 2, 1, 3};
    std::vector<double> column(4, -1.0);
    group_mean_transformation(3, count.data(), Lambda.data(), column.data());
    EXPECT_NEAR(column[1], 1.0, 1e-15);
    // A group of one gets log Λ at its rank, to the bit.
    EXPECT_EQ(column[2], std::log(Lambda[3]));
    EXPECT_NEAR(column[3], 19.0 / 6.0, 1e-15);
    EXPECT_EQ(column[3], (std::log(Lambda[4]) + std::log(Lambda[5]) + std::log(Lambda[6])) / 3.0);
}

// The mean squared standardised residual at given parameters, against the
// closed form of the two-family data set: family 1 has Σ = [[a, b], [b, a]],
// family 2 one member with Σ = a.
TEST(TieDiagnostic, ResidualMatchesClosedForm)
{
    InstalledDataSet data(two_family_data_set());
    std::vector<double> x = {0.0, 0.3, std::log(0.5), std::log(0.2), std::log(0.4), std::log(0.6)};
    logL(x.data(), ws());
    double a = 1.0 + 0.2 + 0.5, b = 0.5 * (0.2 + 0.5);
    double r1 = 1.0 * 0.3 - std::log(0.4), r2 = 0.0 * 0.3 - std::log(1.0);
    double q1 = (a * r1 * r1 - 2.0 * b * r1 * r2 + a * r2 * r2) / (a * a - b * b);
    double r3 = 0.5 * 0.3 - std::log(1.0);
    double q2 = r3 * r3 / a;
    EXPECT_NEAR(mean_squared_standardised_residual(*ws()), (q1 + q2) / 3.0, 1e-14);
}

// At the null optimum of a tied data set the residual equals the mean of
// g(ΔH) = ΔH / (e^ΔH − 1) over the members, ΔH the jump of H = log Λ at the
// member's value (0 for the smallest): the stationarity of the likelihood
// along H → (1 + ε)·H, β → (1 + ε)·β. With heavy ties it lies well below 1.
TEST(TieDiagnostic, ResidualAtTheNullOptimumIsTheMeanJumpTerm)
{
    struct Case {
        int levels;
        double below;  // the residual must lie below this
    };
    for (const Case& c : {Case{4, 0.9}, Case{40, 1.0}}) {
        SCOPED_TRACE("levels " + std::to_string(c.levels));
        InstalledDataSet data(random_data_set(7, 40, 2, 4, 1, c.levels));
        std::vector<double> z(static_cast<std::size_t>(installed_run().Ep + installed_run().EL + 2), 0.0);
        z[installed_run().Ep + 1] = std::log(0.5);
        for (int l = 1; l <= installed_run().EL; l++)
            z[installed_run().Ep + 1 + l] = std::log(1.0 / installed_run().En0);
        int iter = 0;
        double fret = 0.0;
        dfpmin(z.data(), installed_run().Ep + installed_run().EL + 1, 1e-12, &iter, &fret, logL1, d1logL1, ws(), ws()->kit);
        logL1(z.data(), ws());
        double residual = mean_squared_standardised_residual(*ws());

        double jumps = 0.0;
        for (int i = 1; i <= installed_run().En; i++)
            for (int j = 1; j <= installed_run().Eki[i]; j++) {
                int l = installed_run().ElocY[i][j];
                if (l == 1)
                    continue;
                double dh = std::log(ws()->ELambda[l]) - std::log(ws()->ELambda[l - 1]);
                jumps += dh / std::expm1(dh);
            }
        EXPECT_NEAR(residual, jumps / installed_run().En0, 1e-5);
        EXPECT_LT(residual, c.below);
    }
}

// The warning's rule: the residual against an untied trait's of the same
// size, 1 − 4.5/N (0.985 at N = 300): below 0.82 of it the LRT collapses,
// below 0.95 it costs power, else the ties cost nothing and nothing is said.
// The cases are the residuals measured at K equal tie classes of 300 sibs.
TEST(TieDiagnostic, WarningRuleAndLines)
{
    struct Case {
        long individuals;
        double residual;
        TieCost cost;
    };
    const Case cases[] = {
        {300, 0.640, TieCost::collapse},  // K = 6: no power at all
        {300, 0.785, TieCost::collapse},  // K = 12: power 0.11 against 0.56
        {300, 0.839, TieCost::power},     // K = 18: level 1.6%, power 0.38 against 0.60
        {300, 0.903, TieCost::power},     // K = 36: power at 0.1% 0.07 against 0.13
        {300, 0.926, TieCost::power},     // K = 50: 0.10 against 0.13
        {300, 0.946, TieCost::none},      // K = 75: as broken
        {300, 0.957, TieCost::none},      // K = 100
        {300, 0.9358, TieCost::none},     // 0.95 of 0.985 is 0.93575
        {300, 0.9357, TieCost::power},
        // A small trait's own residual is lower: 0.93 at 51 individuals untied.
        {51, 0.930, TieCost::none},
        {51, 0.80, TieCost::power},
        {300, std::nan(""), TieCost::collapse},
    };
    for (const Case& c : cases) {
        TieSummary s;
        s.individuals = c.individuals;
        s.distinct = 10;
        EXPECT_EQ(tie_cost(s, c.residual), c.cost) << c.individuals << " individuals, residual " << c.residual;
        EXPECT_EQ(tie_warning_needed(s, c.residual), c.cost != TieCost::none);
    }

    TieSummary s;
    s.individuals = 305;
    s.distinct = 32;
    s.largest_group = 41;
    s.tied_individuals = 297;
    EXPECT_EQ(tie_diagnostic_kept(s, 0.6049),
              "tvcscan: warning: the trait has 32 distinct values among 305 individuals (up to 41 share one); the "
              "fit compresses such ties (mean squared standardised residual 0.605 at the null fit, about 0.985 for "
              "an untied trait of this size)\n"
              "tvcscan: with ties like these the LRT is 0 or nearly so at every position, with a locus or without: "
              "this scan cannot show linkage. --ties break would give tied values distinct ranks in a random order "
              "(from --seed) and scan those; in simulations that kept the 5% level and most of the power\n");
    s.distinct = 200;
    EXPECT_EQ(tie_diagnostic_kept(s, 0.97), "");
    EXPECT_EQ(tie_diagnostic_broken(s, 0.984, 3),
              "tvcscan: ties broken at random (seed 3): 297 of 305 individuals shared a value with others (200 "
              "distinct values, up to 41 sharing one) and are scanned as distinct ranks; mean squared standardised "
              "residual at the null fit 0.984\n");
}

// The reported break of K: the middle one in increasing LRT, equal LRTs in
// the order of their breaks, a NaN above every number; and the line with the
// smallest and largest LRT.
TEST(TieBreaks, MedianBreakAndItsLine)
{
    struct Case {
        std::vector<double> lrt;
        int median;
    };
    const double nan = std::nan("");
    const Case cases[] = {
        {{1.5}, 0},
        {{3.0, 1.0, 2.0}, 2},
        {{0.0, 0.0, 0.0}, 1},
        {{0.0, 2.0, 0.0}, 2},
        {{nan, 1.0, 2.0}, 2},
        {{4.0, 0.5, 9.0, 2.5, 7.0}, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(median_break(c.lrt), c.median) << show(c.lrt);
    EXPECT_EQ(tie_breaks_line(1, 7, {3.0, 1.0, 2.0}),
              "tvcscan: 1 7: LRT over 3 tie breaks from 1.000000 to 3.000000, the median reported\n");
}
