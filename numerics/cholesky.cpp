// Cholesky decomposition in place: the lower factor L of A = L·Lᵀ ends up below
// the diagonal of A and its diagonal in p; A's diagonal and upper triangle keep
// the input, so the input can be rebuilt from them. Beside it, the test that a
// symmetric matrix is positive definite to working precision, from the pivots
// of the same elimination.
#include <cmath>
#include <limits>

#include "numerics/arrays.h"
#include "numerics/matrix.h"

namespace {

// The rounding a pivot carries: d_j = a_jj − Σ_{k<j} L_jk²·d_k, and for a
// positive definite matrix the sum lies between 0 and a_jj, so the pivot's
// error is at most about j units of rounding of a_jj.
constexpr double kPivotRounding = std::numeric_limits<double>::epsilon();

// The factors of the test for orders above 4 are kept in the caller's
// KitWork: it runs once per family and evaluation. Orders 1 to 4, the
// families' usual sizes, have theirs on the stack and their loops unrolled.

// The smallest share d_j / a_jj of a pivot in its diagonal entry, or 0 as
// soon as a pivot is not above floor·a_jj (or not positive, or not a number),
// where
//   L_jk·d_k = a_jk − Σ_{m<k} (L_jm·d_m)·L_km,   d_j = a_jj − Σ_{m<j} (L_jm·d_m)·L_jm,
// w[j][k] holding L_jk·d_k for k < j and w[k][j] holding L_jk. N > 0 fixes
// the order at compile time; the steps are those of N = 0.
template <int N, typename Rows>
double pivot_share(double** a, int order, Rows w, double* d, double floor)
{
    const int n = N > 0 ? N : order;
    double least = 1.0;
    for (int j = 1; j <= n; j++) {
        for (int k = 1; k < j; k++) {
            double s = a[j][k];
            for (int m = 1; m < k; m++)
                s -= w[j][m] * w[m][k];
            w[j][k] = s;
            w[k][j] = s / d[k];
        }
        double s = a[j][j];
        for (int m = 1; m < j; m++)
            s -= w[j][m] * w[m][j];
        if (!(s > 0.0 && s > floor * a[j][j]))
            return 0.0;
        d[j] = s;
        least = std::fmin(least, s / a[j][j]);
    }
    return least;
}

// The same steps for any order, L_km also kept by rows in t[k][m] so that
// the sums read both factors along rows: at large orders (the observed
// information's) reading w[m][k] down a column costs far more than the sum.
double wide_pivot_share(double** a, int n, double** w, double** t, double* d, double floor)
{
    double least = 1.0;
    for (int j = 1; j <= n; j++) {
        for (int k = 1; k < j; k++) {
            double s = a[j][k];
            for (int m = 1; m < k; m++)
                s -= w[j][m] * t[k][m];
            w[j][k] = s;
            t[j][k] = s / d[k];
        }
        double s = a[j][j];
        for (int m = 1; m < j; m++)
            s -= w[j][m] * t[j][m];
        if (!(s > 0.0 && s > floor * a[j][j]))
            return 0.0;
        d[j] = s;
        least = std::fmin(least, s / a[j][j]);
    }
    return least;
}

template <int N>
double fixed_pivot_share(double** a, double floor)
{
    double w[N + 1][N + 1];
    double d[N + 1];
    return pivot_share<N>(a, N, w, d, floor);
}

double any_pivot_share(double** a, int n, double floor, KitWork& work)
{
    switch (n) {
    case 1:
        return fixed_pivot_share<1>(a, floor);
    case 2:
        return fixed_pivot_share<2>(a, floor);
    case 3:
        return fixed_pivot_share<3>(a, floor);
    case 4:
        return fixed_pivot_share<4>(a, floor);
    default:
        return wide_pivot_share(a, n, kept_dmatrix(work.pivot_work, n), kept_dmatrix(work.pivot_rows, n),
                                kept_dvector(work.pivot_values, n), floor);
    }
}

}  // namespace

bool positive_definite_to_precision(double** a, int n, KitWork& work)
{
    // Not above its rounding, or not a number: no pivot to work with.
    return any_pivot_share(a, n, n * kPivotRounding, work) > 0.0;
}

double smallest_pivot_share(double** a, int n, KitWork& work)
{
    return any_pivot_share(a, n, 0.0, work);
}

void choldc(double** a, int n, double* p, KitWork& work)
{
    // L[j][i] = (A[i][j] − Σ_{k<i} L[i][k]·L[j][k]) / L[i][i], and
    // L[i][i] = sqrt(A[i][i] − Σ_{k<i} L[i][k]²); the sums run from k = i−1 down.
    // The rows j of one step i are independent: four at a time, each sum in
    // its own order, so that one sum's rounding does not wait for another's.
    for (int i = 1; i <= n; i++) {
        double sum = a[i][i];
        for (int k = i - 1; k >= 1; k--)
            sum -= a[i][k] * a[i][k];
        // A step that is not positive means A is not positive definite; the
        // caller reads work.flag, the decomposition goes on.
        if (sum <= 0.0)
            work.flag = 1;
        p[i] = std::sqrt(sum);
        int j = i + 1;
        for (; j + 3 <= n; j += 4) {
            double s0 = a[i][j], s1 = a[i][j + 1], s2 = a[i][j + 2], s3 = a[i][j + 3];
            for (int k = i - 1; k >= 1; k--) {
                const double l = a[i][k];
                s0 -= l * a[j][k];
                s1 -= l * a[j + 1][k];
                s2 -= l * a[j + 2][k];
                s3 -= l * a[j + 3][k];
            }
            a[j][i] = s0 / p[i];
            a[j + 1][i] = s1 / p[i];
            a[j + 2][i] = s2 / p[i];
            a[j + 3][i] = s3 / p[i];
        }
        for (; j <= n; j++) {
            double s = a[i][j];
            for (int k = i - 1; k >= 1; k--)
                s -= a[i][k] * a[j][k];
            a[j][i] = s / p[i];
        }
    }
}
