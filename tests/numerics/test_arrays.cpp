// Tests of the kit's index-ranged arrays: every index of the range is usable,
// matrix rows share one block, empty ranges work, and impossible sizes end the
// run with the one line of a failed allocation without touching memory.
#include "numerics/arrays.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "numerics/fatal_error.h"

#include "support/nrerror_pattern.h"

namespace {

struct Range {
    long lower, upper;
};

// Ranges that hold at least one element; index 0 is always addressable too.
const Range kVectorRanges[] = {{1, 1}, {1, 2}, {1, 7}, {0, 3}, {1, 1000}};

TEST(Arrays, VectorsHoldEveryIndexOfTheirRange)
{
    for (const Range& r : kVectorRanges) {
        SCOPED_TRACE("range " + std::to_string(r.lower) + ".." + std::to_string(r.upper));
        double* d = dvector(r.lower, r.upper);
        int* i = ivector(r.lower, r.upper);
        long* l = lvector(r.lower, r.upper);
        // Distinct values per index, written first and read back afterwards,
        // so overlapping or short blocks show up (and overruns under ASan).
        for (long k = 0; k <= r.upper; k++) {
            d[k] = 0.5 * static_cast<double>(k);
            i[k] = static_cast<int>(3 * k + 1);
            l[k] = 5 * k + 2;
        }
        for (long k = 0; k <= r.upper; k++) {
            EXPECT_EQ(d[k], 0.5 * static_cast<double>(k)) << "index " << k;
            EXPECT_EQ(i[k], static_cast<int>(3 * k + 1)) << "index " << k;
            EXPECT_EQ(l[k], 5 * k + 2) << "index " << k;
        }
        free_lvector(l, r.lower, r.upper);
        free_ivector(i, r.lower, r.upper);
        free_dvector(d, r.lower, r.upper);
    }
}

struct MatrixShape {
    long nrl, nrh, ncl, nch;
};

const MatrixShape kMatrixShapes[] = {{1, 1, 1, 1}, {1, 4, 1, 3}, {1, 3, 1, 5}, {1, 6, 1, 6}, {0, 2, 0, 2}};

// Row i + 1 starts right after the last column of row i.
template <typename T>
void expect_rows_one_after_another(T** m, const MatrixShape& s)
{
    for (long i = s.nrl; i < s.nrh; i++)
        EXPECT_EQ(&m[i][s.nch] + 1, m[i + 1]) << "rows " << i << " and " << i + 1;
}

TEST(Arrays, MatrixRowsLieOneAfterAnotherInOneBlock)
{
    for (const MatrixShape& s : kMatrixShapes) {
        SCOPED_TRACE("rows " + std::to_string(s.nrl) + ".." + std::to_string(s.nrh) + ", columns " +
                     std::to_string(s.ncl) + ".." + std::to_string(s.nch));
        double** d = dmatrix(s.nrl, s.nrh, s.ncl, s.nch);
        int** im = imatrix(s.nrl, s.nrh, s.ncl, s.nch);
        expect_rows_one_after_another(d, s);
        expect_rows_one_after_another(im, s);
        for (long i = s.nrl; i <= s.nrh; i++)
            for (long j = s.ncl; j <= s.nch; j++) {
                d[i][j] = static_cast<double>(100 * i + j);
                im[i][j] = static_cast<int>(100 * i + j);
            }
        for (long i = s.nrl; i <= s.nrh; i++)
            for (long j = s.ncl; j <= s.nch; j++) {
                EXPECT_EQ(d[i][j], static_cast<double>(100 * i + j)) << "element " << i << "," << j;
                EXPECT_EQ(im[i][j], static_cast<int>(100 * i + j)) << "element " << i << "," << j;
            }
        free_imatrix(im, s.nrl, s.nrh, s.ncl, s.nch);
        free_dmatrix(d, s.nrl, s.nrh, s.ncl, s.nch);
    }
}

// A family of one or a model without covariates asks for ranges like 1..0.
TEST(Arrays, EmptyRangesGiveValidArraysThatCanBeFreed)
{
    double* d = dvector(1, 0);
    int* i = ivector(1, 0);
    long* l = lvector(1, 0);
    EXPECT_NE(d, nullptr);
    EXPECT_NE(i, nullptr);
    EXPECT_NE(l, nullptr);
    free_lvector(l, 1, 0);
    free_ivector(i, 1, 0);
    free_dvector(d, 1, 0);

    const MatrixShape empty[] = {{1, 3, 1, 0}, {1, 0, 1, 3}, {1, 0, 1, 0}};
    for (const MatrixShape& s : empty) {
        SCOPED_TRACE("rows " + std::to_string(s.nrl) + ".." + std::to_string(s.nrh) + ", columns " +
                     std::to_string(s.ncl) + ".." + std::to_string(s.nch));
        double** dm = dmatrix(s.nrl, s.nrh, s.ncl, s.nch);
        int** im = imatrix(s.nrl, s.nrh, s.ncl, s.nch);
        ASSERT_NE(dm, nullptr);
        ASSERT_NE(im, nullptr);
        for (long r = s.nrl; r <= s.nrh; r++) {
            EXPECT_NE(dm[r], nullptr) << "row " << r;
            EXPECT_NE(im[r], nullptr) << "row " << r;
        }
        expect_rows_one_after_another(dm, s);
        free_imatrix(im, s.nrl, s.nrh, s.ncl, s.nch);
        free_dmatrix(dm, s.nrl, s.nrh, s.ncl, s.nch);
    }
}

struct FailureCase {
    const char* what;
    void (*allocate)();
    const char* message;
};

// Every size here overflows the byte count (or the index type), so the
// failure is found before any allocation is attempted.
constexpr long kHuge = LONG_MAX / 2;
const FailureCase kFailures[] = {
    {"dvector(1, LONG_MAX/2)", [] { dvector(1, kHuge); }, "allocation failure in dvector()"},
    {"dvector(1, LONG_MAX)", [] { dvector(1, LONG_MAX); }, "allocation failure in dvector()"},
    {"ivector(1, LONG_MAX/2)", [] { ivector(1, kHuge); }, "allocation failure in ivector()"},
    {"lvector(1, LONG_MAX/2)", [] { lvector(1, kHuge); }, "allocation failure in lvector()"},
    {"dmatrix(1, LONG_MAX/2, 1, 3)", [] { dmatrix(1, kHuge, 1, 3); }, "allocation failure 1 in matrix()"},
    {"imatrix(1, LONG_MAX/2, 1, 3)", [] { imatrix(1, kHuge, 1, 3); }, "allocation failure 1 in matrix()"},
    {"dmatrix(1, 3, 1, LONG_MAX/2)", [] { dmatrix(1, 3, 1, kHuge); }, "allocation failure 2 in matrix()"},
    {"dmatrix(1, 4, 1, LONG_MAX/8)", [] { dmatrix(1, 4, 1, LONG_MAX / 8); },
     "allocation failure 2 in matrix()"},
    {"imatrix(1, 3, 1, LONG_MAX/2)", [] { imatrix(1, 3, 1, kHuge); }, "allocation failure 2 in matrix()"},
};

// The one line of a failed allocation, the kit's text in brackets.
std::string memory_line(const std::string& kit_text)
{
    std::string escaped;
    for (char c : kit_text) {
        if (std::strchr("\\^$.|?*+()[]{}", c) != nullptr)
            escaped += '\\';
        escaped += c;
    }
    return "^not enough memory for this run \\(" + escaped + "\\)\n$";
}

TEST(ArraysDeathTest, ImpossibleSizesEndTheRunWithOneLine)
{
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(c.allocate(), ::testing::ExitedWithCode(1), memory_line(c.message));
    }
}

// A range the kit cannot mean is a fault of the caller, not of memory: the
// kit's three lines, as for its other fatal errors.
TEST(ArraysDeathTest, MalformedRangesKeepTheKitsThreeLines)
{
    EXPECT_EXIT(dvector(-1, 3), ::testing::ExitedWithCode(1), nrerror_pattern("allocation failure in dvector()"));
    EXPECT_EXIT(dmatrix(1, 3, -2, 3), ::testing::ExitedWithCode(1),
                nrerror_pattern("allocation failure 1 in matrix()"));
}

// Threads that run out of memory at once end the process with one line, not
// one each, and never interleaved; the program's name leads it.
TEST(ArraysDeathTest, ThreadsFailingAtOnceWriteOneLine)
{
    auto run = [] {
        set_out_of_memory_exit("prog", nullptr);
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; t++)
            threads.emplace_back([] { dvector(1, kHuge); });
        for (std::thread& t : threads)
            t.join();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1),
                "^prog: not enough memory for this run \\(allocation failure in dvector\\(\\)\\)\n$");
}

}  // namespace
