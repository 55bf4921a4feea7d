// Cholesky decomposition in place: the lower factor L of A = L·Lᵀ ends up below
// the diagonal of A and its diagonal in p; A's diagonal and upper triangle keep
// the input, so the input can be rebuilt from them. Beside it, the test that a
// symmetric matrix is positive definite to working precision, from the pivots
// of the same elimination.
#include <cmath>
#include <limits>

#include "numerics/arrays.h"
#include "numerics/matrix.h"

thread_local constinit int flag = 0;

namespace {

// The rounding a pivot carries: d_j = a_jj − Σ_{k<j} L_jk²·d_k, and for a
// positive definite matrix the sum lies between 0 and a_jj, so the pivot's
// error is at most about j units of rounding of a_jj.
constexpr double kPivotRounding = std::numeric_limits<double>::epsilon();

// The factors of the test for orders above 4, kept by each thread: it runs
// once per family and evaluation. Orders 1 to 4, the families' usual sizes,
// have theirs on the stack and their loops unrolled.
thread_local KeptDmatrix pivot_work;
thread_local KeptDvector pivot_values;

// w[j][k] = L_jk·d_k for k < j and w[k][j] = L_jk, so that
//   L_jk·d_k = a_jk − Σ_{m<k} (L_jm·d_m)·L_km,   d_j = a_jj − Σ_{m<j} (L_jm·d_m)·L_jm.
// N > 0 fixes the order at compile time; the steps are those of N = 0.
template <int N, typename Rows>
bool pivots_hold(double** a, int order, Rows w, double* d)
{
    const int n = N > 0 ? N : order;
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
        // Not above its rounding, or not a number: no pivot to work with.
        if (!(s > 0.0 && s > n * kPivotRounding * a[j][j]))
            return false;
        d[j] = s;
    }
    return true;
}

template <int N>
bool fixed_pivots_hold(double** a)
{
    double w[N + 1][N + 1];
    double d[N + 1];
    return pivots_hold<N>(a, N, w, d);
}

}  // namespace

bool positive_definite_to_precision(double** a, int n)
{
    switch (n) {
    case 1:
        return fixed_pivots_hold<1>(a);
    case 2:
        return fixed_pivots_hold<2>(a);
    case 3:
        return fixed_pivots_hold<3>(a);
    case 4:
        return fixed_pivots_hold<4>(a);
    default:
        return pivots_hold<0>(a, n, kept_dmatrix(pivot_work, n), kept_dvector(pivot_values, n));
    }
}

void choldc(double** a, int n, double* p)
{
    // L[j][i] = (A[i][j] − Σ_{k<i} L[i][k]·L[j][k]) / L[i][i], and
    // L[i][i] = sqrt(A[i][i] − Σ_{k<i} L[i][k]²); the sums run from k = i−1 down.
    for (int i = 1; i <= n; i++) {
        for (int j = i; j <= n; j++) {
            double sum = a[i][j];
            for (int k = i - 1; k >= 1; k--)
                sum -= a[i][k] * a[j][k];
            if (i == j) {
                // A step that is not positive means A is not positive
                // definite; the caller reads flag, the decomposition goes on.
                if (sum <= 0.0)
                    flag = 1;
                p[i] = std::sqrt(sum);
            } else {
                a[j][i] = sum / p[i];
            }
        }
    }
}
