// Tests of the dense matrix routines: LU decomposition and substitution, the
// non-fatal all-zero row, inverse, determinant and the small helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "numerics/arrays.h"
#include "numerics/console_text.h"
#include "numerics/matrix.h"
#include "support/bits.h"

namespace {

// The matrix routines' scratch and flags for the tests, which run on one
// thread.
KitWork& test_kit()
{
    // One object serves every test in this program, so the flags and console buffer that one call
    // leaves in it are still there for the next. A test must read a flag before another call can
    // change it, and must put back a buffer pointer it redirects.
    static KitWork kit;
    return kit;
}

}  // namespace

namespace {

// Compared with the whole captured text, newline included, so a message printed twice in one call
// fails as surely as a missing one.
const std::string kSingularLine = "Singular matrix in routine LUDCMP!!!\n";

// Agreement of A⁻¹·A with the identity for well-scaled random matrices.
constexpr double kIdentityTolerance = 1e-10;

// A kit matrix [1..rows][1..cols] owned by the test.
struct Matrix {
    // Sets no entry itself; a test fills the matrix, or hands it to a routine as output, before
    // reading it.
    Matrix(int r, int c) : rows(r), cols(c), a(dmatrix(1, r, 1, c)) {}
    // The first row fixes the column count, so the list needs at least one row and all rows the
    // same length: a longer row would write past the allocation.
    Matrix(std::initializer_list<std::initializer_list<double>> init)
        : Matrix(static_cast<int>(init.size()), static_cast<int>(init.begin()->size()))
    {
        int i = 1;
        for (auto row : init) {
            int j = 1;
            for (double v : row)
                a[i][j++] = v;
            i++;
        }
    }
    // Frees with the bounds the constructor allocated with, so rows and cols must keep their
    // values for the life of the object.
    ~Matrix() { free_dmatrix(a, 1, rows, 1, cols); }
    // A member-wise copy would share the pointer and free it twice; copy_from copies the entries
    // instead.
    Matrix(const Matrix&) = delete;
    Matrix& operator=(const Matrix&) = delete;
    // Used to fill an output beforehand with a value the right result does not contain, so that an
    // entry the routine fails to write shows up.
    void set_all(double v)
    {
        for (int i = 1; i <= rows; i++)
            for (int j = 1; j <= cols; j++)
                a[i][j] = v;
    }
    // Loops over this matrix's own size, so o must have at least as many rows and columns.
    void copy_from(const Matrix& o)
    {
        for (int i = 1; i <= rows; i++)
            for (int j = 1; j <= cols; j++)
                a[i][j] = o.a[i][j];
    }
    // Seventeen significant digits tell any two different finite doubles apart, so tests may
    // compare these strings as well as print them. A 1×2 matrix of 1 and 2.5 gives "[ 1 2.5 ]".
    std::string str() const
    {
        std::string s;
        char buf[64];
        for (int i = 1; i <= rows; i++) {
            s += "[";
            for (int j = 1; j <= cols; j++) {
                std::snprintf(buf, sizeof buf, " %.17g", a[i][j]);
                s += buf;
            }
            s += " ]";
        }
        return s;
    }
    int rows, cols;
    // Indexed from 1 in both directions, as the routines under test expect; the tests pass this
    // pointer to them directly.
    double** a;
};

using ::same_bits;  // the forms for doubles and vectors, beside this one

// Takes the size from x and does not compare sizes, so both matrices must have the same shape.
// Declared in this namespace, it would hide the global overloads without the using-declaration
// above, and the call on single entries would not resolve.
bool same_bits(const Matrix& x, const Matrix& y)
{
    for (int i = 1; i <= x.rows; i++)
        for (int j = 1; j <= x.cols; j++)
            if (!same_bits(x.a[i][j], y.a[i][j]))
                return false;
    return true;
}

// Entries uniform in [-1, 1) from a small linear congruential generator.
void fill_random(Matrix& m, std::uint64_t seed)
{
    // Scrambles the seed once before the first draw; the loop steps again, so the first entry
    // comes from the second state. Filling is row by row, so a seed and a shape fix every entry.
    std::uint64_t s = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    for (int i = 1; i <= m.rows; i++)
        for (int j = 1; j <= m.cols; j++) {
            s = s * 6364136223846793005ULL + 1442695040888963407ULL;
            // The shift leaves 53 bits, which a double holds exactly; times 2^-52 they lie in [0,
            // 2). A shifted value of 0 gives -1, 2^52 gives 0, and the largest gives 1 - 2^-52.
            m.a[i][j] = static_cast<double>(s >> 11) * 0x1.0p-52 - 1.0;
        }
}

// Forward and back substitution without the skip of leading zeros.
void lubksb_no_skip(double** a, int n, const int* indx, double* b)
{
    // Row exchanges are undone as the substitution goes: b[ip] is the value that belongs in row i,
    // and the old b[i] moves to its place to be picked up later. This needs increasing i, the
    // order in which the exchanges were recorded. With ip equal to i the move changes nothing.
    for (int i = 1; i <= n; i++) {
        int ip = indx[i];
        double sum = b[ip];
        b[ip] = b[i];
        for (int j = 1; j < i; j++)
            sum -= a[i][j] * b[j];
        // No division here: the diagonal of L is 1 and is not stored, as that place in a holds the
        // diagonal of U.
        b[i] = sum;
    }
    // Runs upwards because row i needs the solved entries below it; the last row has none and is a
    // plain division.
    for (int i = n; i >= 1; i--) {
        double sum = b[i];
        for (int j = i + 1; j <= n; j++)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

}  // namespace

// At order 1 the inverse must be exactly 1/a, even for 1e-300, so a small entry does not count as
// singular. Zero gives the message and a zero inverse, while the determinant of the same zero
// prints nothing.
TEST(MatrixOrderOne, InverseAndDeterminant)
{
    struct Case {
        double a;
        double inverse;
        bool message;
    } cases[] = {
        {4.0, 0.25, false}, {-2.0, -0.5, false}, {3.0, 1.0 / 3.0, false},
        {1e-300, 1.0 / 1e-300, false}, {0.0, 0.0, true},
    };
    for (const Case& c : cases) {
        Matrix a{{c.a}};
        // Starts at a value that no case expects, so an inverse left unwritten is caught.
        Matrix y{{-7.0}};
        // Each capture must be collected before the next begins, since googletest allows one at a
        // time. Two separate captures show which of the two calls printed.
        testing::internal::CaptureStdout();
        dmatrix_inv(a.a, y.a, 1, test_kit());
        std::string inv_out = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        double det = dmatrix_determinant(a.a, 1, test_kit());
        std::string det_out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(y.a[1][1], c.inverse) << "a=" << c.a;
        EXPECT_EQ(inv_out, c.message ? kSingularLine : "") << "a=" << c.a;
        EXPECT_TRUE(same_bits(det, c.a)) << "a=" << c.a << " det=" << det;
        EXPECT_EQ(det_out, "") << "a=" << c.a;
        EXPECT_EQ(a.a[1][1], c.a) << "input changed";
    }
    // The determinant of order 1 is the entry itself, sign of zero included.
    Matrix neg_zero{{-0.0}};
    // Compares bits because -0.0 == 0.0 holds, so EXPECT_EQ could not see a lost sign.
    EXPECT_TRUE(same_bits(dmatrix_determinant(neg_zero.a, 1, test_kit()), -0.0));
}

TEST(MatrixZeroRow, MessageOncePerCallZeroResults)
{
    // Which row is zero matters to when the scan meets it, not to the outcome.
    for (int zero_row = 1; zero_row <= 3; zero_row++) {
        // Built afresh on each turn, so exactly one row is zero each time; the other two keep
        // their values.
        Matrix a{{2.0, 1.0, 0.5}, {1.0, 3.0, 1.0}, {0.5, 1.0, 4.0}};
        for (int j = 1; j <= 3; j++)
            a.a[zero_row][j] = 0.0;
        Matrix saved(3, 3);
        saved.copy_from(a);

        Matrix y(3, 3);
        // The inverse must be written as zeros, not left alone: an untouched entry would still
        // read 7.
        y.set_all(7.0);
        testing::internal::CaptureStdout();
        dmatrix_inv(a.a, y.a, 3, test_kit());
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, kSingularLine) << "zero row " << zero_row;
        for (int i = 1; i <= 3; i++)
            for (int j = 1; j <= 3; j++)
                EXPECT_EQ(y.a[i][j], 0.0) << "zero row " << zero_row << " at " << i << "," << j;
        EXPECT_TRUE(same_bits(a, saved)) << "input changed: " << a.str();

        testing::internal::CaptureStdout();
        double det = dmatrix_determinant(a.a, 3, test_kit());
        out = testing::internal::GetCapturedStdout();
        // Unlike order 1, a zero row at order 3 makes the determinant print the message too.
        EXPECT_EQ(out, kSingularLine) << "zero row " << zero_row;
        EXPECT_EQ(det, 0.0) << "zero row " << zero_row;
        EXPECT_TRUE(same_bits(a, saved));
    }
}

TEST(MatrixZeroRow, FlagMakesEverySubstitutionZeroUntilNextDecomposition)
{
    Matrix a{{1.0, 2.0}, {0.0, 0.0}};
    // Marks that no decomposition can produce, so the checks below can tell whether the pivot
    // vector was written before the zero row was found.
    int indx[3] = {-5, -5, -5};
    double d = 99.0;
    testing::internal::CaptureStdout();
    ludcmp(a.a, 2, indx, &d, test_kit());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSingularLine);
    // The flag lives in the kit, not in the matrix, so lubksb obeys whichever ludcmp last ran with
    // the same kit.
    EXPECT_EQ(test_kit().ludcmp_flag, 1);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(indx[1], -5) << "pivot vector must be untouched";
    EXPECT_EQ(a.a[1][1], 1.0);
    EXPECT_EQ(a.a[1][2], 2.0);

    // The right-hand sides include non-zero ones, so the zeros come from the flag and not from b.
    // indx still holds -5, which a substitution that ignored the flag would use as an index.
    for (double first : {1.0, -3.5, 0.0}) {
        double b[3] = {0.0, first, 8.0};
        lubksb(a.a, 2, indx, b, test_kit());
        EXPECT_EQ(b[1], 0.0) << "rhs " << first;
        EXPECT_EQ(b[2], 0.0) << "rhs " << first;
    }

    // A decomposition of a regular matrix clears the flag again.
    Matrix r{{2.0, 0.0}, {0.0, 4.0}};
    // Reuses indx, which this call now fills with valid rows. The solutions are 1/2 and 1/4, exact
    // in binary, so they can be compared with EXPECT_EQ.
    ludcmp(r.a, 2, indx, &d, test_kit());
    EXPECT_EQ(test_kit().ludcmp_flag, 0);
    double b[3] = {0.0, 1.0, 1.0};
    lubksb(r.a, 2, indx, b, test_kit());
    EXPECT_EQ(b[1], 0.5);
    EXPECT_EQ(b[2], 0.25);

    // The same holds through solve_linear_equation.
    double rhs[3] = {0.0, 1.0, 2.0};
    // Filled with 9 so that the zeros expected below must have been written by the solve.
    double x[3] = {0.0, 9.0, 9.0};
    testing::internal::CaptureStdout();
    solve_linear_equation(a.a, rhs, 2, x, test_kit());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kSingularLine);
    EXPECT_EQ(x[1], 0.0);
    EXPECT_EQ(x[2], 0.0);
}

// Scaled by their largest entry 2, both candidates for column 1 are 0.5, and the tie goes to row
// 2: indx[1] is 2 and d is -1. Elimination leaves 2 - 1·2 = 0 in the last place, which becomes
// 1e-20, so the determinant is -1·1·1e-20.
TEST(MatrixPivoting, EqualRowsTakeTheLaterPivotAndATinyPivot)
{
    Matrix a{{1.0, 2.0}, {1.0, 2.0}};
    Matrix lu(2, 2);
    lu.copy_from(a);
    int indx[3] = {0, 0, 0};
    double d = 0.0;
    testing::internal::CaptureStdout();
    ludcmp(lu.a, 2, indx, &d, test_kit());
    double det = dmatrix_determinant(a.a, 2, test_kit());
    Matrix inv(2, 2);
    dmatrix_inv(a.a, inv.a, 2, test_kit());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no message without an all-zero row";
    EXPECT_EQ(test_kit().ludcmp_flag, 0);
    EXPECT_EQ(d, -1.0);
    EXPECT_EQ(indx[1], 2);
    EXPECT_EQ(indx[2], 2);
    EXPECT_EQ(lu.a[2][2], 1e-20);
    EXPECT_EQ(det, -1e-20);

    // With factors L = [[1,0],[1,1]], U = [[1,2],[0,1e-20]] and the rows
    // exchanged, the substitution gives these columns.
    double t = 1.0 / 1e-20;
    // Row and column 0 are padding for 1-based indices. Column 1 solves for (1, 0), which the
    // exchange turns into (0, 1): the second entry is 1/1e-20 = t and the first is 0 - 2t. Column
    // 2 starts from (1, 0), goes forward to (1, -1), and gives -t and 1 + 2t.
    double expected[3][3] = {{0, 0, 0}, {0, -2.0 * t, 1.0 + 2.0 * t}, {0, t, -t}};
    for (int i = 1; i <= 2; i++)
        for (int j = 1; j <= 2; j++) {
            EXPECT_EQ(inv.a[i][j], expected[i][j]) << "at " << i << "," << j << ": " << inv.str();
            EXPECT_GT(std::fabs(inv.a[i][j]), 1e19);
            EXPECT_LT(std::fabs(inv.a[i][j]), 1e21);
        }

    // Equal scaled candidates: the later row wins here too.
    Matrix b{{1.0, 0.0}, {1.0, 1.0}};
    ludcmp(b.a, 2, indx, &d, test_kit());
    EXPECT_EQ(indx[1], 2);
    EXPECT_EQ(d, -1.0);
    Matrix c{{1.0, 0.0}, {1.0, 1.0}};
    // After the exchange the rows are (1, 1) and (1, 0), the pivots 1 and 0 - 1 = -1, and the sign
    // of the exchange makes the product 1.
    EXPECT_EQ(dmatrix_determinant(c.a, 2, test_kit()), 1.0);

    // A zero column is singular without an all-zero row: no message, tiny pivot.
    Matrix z{{1.0, 0.0}, {2.0, 0.0}};
    testing::internal::CaptureStdout();
    double zdet = dmatrix_determinant(z.a, 2, test_kit());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(zdet, 0.0);
    EXPECT_LT(std::fabs(zdet), 1e-19);
}

// Row 2 has the best first pivot, 3, and is exchanged with row 1; the next pivot, 4 - 1/3, stays
// where it is. That makes indx 2, 2, 3 with one exchange, so d is -1.
TEST(MatrixLU, FactorsReproduceThePermutedInput)
{
    Matrix a{{1.0, 4.0, 2.0}, {3.0, 1.0, 0.5}, {2.0, 2.0, 6.0}};
    Matrix lu(3, 3);
    lu.copy_from(a);
    int indx[4] = {0, 0, 0, 0};
    double d = 0.0;
    ludcmp(lu.a, 3, indx, &d, test_kit());
    // Apply the recorded exchanges to a copy of A, then compare with L·U.
    Matrix pa(3, 3);
    pa.copy_from(a);
    int swaps = 0;
    for (int j = 1; j <= 3; j++) {
        // An exchange brings up a row from the diagonal or below, so indx[j] lies in j..n. These
        // are ASSERTs because the value indexes pa just below.
        ASSERT_GE(indx[j], j);
        ASSERT_LE(indx[j], 3);
        if (indx[j] != j) {
            swaps++;
            // Whole rows are swapped, in increasing j, because each recorded index refers to the
            // row order left by the exchanges before it.
            for (int k = 1; k <= 3; k++)
                std::swap(pa.a[j][k], pa.a[indx[j]][k]);
        }
    }
    EXPECT_EQ(d, swaps % 2 == 0 ? 1.0 : -1.0);
    for (int i = 1; i <= 3; i++)
        for (int j = 1; j <= 3; j++) {
            double s = 0.0;
            for (int k = 1; k <= 3; k++) {
                // Both factors share lu: L lies below the diagonal with its ones left out, U on
                // and above it. The conditions supply the ones and the zeros that are not stored.
                double l = k < i ? lu.a[i][k] : (k == i ? 1.0 : 0.0);
                double u = k <= j ? lu.a[k][j] : 0.0;
                s += l * u;
            }
            EXPECT_NEAR(s, pa.a[i][j], 1e-14) << "at " << i << "," << j;
        }
}

TEST(MatrixSubstitution, LeadingZerosGiveTheSameSolutionAsWithoutTheSkip)
{
    // The zero in the top left corner forces an exchange at the first column, so the leading zeros
    // that lubksb meets are those of the permuted right-hand side, not of b as given.
    Matrix a{{0.0, 2.0, 1.0, 0.5}, {3.0, 1.0, 0.0, 1.0}, {1.0, 0.0, 4.0, 2.0},
             {0.5, 1.5, 1.0, 5.0}};
    int indx[5];
    double d;
    // One decomposition serves all sixteen solves below; the last argument also clears the
    // singular flag that lubksb reads.
    ludcmp(a.a, 4, indx, &d, test_kit());
    const double values[5] = {0.0, 1.5, -2.0, 0.75, 3.0};
    // Every pattern of zero and non-zero entries of the right-hand side.
    for (int mask = 0; mask < 16; mask++) {
        double b[5], ref[5];
        // Bit i - 1 of mask keeps entry i: mask 5 gives (1.5, 0, 0.75, 0), and mask 0 a right-hand
        // side of zeros only.
        for (int i = 1; i <= 4; i++)
            b[i] = ref[i] = (mask >> (i - 1) & 1) ? values[i] : 0.0;
        lubksb(a.a, 4, indx, b, test_kit());
        lubksb_no_skip(a.a, 4, indx, ref);
        for (int i = 1; i <= 4; i++)
            EXPECT_EQ(b[i], ref[i]) << "mask " << mask << " entry " << i;
    }
}

TEST(MatrixInverse, InPlaceEqualsSeparateOutput)
{
    for (int n = 1; n <= 5; n++) {
        Matrix a(n, n);
        fill_random(a, 100 + n);
        Matrix separate(n, n);
        // The separate inverse has to come first, since the second call overwrites its own input.
        // Equal bits then show that no input entry is read after an output has replaced it.
        dmatrix_inv(a.a, separate.a, n, test_kit());
        dmatrix_inv(a.a, a.a, n, test_kit());
        EXPECT_TRUE(same_bits(a, separate)) << "n=" << n << " in place " << a.str()
                                            << " separate " << separate.str();
    }
}

TEST(MatrixInverse, RandomMatricesInverseTimesMatrixIsIdentity)
{
    for (int n = 1; n <= 8; n++) {
        for (std::uint64_t seed = 1; seed <= 5; seed++) {
            Matrix a(n, n);
            // n stays below 31, so every pair of order and seed draws a different matrix.
            fill_random(a, seed * 31 + n);
            // Entries lie in [-1, 1), so the diagonal ends up in [1, 3).
            for (int i = 1; i <= n; i++)
                a.a[i][i] += 2.0;  // keep the condition number modest
            Matrix saved(n, n);
            saved.copy_from(a);
            Matrix inv(n, n), prod(n, n);
            dmatrix_inv(a.a, inv.a, n, test_kit());
            EXPECT_TRUE(same_bits(a, saved)) << "input changed";
            // The three sizes are the rows of the first factor, the length they share and the
            // columns of the second.
            dmatrix_multiply(inv.a, a.a, prod.a, n, n, n);
            double worst = 0.0;
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= n; j++)
                    worst = std::fmax(worst, std::fabs(prod.a[i][j] - (i == j ? 1.0 : 0.0)));
            EXPECT_LE(worst, kIdentityTolerance) << "n=" << n << " seed=" << seed << " A=" << a.str();

            // det A · det A⁻¹ = 1.
            double det = dmatrix_determinant(a.a, n, test_kit());
            double det_inv = dmatrix_determinant(inv.a, n, test_kit());
            EXPECT_NEAR(det * det_inv, 1.0, kIdentityTolerance) << "n=" << n << " seed=" << seed;
            EXPECT_TRUE(same_bits(a, saved));
        }
    }
}

TEST(MatrixDeterminant, KnownValues)
{
    Matrix a{{2.0, 1.0}, {1.0, 3.0}};
    // The pivots are 2 and 3 - 0.5·1 = 2.5, both exact, so the product can be compared exactly.
    // The 3×3 matrix at the end needs thirds and sevenths along the way and gets a tolerance.
    EXPECT_EQ(dmatrix_determinant(a.a, 2, test_kit()), 5.0);
    // The zero pivot forces one exchange, so the -1 comes from the sign alone.
    Matrix b{{0.0, 1.0}, {1.0, 0.0}};
    EXPECT_EQ(dmatrix_determinant(b.a, 2, test_kit()), -1.0);
    Matrix c{{2.0, 0.0, 0.0}, {0.0, 3.0, 0.0}, {0.0, 0.0, 4.0}};
    EXPECT_EQ(dmatrix_determinant(c.a, 3, test_kit()), 24.0);
    Matrix d{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, {7.0, 8.0, 10.0}};
    EXPECT_NEAR(dmatrix_determinant(d.a, 3, test_kit()), -3.0, 1e-13);
}

TEST(MatrixSolve, SolvesWithoutChangingItsInputs)
{
    Matrix a{{4.0, 1.0, 0.0}, {1.0, 3.0, 1.0}, {0.0, 1.0, 2.0}};
    Matrix saved(3, 3);
    saved.copy_from(a);
    double b[4] = {0.0, 1.0, 2.0, 3.0};
    double x[4] = {0.0, 0.0, 0.0, 0.0};
    solve_linear_equation(a.a, b, 3, x, test_kit());
    EXPECT_TRUE(same_bits(a, saved));
    EXPECT_EQ(b[1], 1.0);
    EXPECT_EQ(b[2], 2.0);
    EXPECT_EQ(b[3], 3.0);
    // Checks the residual A·x against b, which needs no known solution; it relies on a and b being
    // unchanged, as just verified.
    for (int i = 1; i <= 3; i++) {
        double s = 0.0;
        for (int j = 1; j <= 3; j++)
            s += a.a[i][j] * x[j];
        EXPECT_NEAR(s, b[i], 1e-14) << "row " << i;
    }
}

TEST(MatrixHelpers, ProductsOverwriteTheirOutput)
{
    Matrix x{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};  // 2×3
    Matrix y{{1.0, 0.0}, {0.0, 1.0}, {2.0, -1.0}};  // 3×2
    Matrix z(2, 2);
    // A product that added to its output instead of replacing it would carry the 123 along. The
    // first entry is 1·1 + 2·0 + 3·2 = 7.
    z.set_all(123.0);
    dmatrix_multiply(x.a, y.a, z.a, 2, 3, 2);
    EXPECT_EQ(z.str(), Matrix({{7.0, -1.0}, {16.0, -1.0}}).str());

    Matrix t(3, 3);
    // NaN survives any addition, so one sum started from the old contents would show in the text.
    t.set_all(std::nan(""));
    dmatrix_taa(x.a, t.a, 2, 3);  // XᵀX
    EXPECT_EQ(t.str(), Matrix({{17.0, 22.0, 27.0}, {22.0, 29.0, 36.0}, {27.0, 36.0, 45.0}}).str());

    Matrix xt(3, 2);
    xt.set_all(-1.0);
    dmatrix_transpose(x.a, xt.a, 2, 3);
    EXPECT_EQ(xt.str(), Matrix({{1.0, 4.0}, {2.0, 5.0}, {3.0, 6.0}}).str());

    Matrix sq{{1.5, 9.0}, {9.0, -4.0}};
    EXPECT_EQ(dmatrix_trace(sq.a, 2), -2.5);
    // The order argument decides how much is read: with 1, the second diagonal entry is left out.
    EXPECT_EQ(dmatrix_trace(sq.a, 1), 1.5);
}

// The fixed-order forms that orders 2 to 4 take give the general form's bits:
// random matrices, and those whose rounding or special paths differ most
// (a zero row, a zero pivot, equal rows, a NaN, an infinity, entries of very
// different sizes), each inverted and its determinant taken both ways, with
// the same console text and flag; and a solve for e_i, through ludcmp and
// lubksb, is column i of the general inverse.
TEST(MatrixFixedOrders, InverseAndDeterminantAreTheGeneralFormsBits)
{
    // The enumerators index names and enter the seed, so the two lists must keep the same order.
    enum Kind { random, zero_row, zero_pivot, equal_rows, nan_entry, inf_entry, scales };
    const char* names[] = {"random", "zero row", "zero pivot", "equal rows", "NaN", "infinity", "scales"};
    for (int n = 2; n <= 4; n++) {
        for (Kind kind : {random, zero_row, zero_pivot, equal_rows, nan_entry, inf_entry, scales}) {
            for (std::uint64_t seed = 1; seed <= 20; seed++) {
                Matrix a(n, n);
                // With kind at most 6 and seed at most 20, the added part stays below 1000, so no
                // two cases share a seed.
                fill_random(a, 1000 * n + 100 * kind + seed);
                // Moves the special row through 1..n as the seed grows: for n = 3, seed 4 picks
                // row 2.
                const int r = 1 + static_cast<int>(seed % n);
                switch (kind) {
                case random:
                    break;
                case zero_row:
                    for (int j = 1; j <= n; j++)
                        a.a[r][j] = 0.0;
                    break;
                case zero_pivot:  // row r a copy of row 1 scaled: rank n − 1
                    // Row 1 is the source, so when r is 1 the copy goes to row 2 instead. Halving
                    // is exact here, which keeps the two rows truly proportional.
                    for (int j = 1; j <= n; j++)
                        a.a[r == 1 ? 2 : r][j] = 0.5 * a.a[1][j];
                    break;
                case equal_rows:
                    for (int j = 1; j <= n; j++)
                        a.a[r == 1 ? 2 : r][j] = a.a[1][j];
                    break;
                case nan_entry:
                    // The row changes with each seed and the column after every n seeds, so twenty
                    // seeds put the entry in every position of the matrix, even at n = 4.
                    a.a[r][1 + static_cast<int>((seed / n) % n)] = std::nan("");
                    break;
                case inf_entry:
                    a.a[r][1 + static_cast<int>((seed / n) % n)] = -INFINITY;
                    break;
                case scales:
                    // Exponents run from -30 to 30; seed 1 at row 1, column 1 gives 10 - 30 = -20.
                    // The remainder is taken while the value is still unsigned, before 30 is
                    // subtracted.
                    for (int i = 1; i <= n; i++)
                        for (int j = 1; j <= n; j++)
                            a.a[i][j] = std::ldexp(a.a[i][j], static_cast<int>((seed * 7 * i + 3 * j) % 61) - 30);
                    break;
                }
                Matrix fixed(n, n), general(n, n);
                test_kit().ludcmp_reported = -1;
                std::string fixed_text, general_text;
                // The kit outlives this iteration, while the strings it is pointed at do not, so
                // the old pointer must go back before they are destroyed.
                std::string* saved = test_kit().console_buffer;
                test_kit().console_buffer = &fixed_text;
                dmatrix_inv(a.a, fixed.a, n, test_kit());
                // Read before the determinant is taken, because that call may decompose again and
                // set the flag anew.
                const int fixed_flag = test_kit().ludcmp_flag;
                const double fixed_det = dmatrix_determinant(a.a, n, test_kit());
                test_kit().console_buffer = &general_text;
                dmatrix_inv_general(a.a, general.a, n, test_kit());
                const int general_flag = test_kit().ludcmp_flag;
                const double general_det = dmatrix_determinant_general(a.a, n, test_kit());
                std::string solve_text;
                // The solves get a buffer of their own, so that their messages do not lengthen
                // general_text, which must match the fixed forms' text.
                test_kit().console_buffer = &solve_text;
                std::vector<std::vector<double>> solved(static_cast<std::size_t>(n) + 1);
                for (int i = 1; i <= n; i++) {
                    std::vector<double> e(static_cast<std::size_t>(n) + 1, 0.0);
                    e[static_cast<std::size_t>(i)] = 1.0;
                    solved[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(n) + 1, 0.0);
                    solve_linear_equation(a.a, e.data(), n, solved[static_cast<std::size_t>(i)].data(), test_kit());
                }
                test_kit().console_buffer = saved;
                const std::string where = std::string("n=") + std::to_string(n) + " " + names[kind] + " seed=" +
                                          std::to_string(seed) + " A=" + a.str();
                // Bits are compared because a NaN is unequal even to itself, so EXPECT_EQ would
                // fail on matching NaN results.
                EXPECT_TRUE(same_bits(fixed, general)) << where << "\n fixed " << fixed.str() << "\n general "
                                                       << general.str();
                EXPECT_TRUE(same_bits(fixed_det, general_det)) << where << ": " << fixed_det << " " << general_det;
                EXPECT_EQ(fixed_flag, general_flag) << where;
                EXPECT_EQ(fixed_text, general_text) << where;
                // Solving A·x = e_i gives column i of the inverse, so entry j of solution i stands
                // at row j, column i.
                for (int i = 1; i <= n; i++)
                    for (int j = 1; j <= n; j++)
                        EXPECT_TRUE(same_bits(solved[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)],
                                              general.a[j][i]))
                            << where << ": solve for e_" << i << ", entry " << j;
            }
        }
    }
}

// Positive definite to working precision: every pivot of the elimination
// above the rounding its diagonal entry leaves in it. Orders 1 to 4 have
// forms of their own, 5 the general one.
TEST(MatrixPositiveDefinite, PivotsAboveTheirRounding)
{
    // Doubles near 1e41 lie far more than 1 apart, so big + 1.0 equals big, the rows become equal
    // and the second pivot is 0.
    const double big = 1e41;  // a variance at which the unit diagonal is lost
    // The cases separate nearby criteria. A pivot of 1e-10 passes, but one of about 4.4e-16,
    // though positive, is lost in the rounding of a diagonal of 1. The matrix with eigenvalues 5,
    // -1 and -1 has determinant 5, so a test on the determinant's sign would accept it; its second
    // pivot is 1 - 4 = -3.
    struct Case {
        const char* name;
        std::vector<std::vector<double>> a;
        bool holds;
    } cases[] = {
        {"one", {{1.0}}, true},
        {"zero", {{0.0}}, false},
        {"negative", {{-1.0}}, false},
        {"NaN", {{std::nan("")}}, false},
        {"infinity", {{INFINITY}}, false},
        {"sibs", {{2.0, 0.75}, {0.75, 2.0}}, true},
        {"singular M, huge s2m", {{big + 1.0, big}, {big, big + 1.0}}, false},
        {"pivot 1e-10", {{1.0, 1.0}, {1.0, 1.0 + 1e-10}}, true},
        {"pivot within rounding", {{1.0, 1.0}, {1.0, 1.0 + 4.5e-16}}, false},
        {"indefinite", {{1.0, 2.0}, {2.0, 1.0}}, false},
        {"two negative eigenvalues, positive det", {{1, 2, 2}, {2, 1, 2}, {2, 2, 1}}, false},
        {"order 4", {{3, 1, 1, 1}, {1, 3, 1, 1}, {1, 1, 3, 1}, {1, 1, 1, 3}}, true},
        {"order 4, NaN last", {{3, 1, 1, 1}, {1, 3, 1, 1}, {1, 1, 3, 1}, {1, 1, 1, std::nan("")}}, false},
        {"order 5", {{2, 1, 1, 1, 1}, {1, 2, 1, 1, 1}, {1, 1, 2, 1, 1}, {1, 1, 1, 2, 1}, {1, 1, 1, 1, 2}}, true},
        {"order 5, rank 1 at 1e20",
         {{1e20, 1e20, 1e20, 1e20, 1e20},
          {1e20, 1e20, 1e20, 1e20, 1e20},
          {1e20, 1e20, 1e20, 1e20, 1e20},
          {1e20, 1e20, 1e20, 1e20, 1e20},
          {1e20, 1e20, 1e20, 1e20, 1e20 + 1.0}},
         false},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.a.size());
        Matrix m(n, n);
        for (int i = 1; i <= n; i++)
            for (int j = 1; j <= n; j++)
                m.a[i][j] = c.a[i - 1][j - 1];
        EXPECT_EQ(positive_definite_to_precision(m.a, n, test_kit()), c.holds) << c.name;
    }
}

namespace {

// The decomposition and the pivot test step by step, one sum at a time,
// as the routines are written without their faster forms.
void literal_choldc(double** a, int n, double* p, int* not_positive)
{
    // Reads the upper triangle and the diagonal and writes L below the diagonal, with L's own
    // diagonal in p, so the input part of a survives. For rows (4, 2) and (2, 5): p[1] = 2,
    // a[2][1] = 2/2 = 1 and p[2] = sqrt(5 - 1) = 2.
    for (int i = 1; i <= n; i++)
        for (int j = i; j <= n; j++) {
            double sum = a[i][j];
            // k runs downwards on purpose: the order of the subtractions decides the rounding, and
            // the result is compared bit for bit.
            for (int k = i - 1; k >= 1; k--)
                sum -= a[i][k] * a[j][k];
            if (i == j) {
                // The flag is raised but the loop goes on, so a negative sum puts a NaN in p[i]
                // that spreads to later entries. The flag is not cleared here; the caller starts
                // it at 0.
                if (sum <= 0.0)
                    *not_positive = 1;
                p[i] = std::sqrt(sum);
            } else {
                a[j][i] = sum / p[i];
            }
        }
}

// Returns the smallest ratio of a pivot to its diagonal entry, or 0 once a pivot is not positive.
// For rows (2, 1) and (1, 2), the second pivot is 2 - 1·0.5 = 1.5, so the share is 0.75.
double literal_pivot_share(double** a, int n)
{
    std::vector<std::vector<double>> w(n + 1, std::vector<double>(n + 1, 0.0));
    std::vector<double> d(n + 1, 0.0);
    // The first pivot is its own diagonal entry, a share of 1, so starting at 1 does not distort
    // the minimum.
    double least = 1.0;
    for (int j = 1; j <= n; j++) {
        for (int k = 1; k < j; k++) {
            double s = a[j][k];
            for (int m = 1; m < k; m++)
                s -= w[j][m] * w[m][k];
            // w keeps two forms of each multiplier: below the diagonal before division by the
            // pivot, above it after. Each product pairs one of each, which avoids multiplying by d
            // again.
            w[j][k] = s;
            w[k][j] = s / d[k];
        }
        double s = a[j][j];
        for (int m = 1; m < j; m++)
            s -= w[j][m] * w[m][j];
        // Written as a negation so that a NaN pivot also ends here, which s <= 0.0 would let
        // through.
        if (!(s > 0.0))
            return 0.0;
        d[j] = s;
        least = std::fmin(least, s / a[j][j]);
    }
    return least;
}

}  // namespace

// Orders past the unrolled small ones, positive definite and not: the same
// bits as the literal steps.
TEST(MatrixCholesky, LargerOrdersGiveTheLiteralStepsBits)
{
    for (int n : {5, 6, 7, 8, 9, 13, 40}) {
        for (std::uint64_t seed = 1; seed <= 6; seed++) {
            SCOPED_TRACE("order " + std::to_string(n) + " seed " + std::to_string(seed));
            Matrix b(n, n);
            fill_random(b, 7000 * n + seed);
            // B·Bᵀ plus a diagonal shift: positive definite, or not for the
            // odd seeds.
            Matrix a(n, n), literal(n, n);
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= n; j++) {
                    // B·Bᵀ has no negative eigenvalue, so adding 0.5 makes it positive definite.
                    // The squares of the entries average about 1/3, so a diagonal near n/3 less
                    // n/2 tends to be negative: at n = 6 the shift is -3.
                    double s = i == j ? (seed % 2 == 0 ? 0.5 : -0.5 * n) : 0.0;
                    for (int k = 1; k <= n; k++)
                        s += b.a[i][k] * b.a[j][k];
                    // Two copies, because each decomposition overwrites its own matrix.
                    a.a[i][j] = literal.a[i][j] = s;
                }
            // Has to come before the decompositions, while both matrices still hold the input.
            EXPECT_TRUE(same_bits(smallest_pivot_share(a.a, n, test_kit()), literal_pivot_share(literal.a, n)));
            std::vector<double> p(n + 1), q(n + 1);
            int literal_flag = 0;
            // Cleared first, so that a flag raised by an earlier seed in the shared kit is not
            // taken for this one's.
            test_kit().flag = 0;
            choldc(a.a, n, p.data(), test_kit());
            literal_choldc(literal.a, n, q.data(), &literal_flag);
            EXPECT_EQ(test_kit().flag, literal_flag);
            // Leaves the shared kit clean after a matrix that was not positive definite.
            test_kit().flag = 0;
            for (int i = 1; i <= n; i++) {
                EXPECT_TRUE(same_bits(p[i], q[i])) << i;
                // Covers the whole square, so the upper triangle, which the literal steps leave as
                // it was, must be unchanged too.
                for (int j = 1; j <= n; j++)
                    EXPECT_TRUE(same_bits(a.a[i][j], literal.a[i][j])) << i << " " << j;
            }
        }
    }
}
