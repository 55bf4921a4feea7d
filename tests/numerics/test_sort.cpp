// Tests of the keyed heap sort, the row-pointer quicksorts and the plain heap
// sort: where equal keys end, that rows and second values follow their keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/arrays.h"
#include "numerics/sort.h"
#include "support/show.h"

namespace {

// Entry e (1-based) of a tagged input: row e holds (e, 10e, ...), v[e] = 100 + e.
// After a sort, the row tag of each position tells which entry came there.
struct Tagged {
    // n is the number of entries and m the number of row columns. With m = 0 the rows hold no tag,
    // so origins_of_rows(), which reads column 1, must not be called.
    int n, m;
    double* k;
    double* v;
    double** R;
    // The row pointers as allocated, 0-based: rows_before[e - 1] belongs to R[e].
    std::vector<double*> rows_before;

    // Takes 0-based keys and lays them out from index 1, as the sorts expect. The object owns the
    // three arrays.
    Tagged(const std::vector<double>& keys, int width) : n(static_cast<int>(keys.size())), m(width)
    {
        k = dvector(1, n);
        v = dvector(1, n);
        R = dmatrix(1, n, 1, m);
        for (int e = 1; e <= n; e++) {
            k[e] = keys[e - 1];
            v[e] = 100 + e;
            // Column 1 is the bare tag and column c > 1 holds 10(c - 1) times it, so entry 4 with
            // m = 3 gets 4, 40, 80. Any column can then be checked against the tag.
            for (int c = 1; c <= m; c++)
                R[e][c] = e * (c == 1 ? 1 : 10 * (c - 1));
            rows_before.push_back(R[e]);
        }
    }
    ~Tagged()
    {
        // The frees repeat the index bounds used in the constructor.
        free_dvector(k, 1, n);
        free_dvector(v, 1, n);
        free_dmatrix(R, 1, n, 1, m);
    }
    // Copies k[1] to k[n]; the end pointer k + n + 1 is one past the last key.
    std::vector<double> keys() const { return std::vector<double>(k + 1, k + n + 1); }
    // The entry whose second value now sits at each position.
    std::vector<int> origins_of_v() const
    {
        std::vector<int> o;
        for (int e = 1; e <= n; e++)
            o.push_back(static_cast<int>(v[e]) - 100);
        return o;
    }
    // The entry whose row now sits at each position; -1 if a row came apart.
    std::vector<int> origins_of_rows() const
    {
        std::vector<int> o;
        for (int e = 1; e <= n; e++) {
            // The tag is believed only if the other columns are its multiples: tag 2 with m = 3
            // needs 20 and 40 beside it. A sort that moved part of a row would give -1 here.
            int tag = static_cast<int>(R[e][1]);
            bool whole = true;
            for (int c = 2; c <= m; c++)
                whole = whole && R[e][c] == tag * 10 * (c - 1);
            o.push_back(whole ? tag : -1);
        }
        return o;
    }
};

// One input and its expected permutation, with 1-based entry numbers. For keys {3, 1, 2} the
// origins are {2, 3, 1}, because the smallest key was entry 2. The quicksort tests use the same
// type.
struct Sort3Case {
    std::vector<double> keys;
    std::vector<int> origins;  // entry that ends at each position
};

TEST(Sort3, EntriesEndWhereTheHeapStepsLeaveThem)
{
    // These origins pin the exact order of ties, which is not the input order: {7, 7} ends
    // reversed, while the two 1s of {1, 2, 1} keep their order. A sort that is correct but treats
    // ties otherwise fails here.
    const Sort3Case cases[] = {
        {{2, 1}, {2, 1}},
        {{1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}},
        {{3, 1, 2}, {2, 3, 1}},
        {{5, 4, 3, 2, 1}, {5, 4, 3, 2, 1}},
        // The sift stops at a child with a key equal to the held one.
        {{1, 2, 1}, {1, 3, 2}},
        // All keys equal: a rotation by one.
        {{7, 7}, {2, 1}},
        {{7, 7, 7}, {2, 3, 1}},
        {{7, 7, 7, 7, 7, 7}, {2, 3, 4, 5, 6, 1}},
        {{0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5}, {2, 3, 4, 5, 6, 7, 1}},
    };
    for (const Sort3Case& c : cases) {
        Tagged t(c.keys, 3);
        sort3(t.n, t.k, t.m, t.R, t.v);
        std::vector<double> sorted = c.keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(t.keys(), sorted) << "keys " << show(c.keys);
        EXPECT_EQ(t.origins_of_rows(), c.origins)
            << "keys " << show(c.keys) << ": rows came from " << show(t.origins_of_rows())
            << ", expected " << show(c.origins);
        EXPECT_EQ(t.origins_of_v(), c.origins)
            << "keys " << show(c.keys) << ": second values came from " << show(t.origins_of_v());
        // sort3 must move the contents of the rows and leave the pointers in R alone, in contrast
        // to the quicksorts below, which are handed a separate pointer array.
        for (int e = 1; e <= t.n; e++)
            EXPECT_EQ(t.R[e], t.rows_before[e - 1]) << "row pointer " << e << " moved";
    }
}

TEST(Sort3, WithoutRowsOnlyTheVectorsMove)
{
    // Width 0 and a null row matrix go together: sort3 must then not touch any row. The expected
    // origins equal those of the same keys sorted with rows above.
    Tagged t({3, 1, 2}, 0);
    sort3(t.n, t.k, 0, nullptr, t.v);
    EXPECT_EQ(t.keys(), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(t.origins_of_v(), (std::vector<int>{2, 3, 1}));
}

TEST(Sort3, SecondVectorMayBeTheKeyVector)
{
    const std::vector<double> keys = {4, 2, 2, 9, 1, 2};
    Tagged separate(keys, 2);
    sort3(separate.n, separate.k, separate.m, separate.R, separate.v);
    Tagged aliased(keys, 2);
    // The key vector is passed in both roles, so the second value written at a position must be
    // the key itself. The three equal 2s make the comparison of row origins sensitive to any
    // change in the path the sort takes.
    sort3(aliased.n, aliased.k, aliased.m, aliased.R, aliased.k);
    EXPECT_EQ(aliased.keys(), (std::vector<double>{1, 2, 2, 2, 4, 9}));
    EXPECT_EQ(aliased.origins_of_rows(), separate.origins_of_rows())
        << "rows " << show(aliased.origins_of_rows()) << " vs "
        << show(separate.origins_of_rows());
}

TEST(Sort3, FewerThanTwoEntriesAreLeftAlone)
{
    Tagged t({5}, 2);
    sort3(1, t.k, t.m, t.R, t.v);
    EXPECT_EQ(t.keys(), (std::vector<double>{5}));
    EXPECT_EQ(t.origins_of_rows(), (std::vector<int>{1}));
    // With n = 0 even the entry at index 1 is outside the input, so its key must still be 5.
    sort3(0, t.k, t.m, t.R, t.v);
    EXPECT_EQ(t.keys(), (std::vector<double>{5}));
}

// Keys drawn from few values, so that most inputs hold ties.
std::vector<double> random_keys(std::mt19937& gen, int n, int distinct)
{
    // Both bounds of the distribution are inclusive, so distinct - 1 gives exactly that many
    // possible values; distinct must be at least 1.
    std::uniform_int_distribution<int> draw(0, distinct - 1);
    std::vector<double> keys;
    // Quarter steps from -1.0 are exact in binary, so keys can be compared with ==. With distinct
    // = 5 the values are -1, -0.75, -0.5, -0.25 and 0.
    for (int i = 0; i < n; i++)
        keys.push_back(draw(gen) * 0.25 - 1.0);
    return keys;
}

// Sorted keys, rows and second values still paired with their own keys, and
// every entry present once.
void expect_sorted_and_paired(const std::vector<double>& input, const std::vector<double>& keys,
                              const std::vector<int>& row_origins,
                              const std::vector<int>& v_origins)
{
    std::vector<double> sorted = input;
    std::sort(sorted.begin(), sorted.end());
    // A fatal failure leaves this helper at once, so the loop below runs only when keys has the
    // same length as input.
    ASSERT_EQ(keys, sorted) << "input " << show(input);
    std::vector<int> seen(input.size() + 1, 0);
    for (std::size_t s = 0; s < keys.size(); s++) {
        int o = row_origins[s];
        // The range check comes before o is used as an index, and it also catches the -1 of a row
        // that came apart.
        ASSERT_TRUE(o >= 1 && o <= static_cast<int>(input.size())) << "input " << show(input);
        // Compares keys, not entry numbers, so tied entries may end in any order.
        EXPECT_EQ(input[o - 1], keys[s]) << "input " << show(input) << ": row at " << s + 1;
        EXPECT_EQ(v_origins[s], o) << "input " << show(input) << ": second value at " << s + 1;
        seen[o]++;
    }
    // Catches a duplicated entry that the key check cannot see: for input {2, 2}, origins {1, 1}
    // pass everything above, but entry 2 was lost.
    for (std::size_t e = 1; e <= input.size(); e++)
        EXPECT_EQ(seen[e], 1) << "input " << show(input) << ": entry " << e;
}

TEST(Sort3, AgreesWithStdSortOnRandomInput)
{
    // The fixed seed lets a failing input be drawn again by rerunning the test.
    std::mt19937 gen(20240601);
    for (int n : {2, 3, 4, 7, 8, 16, 31, 100}) {
        for (int distinct : {2, 5, 1000}) {
            std::vector<double> keys = random_keys(gen, n, distinct);
            Tagged t(keys, 2);
            sort3(t.n, t.k, t.m, t.R, t.v);
            expect_sorted_and_paired(keys, t.keys(), t.origins_of_rows(), t.origins_of_v());
        }
    }
}

// Rows of a quicksort test: P[e] points at a row whose column 1 is its tag.
struct PointerRows {
    int n;
    // R owns the rows and P is a second array of pointers to them. The sorts get P, so R keeps the
    // pointers in the order free_dmatrix is given them back.
    double** R;
    double** P;
    explicit PointerRows(int count) : n(count)
    {
        R = dmatrix(1, n, 1, 2);
        // One slot more than the rows, because entries start at 1; slot 0 is set to null and
        // unused.
        P = new double*[n + 1];
        P[0] = nullptr;
        for (int e = 1; e <= n; e++) {
            R[e][1] = e;
            R[e][2] = 10 * e;
            P[e] = R[e];
        }
    }
    ~PointerRows()
    {
        delete[] P;
        free_dmatrix(R, 1, n, 1, 2);
    }
    // Reads through P, so it reports the order the sort produced; a row whose two columns disagree
    // gives -1.
    std::vector<int> origins() const
    {
        std::vector<int> o;
        for (int e = 1; e <= n; e++)
            o.push_back(P[e][2] == 10 * P[e][1] ? static_cast<int>(P[e][1]) : -1);
        return o;
    }
};

// Sorts keys with mysort2 and with mysort3 (second values 100 + e), and tells
// where each sorted position's row and second value came from.
struct QuicksortResult {
    std::vector<double> keys2, keys3;  // sorted keys, 0-based
    std::vector<int> rows2, rows3, second3;
};

// Both sorts start from their own copy of the keys and their own rows, so the second does not see
// the order left by the first.
QuicksortResult run_quicksorts(const std::vector<double>& keys)
{
    int n = static_cast<int>(keys.size());
    std::vector<double> k2(keys), k3(keys);
    // The padding element shifts the first key to index 1, so data() can be passed as a 1-based
    // vector; it is dropped again when the result is copied.
    k2.insert(k2.begin(), 0.0);
    k3.insert(k3.begin(), 0.0);
    PointerRows rows2(n), rows3(n);
    std::vector<double> v(n + 1);
    for (int e = 1; e <= n; e++)
        v[e] = 100 + e;
    mysort2(n, k2.data(), rows2.P, 2);
    mysort3(n, k3.data(), rows3.P, 2, v.data());
    QuicksortResult r;
    r.keys2.assign(k2.begin() + 1, k2.end());
    r.keys3.assign(k3.begin() + 1, k3.end());
    r.rows2 = rows2.origins();
    r.rows3 = rows3.origins();
    for (int e = 1; e <= n; e++)
        r.second3.push_back(static_cast<int>(v[e]) - 100);
    return r;
}

TEST(MySort, ShortInputIsSortedByInsertionKeepingEqualKeysInOrder)
{
    // Ties must stay in input order here. In {9, 8, 7, 9, 8, 7, 9} the 7s are entries 3 and 6, the
    // 8s 2 and 5, the 9s 1, 4 and 7, which read in that order give the expected origins. The
    // random test below starts at eight keys and leaves tie order open.
    const Sort3Case cases[] = {
        {{2, 1, 2, 1, 2}, {2, 4, 1, 3, 5}},
        {{3, 3, 3, 3, 3, 3, 3}, {1, 2, 3, 4, 5, 6, 7}},
        {{1, 2, 3}, {1, 2, 3}},
        {{9, 8, 7, 9, 8, 7, 9}, {3, 6, 2, 5, 1, 4, 7}},
        {{4}, {1}},
    };
    for (const Sort3Case& c : cases) {
        QuicksortResult r = run_quicksorts(c.keys);
        EXPECT_EQ(r.rows2, c.origins) << "mysort2 keys " << show(c.keys) << ": rows from " << show(r.rows2);
        EXPECT_EQ(r.rows3, c.origins) << "mysort3 keys " << show(c.keys) << ": rows from " << show(r.rows3);
        EXPECT_EQ(r.second3, c.origins)
            << "mysort3 keys " << show(c.keys) << ": second values from " << show(r.second3);
    }
}

TEST(MySort, AgreesWithStdSortOnRandomInput)
{
    std::mt19937 gen(77);
    for (int n : {8, 9, 20, 64, 1000, 5000}) {
        // One distinct value makes all keys equal, up to 5000 of them, an input on which a
        // careless partition step degenerates.
        for (int distinct : {1, 3, 100000}) {
            std::vector<double> keys = random_keys(gen, n, distinct);
            QuicksortResult r = run_quicksorts(keys);
            // mysort2 takes no second values, so its row origins fill both arguments.
            expect_sorted_and_paired(keys, r.keys2, r.rows2, r.rows2);
            expect_sorted_and_paired(keys, r.keys3, r.rows3, r.second3);
        }
    }
}

TEST(SortVector, AgreesWithStdSort)
{
    std::mt19937 gen(5);
    for (int n : {1, 2, 3, 10, 257}) {
        for (int distinct : {1, 4, 1000}) {
            std::vector<double> keys = random_keys(gen, n, distinct);
            std::vector<double> v(keys);
            // A sentinel at index 0 shows whether the sort strays below index 1. Random keys are
            // never below -1.0, so -99.0 cannot be mistaken for one.
            v.insert(v.begin(), -99.0);
            sort_vector(n, v.data());
            EXPECT_EQ(v[0], -99.0) << "index 0 written";
            v.erase(v.begin());
            std::vector<double> sorted = keys;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(v, sorted) << "input " << show(keys);
        }
    }
}

}  // namespace
