// Tests of the trait value table, the trait summary, the model storage and
// the pooled data sorted by trait value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "input/trait_table.h"
#include "model/fit_workspace.h"
#include "numerics/arrays.h"
#include "support/show.h"

namespace {

using Families = std::vector<std::vector<double>>;
using ::show;  // the vector form, beside the forms of this file

std::string show(const Families& f)
{
    std::string s;
    for (const auto& family : f)
        s += show(family) + " ";
    return s;
}

// Each row is copied to doubles so that the vector form of show prints it.
std::string show(const std::vector<std::vector<int>>& f)
{
    std::string s;
    for (const auto& family : f) {
        std::vector<double> d(family.begin(), family.end());
        s += show(d) + " ";
    }
    return s;
}

// The family state as the phenotype input leaves it: trait values y, and
// for each member its covariates (all members have p of them).
struct FamilyState {
    // Copies the zero-based input into arrays that start at 1. A family's covariates lie in one
    // row, member after member: with p = 2, covariate 1 of member 3 goes to cell (3 - 1) * 2 + 1 =
    // 5. With p = 0 the covariates argument is not indexed and may be empty.
    FamilyState(const Families& y, const std::vector<Families>& covariates, int p)
    {
        run.En = static_cast<int>(y.size());
        run.Ep = p;
        run.Epnorm = p + 1;
        // The width of a row is at least 2, so three families of one member each still get Ekmax =
        // 2 and four cells per family in the pair matrices.
        run.Ekmax = 2;
        for (const auto& family : y)
            run.Ekmax = std::max(run.Ekmax, static_cast<int>(family.size()));
        run.Eki = ivector(1, run.En);
        run.EY = dmatrix(1, run.En, 1, run.Ekmax);
        run.EX = dmatrix(1, run.En, 1, static_cast<long>(run.Ekmax) * run.Ep);
        run.ElocY = imatrix(1, run.En, 1, run.Ekmax);
        // Room for the case in which no two individuals share a value; run.EL later tells how many
        // entries are in use.
        run.EuniqY = dvector(1, static_cast<long>(run.Ekmax) * run.En);
        for (int i = 1; i <= run.En; i++) {
            run.Eki[i] = static_cast<int>(y[i - 1].size());
            for (int j = 1; j <= run.Eki[i]; j++) {
                run.EY[i][j] = y[i - 1][j - 1];
                for (int c = 1; c <= run.Ep; c++)
                    run.EX[i][(j - 1) * run.Ep + c] = covariates[i - 1][j - 1][c - 1];
            }
        }
    }

    // The struct owns raw arrays that its destructor frees, so a copy would free them a second
    // time.
    FamilyState(const FamilyState&) = delete;
    FamilyState& operator=(const FamilyState&) = delete;

    ~FamilyState()
    {
        // The bounds given to the free calls must be those of the allocation. They are worked out
        // again from En, Ep and Ekmax, so a test must leave these three unchanged.
        long kn = static_cast<long>(run.Ekmax) * run.En;
        // A null x means that allocate() has not run, and then the pooled arrays and pair matrices
        // do not exist.
        if (x != nullptr) {
            free_dvector(x, 1, kn + run.Ep + 2);
            free_dmatrix(run.EX0, 1, kn, 1, run.Ep);
            free_dvector(run.EY0, 1, kn);
            free_ivector(run.ElocY0, 1, kn);
            free_dmatrix(pairs.p, 1, run.En, 1, static_cast<long>(run.Ekmax) * run.Ekmax);
            free_dmatrix(pairs.m, 1, run.En, 1, static_cast<long>(run.Ekmax) * run.Ekmax);
        }
        free_dvector(run.EuniqY, 1, kn);
        free_imatrix(run.ElocY, 1, run.En, 1, run.Ekmax);
        free_dmatrix(run.EX, 1, run.En, 1, static_cast<long>(run.Ekmax) * run.Ep);
        free_dmatrix(run.EY, 1, run.En, 1, run.Ekmax);
        free_ivector(run.Eki, 1, run.En);
    }

    // Call it at most once per state: x is overwritten, and the destructor frees one vector only.
    void allocate() { x = allocate_model_storage(run, &pairs); }

    RunData run;
    PairMatrices pairs;   // once allocated
    double* x = nullptr;  // the parameter vector, once allocated
};

FamilyState without_covariates(const Families& y)
{
    // The result is built directly in the caller's object, which is why this compiles although
    // copying is deleted.
    return FamilyState(y, {}, 0);
}

// Valid only after data_managment has set run.EL; entries beyond EL are left out.
std::vector<double> table(const RunData& run)
{
    return std::vector<double>(run.EuniqY + 1, run.EuniqY + run.EL + 1);
}

// Each row is cut at the family's own size, so the unused cells of a family smaller than Ekmax do
// not enter the comparison.
std::vector<std::vector<int>> positions(const RunData& run)
{
    std::vector<std::vector<int>> loc;
    for (int i = 1; i <= run.En; i++)
        loc.emplace_back(run.ElocY[i] + 1, run.ElocY[i] + run.Eki[i] + 1);
    return loc;
}

// A position is the 1-based index of the member's value in the ascending table: for {3, 1} and {2,
// 3} the table is 1, 2, 3, so the members get 3, 1 and 2, 3.
TEST(TraitTable, DistinctValuesAndEachMembersPosition)
{
    struct Case {
        const char* what;
        Families y;
        std::vector<double> uniq;
        std::vector<std::vector<int>> loc;
    };
    // The next double above 1. It must get an entry of its own, so values have to be compared
    // exactly and not within a tolerance.
    const double one_up = std::nextafter(1.0, 2.0);
    const Case cases[] = {
        {"two families", {{3, 1}, {2, 3}}, {1, 2, 3}, {{3, 1}, {2, 3}}},
        {"all equal", {{5, 5}, {5}, {5, 5, 5}}, {5}, {{1, 1}, {1}, {1, 1, 1}}},
        {"last bit differs", {{one_up, 1.0}}, {1.0, one_up}, {{2, 1}}},
        {"signed zeros are equal", {{0.0, -0.0}, {1}}, {0.0, 1}, {{1, 1}, {2}}},
        {"two values", {{4}, {-4}}, {-4, 4}, {{2}, {1}}},
        {"ties across families", {{2, 7, 2}, {7, 1}, {2}}, {1, 2, 7}, {{2, 3, 2}, {3, 1}, {2}}},
        {"largest value is the last entry", {{9, 8, 7, 6, 5, 4, 3, 2, 1}},
         {1, 2, 3, 4, 5, 6, 7, 8, 9}, {{9, 8, 7, 6, 5, 4, 3, 2, 1}}},
        {"even table", {{10, 20, 30, 40, 50, 60, 70, 80}},
         {10, 20, 30, 40, 50, 60, 70, 80}, {{1, 2, 3, 4, 5, 6, 7, 8}}},
    };
    for (const Case& c : cases) {
        FamilyState state = without_covariates(c.y);
        RunData& run = state.run;
        data_managment(run.En, run.Eki, run.EY, &run.EL, run.EuniqY, run.ElocY);
        EXPECT_EQ(run.EL, static_cast<int>(c.uniq.size())) << c.what << ": " << show(c.y);
        // The vectors are compared with ==, for which 0.0 and -0.0 are equal, so the table may
        // keep either zero.
        EXPECT_EQ(table(run), c.uniq) << c.what << ": table " << show(table(run));
        EXPECT_EQ(positions(run), c.loc) << c.what << ": positions " << show(positions(run));
        for (int i = 1; i <= run.En; i++)
            for (int j = 1; j <= run.Eki[i]; j++)
                EXPECT_EQ(run.EY[i][j], c.y[i - 1][j - 1]) << c.what << ": trait values changed";
    }
}

TEST(TraitTable, MoreThanThirtyMembersPerFamilyFit)
{
    // One family of 35 members with values j mod 7: the scratch list must
    // hold all 35 (the sanitizer build checks the bounds).
    Families y(1);
    std::vector<std::vector<int>> loc(1);
    // All of 0 to 6 occur, so value v stands at position v + 1: member 8 has value 1 and position
    // 2, member 35 has value 0 and position 1.
    for (int j = 1; j <= 35; j++) {
        y[0].push_back(j % 7);
        loc[0].push_back(j % 7 + 1);
    }
    FamilyState state = without_covariates(y);
    RunData& run = state.run;
    data_managment(run.En, run.Eki, run.EY, &run.EL, run.EuniqY, run.ElocY);
    EXPECT_EQ(table(run), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(positions(run), loc) << show(positions(run));
}

TEST(TraitTable, AgreesWithSortedUniqueValuesOnRandomFamilies)
{
    // The fixed seed makes a failing round repeat on the next run with the same standard library.
    std::mt19937 gen(11);
    for (int round = 0; round < 40; round++) {
        // Up to 40 members per family: more than 30 per family must fit too.
        int n = 1 + round % 5;
        // Rounds 0 to 4 draw the large families, with one to five families each; later rounds stay
        // at six members or fewer.
        std::uniform_int_distribution<int> size(1, round < 5 ? 40 : 6);
        // The range grows from 0..2 in round 0, where ties are common, to 0..119 in round 39,
        // where they are rarer.
        std::uniform_int_distribution<int> value(0, 2 + round * 3);
        Families y(n);
        for (auto& family : y) {
            int k = size(gen);
            // Equal integers give the same double after the product, so ties remain exact.
            for (int j = 0; j < k; j++)
                family.push_back(value(gen) * 0.1);
        }
        // Keeps at least two individuals in every round.
        if (n == 1 && y[0].size() == 1)
            y[0].push_back(0.3);
        FamilyState state = without_covariates(y);
        RunData& run = state.run;
        data_managment(run.En, run.Eki, run.EY, &run.EL, run.EuniqY, run.ElocY);

        std::vector<double> all;
        for (const auto& family : y)
            all.insert(all.end(), family.begin(), family.end());
        std::sort(all.begin(), all.end());
        // std::unique drops only neighbouring duplicates, so it relies on the sort before it.
        all.erase(std::unique(all.begin(), all.end()), all.end());
        // Stops the test on a wrong table, because the loop below looks values up in it.
        ASSERT_EQ(table(run), all) << show(y);
        for (int i = 1; i <= run.En; i++)
            for (int j = 1; j <= run.Eki[i]; j++)
                EXPECT_EQ(run.EuniqY[run.ElocY[i][j]], run.EY[i][j]) << show(y) << " family " << i << " member " << j;
    }
}

// Both lo and hi are inclusive, and the answer is an index into the whole array, not an offset
// from lo.
TEST(LocatePos, LargestEntryNotAboveTheValue)
{
    struct Case {
        int lo, hi;
        double y;
        int expected;
    };
    // a[1..7] = 1, 3, 5, 7, 9, 11, 13
    std::vector<double> a = {0, 1, 3, 5, 7, 9, 11, 13};
    // For 6.5 the answer is 3, as a[3] = 5 and a[4] = 7. With the range 3 to 6 and y = 20 it is 6,
    // although a[7] = 13 is also below 20. Every case has y at least a[lo], so an entry that fits
    // exists.
    const Case cases[] = {
        {1, 7, 1, 1},    {1, 7, 2, 1},    {1, 7, 3, 2},    {1, 7, 4, 2},    {1, 7, 6.5, 3},
        {1, 7, 7, 4},    {1, 7, 10, 5},   {1, 7, 12.9, 6}, {1, 7, 13, 7},   {1, 7, 1e9, 7},
        {3, 6, 5, 3},    {3, 6, 8, 4},    {3, 6, 11, 6},   {3, 6, 20, 6},   {2, 2, 3, 2},
        {4, 5, 7.5, 4},  {1, 2, 2.9, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(locate_pos(a.data(), c.lo, c.hi, c.y), c.expected)
            << "lo " << c.lo << " hi " << c.hi << " y " << c.y;
}

// The squared deviations are divided by n - 1: for 1, 2, 3, 4 they add up to 5 about the mean 2.5,
// which gives sqrt(5 / 3).
TEST(TraitSummary, MeanAndSampleStandardDeviation)
{
    struct Case {
        const char* what;
        Families y;
        double mean, sd;
    };
    // A NAN for sd marks a case whose deviation is not compared. In the last case a sum in
    // ascending order would lose both ones and give a mean of 0 instead of 0.25, so the order of
    // summation shows in the result.
    const Case cases[] = {
        {"two individuals", {{1}, {3}}, 2.0, std::sqrt(2.0)},
        {"four values", {{1, 2}, {3, 4}}, 2.5, std::sqrt(5.0 / 3.0)},
        {"all equal", {{5, 5}, {5}}, 5.0, 0.0},
        // In member order the sum is ((1e16 + 1) - 1e16) + 1 = 1, as rounded.
        {"sums run in member order", {{1e16, 1}, {-1e16, 1}}, 0.25, NAN},
    };
    for (const Case& c : cases) {
        FamilyState state = without_covariates(c.y);
        RunData& run = state.run;
        // No case expects -1, so an output that was not written is noticed.
        double mean = -1.0, sd = -1.0;
        trait_summary(run, &mean, &sd);
        EXPECT_EQ(mean, c.mean) << c.what << ": " << show(c.y);
        // NaN compares unequal even to itself, so EXPECT_EQ could not be used for it.
        if (!std::isnan(c.sd)) {
            EXPECT_EQ(sd, c.sd) << c.what << ": " << show(c.y);
        }
    }
}

TEST(ModelStorage, EveryArrayHasItsFullRangeAndPairMatricesStartAtZero)
{
    struct Case {
        Families y;
        int p;
    };
    // In the second case k = 4 and kn = 4 * 2 = 8, so each family has 16 pair cells and the last
    // parameter is x[8 + 2 + 2] = x[12].
    const Case cases[] = {{{{1}, {2}, {3}}, 0}, {{{1, 2, 3, 4}, {5}}, 2}, {{{1, 2}, {3, 4, 5}}, 1}};
    for (const Case& c : cases) {
        std::vector<Families> x;
        for (const auto& family : c.y)
            x.push_back(Families(family.size(), std::vector<double>(c.p, 1.0)));
        FamilyState state(c.y, x, c.p);
        RunData& run = state.run;
        state.allocate();
        const int k = run.Ekmax;
        const long kn = static_cast<long>(k) * run.En;
        for (int i = 1; i <= run.En; i++)
            for (int cell = 1; cell <= k * k; cell++) {
                // This has to come before the writes below. All k * k cells must be zero, also
                // those beyond the size of a smaller family.
                EXPECT_EQ(state.pairs.m[i][cell], 0.0) << "family " << i << " cell " << cell;
                EXPECT_EQ(state.pairs.p[i][cell], 0.0) << "family " << i << " cell " << cell;
            }
        // The last cell of each array is writable (the sanitizer build checks
        // that it lies inside the allocation).
        for (int i = 1; i <= run.En; i++)
            state.pairs.m[i][k * k] = state.pairs.p[i][k * k] = 1.0;
        // And so is a fit's workspace for the data.
        FitWorkspace* w = new_fit_workspace(run);
        for (int a = 1; a <= k; a++) {
            // These rows have one column more than there are covariates.
            w->EXi[a][run.Ep + 1] = 1.0;
            w->ESigmai[a][k] = w->EinvSigmai[a][k] = w->ESigmaMi[a][k] = w->ESigmaPi[a][k] = 1.0;
        }
        w->Ebeta[run.Ep + 1] = 1.0;
        w->Elambda[kn] = w->ELambda[kn] = 1.0;
        // The workspace does not belong to FamilyState, so it is released here.
        delete_fit_workspace(w);
        run.EY0[kn] = 1.0;
        run.ElocY0[kn] = 1;
        // Without covariates a row of EX0 has no cells, and there is nothing to write to.
        if (run.Ep > 0)
            run.EX0[kn][run.Ep] = 1.0;
        state.x[kn + run.Ep + 2] = 1.0;
    }
}

// Pooled rows: trait value and covariates of each individual in sorted order.
struct Pooled {
    std::vector<double> y;
    Families x;
    std::vector<int> rank;
};

// Needs build_pooled_data to have run. With Ep = 0 each row of x is an empty vector, as the case
// without covariates expects.
Pooled pooled(const RunData& run)
{
    Pooled p;
    for (int k = 1; k <= run.En0; k++) {
        p.y.push_back(run.EY0[k]);
        p.x.emplace_back(run.EX0[k] + 1, run.EX0[k] + run.Ep + 1);
        p.rank.push_back(run.ElocY0[k]);
    }
    return p;
}

TEST(PooledData, RowsFollowTheirTraitValuesAndRanksAreDense)
{
    struct Case {
        const char* what;
        Families y;
        std::vector<Families> x;
        Pooled expected;
    };
    // In the expected rows the first covariate has become (x - 40) / 15, so 130 gives 6 and 25
    // gives -1, while the second is unchanged. Equal trait values share a rank and the next value
    // gets the next number: 1.5, 2, 2, 7 have ranks 1, 2, 2, 3.
    const Case cases[] = {
        // Of the two values 2, the second member of family 1 stays first.
        {"sorted with a tie",
         {{7, 2}, {1.5, 2}},
         {{{100, 1}, {115, 2}}, {{130, 3}, {145, 4}}},
         {{1.5, 2, 2, 7}, {{6, 3}, {5, 2}, {7, 4}, {4, 1}}, {1, 2, 2, 3}}},
        // All values equal: the heap sort rotates the rows by one.
        {"all equal",
         {{5, 5}, {5}},
         {{{40, 1}, {55, 2}}, {{25, 3}}},
         {{5, 5, 5}, {{1, 2}, {-1, 3}, {0, 1}}, {1, 1, 1}}},
        {"first covariate rescaled only",
         {{1, 2, 3}},
         {{{55, 55}, {40, 40}, {25, 25}}},
         {{1, 2, 3}, {{1, 55}, {0, 40}, {-1, 25}}, {1, 2, 3}}},
        {"one covariate",
         {{3}, {1}},
         {{{70}}, {{10}}},
         {{1, 3}, {{-2}, {2}}, {1, 2}}},
        {"no covariates",
         {{3, 3}, {1}, {9, 1}},
         {},
         {{1, 1, 3, 3, 9}, {{}, {}, {}, {}, {}}, {1, 1, 2, 2, 3}}},
    };
    for (const Case& c : cases) {
        // The first member of the first family sets the count for everyone.
        int p = c.x.empty() ? 0 : static_cast<int>(c.x[0][0].size());
        FamilyState state(c.y, c.x, p);
        RunData& run = state.run;
        // The value table comes first, since the ranks checked below are indexes into it. The
        // pooled arrays must then be allocated before build_pooled_data fills them.
        data_managment(run.En, run.Eki, run.EY, &run.EL, run.EuniqY, run.ElocY);
        state.allocate();
        build_pooled_data(run);
        ASSERT_EQ(run.En0, static_cast<int>(c.expected.y.size())) << c.what;
        Pooled got = pooled(run);
        EXPECT_EQ(got.y, c.expected.y) << c.what << ": " << show(got.y);
        // Pins the order within ties as well: for three equal values a stable sort would put {0,
        // 1} first and fail here.
        EXPECT_EQ(got.x, c.expected.x) << c.what << ": " << show(got.x);
        // Converted to doubles only for the failure message.
        std::vector<double> rank(got.rank.begin(), got.rank.end());
        EXPECT_EQ(got.rank, c.expected.rank) << c.what << ": " << show(rank);
        // Links each rank to the table itself, independently of the expected numbers above.
        for (int k = 1; k <= run.En0; k++)
            EXPECT_EQ(run.EuniqY[run.ElocY0[k]], run.EY0[k]) << c.what << ": rank of row " << k;
        // The family covariates keep the values as read.
        for (int i = 1; i <= run.En; i++)
            for (int j = 1; j <= run.Eki[i]; j++)
                for (int cov = 1; cov <= run.Ep; cov++)
                    EXPECT_EQ(run.EX[i][(j - 1) * run.Ep + cov], c.x[i - 1][j - 1][cov - 1]) << c.what;
    }
}

}  // namespace
