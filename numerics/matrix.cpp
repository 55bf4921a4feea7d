// LU decomposition (Crout, implicit partial pivoting) with a non-fatal report of
// an all-zero row, the matching substitution, inverse, determinant and small
// dense helpers. The routines that run once per family and evaluation keep
// their scratch in the caller's KitWork.
#include "numerics/matrix.h"

#include <cmath>
#include <cstdio>

#include "numerics/arrays.h"
#include "numerics/console_text.h"

namespace {

// Stands in for a pivot that is exactly zero after elimination, so that a
// singular matrix without an all-zero row still yields finite factors.
constexpr double kTinyPivot = 1.0e-20;

void copy_square(double** from, double** to, int n)
{
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            to[i][j] = from[i][j];
}

// The families' matrices are of order 2 to 4, decomposed and inverted for
// every family at every evaluation. With the order fixed at compile time the
// loops unroll and the row pointers stay in registers; the arithmetic is that
// of the general form (N = 0), step for step, so the bits are the same.
template <int N>
void ludcmp_order(double** a, int order, int* indx, double* d, double* scale, KitWork& work)
{
    const int n = N > 0 ? N : order;
    work.ludcmp_flag = 0;
    *d = 1.0;

    // Implicit pivoting compares candidates relative to the largest entry of
    // their row: s[i] = 1 / max_j |A[i][j]|. A row of zeros cannot be scaled;
    // it is reported and the matrix is left as it came.
    for (int i = 1; i <= n; i++) {
        double big = 0.0;
        for (int j = 1; j <= n; j++) {
            double size = std::fabs(a[i][j]);
            if (size > big)
                big = size;
        }
        if (big == 0.0) {
            if (work.ludcmp_reported != 1)
                console_text(work.console_buffer, "Singular matrix in routine LUDCMP!!!\n");
            if (work.ludcmp_reported == 0)
                work.ludcmp_reported = 1;
            work.ludcmp_flag = 1;
            return;
        }
        scale[i] = 1.0 / big;
    }

    for (int j = 1; j <= n; j++) {
        // U part of column j: A[i][j] −= Σ_{k<i} A[i][k]·A[k][j], i < j.
        for (int i = 1; i < j; i++) {
            double sum = a[i][j];
            for (int k = 1; k < i; k++)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        // Candidates for the pivot: A[i][j] −= Σ_{k<j} A[i][k]·A[k][j], i ≥ j;
        // the largest scaled one wins, the last of equals. The pivot row starts
        // at j so that a column of NaN still leaves a valid row index.
        double big = 0.0;
        int imax = j;
        for (int i = j; i <= n; i++) {
            double sum = a[i][j];
            for (int k = 1; k < j; k++)
                sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            double scaled = scale[i] * std::fabs(sum);
            if (scaled >= big) {
                big = scaled;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 1; k <= n; k++) {
                double tmp = a[imax][k];
                a[imax][k] = a[j][k];
                a[j][k] = tmp;
            }
            *d = -(*d);
            scale[imax] = scale[j];
        }
        indx[j] = imax;
        if (a[j][j] == 0.0)
            a[j][j] = kTinyPivot;
        if (j != n) {
            double inv_pivot = 1.0 / a[j][j];
            for (int i = j + 1; i <= n; i++)
                a[i][j] *= inv_pivot;
        }
    }
}

template <int N>
void lubksb_order(double** a, int order, int* indx, double* b, int zero_row)
{
    const int n = N > 0 ? N : order;
    // After an all-zero row there are no factors; the solution is taken as 0.
    if (zero_row == 1) {
        for (int i = 1; i <= n; i++)
            b[i] = 0.0;
        return;
    }
    if (n == 1) {
        b[1] = b[1] / a[1][1];
        return;
    }

    // Forward substitution L·y = P·b, unscrambling the permutation on the way:
    // y[i] = b[P(i)] − Σ_{j<i} L[i][j]·y[j]. While the permuted right-hand side
    // is still zero the sum is zero too, so it starts at the first non-zero.
    int first = 0;
    for (int i = 1; i <= n; i++) {
        int ip = indx[i];
        double sum = b[ip];
        b[ip] = b[i];
        if (first != 0) {
            for (int j = first; j < i; j++)
                sum -= a[i][j] * b[j];
        } else if (sum != 0.0) {
            first = i;
        }
        b[i] = sum;
    }
    // Back substitution U·x = y: x[i] = (y[i] − Σ_{j>i} U[i][j]·x[j]) / U[i][i].
    for (int i = n; i >= 1; i--) {
        double sum = b[i];
        for (int j = i + 1; j <= n; j++)
            sum -= a[i][j] * b[j];
        b[i] = sum / a[i][i];
    }
}

// lubksb_order<N> for the N columns e_1..e_N at once, into the columns of y:
// each column takes the same steps as on its own, in the same order, but the
// N chains of dependent steps interleave, so they overlap in the processor.
template <int N>
void solve_unit_columns(double** a, const int* indx, double** y, int zero_row)
{
    double b[N + 1][N + 1];  // b[c] is column c
    if (zero_row == 1) {
        for (int j = 1; j <= N; j++)
            for (int c = 1; c <= N; c++)
                y[j][c] = 0.0;
        return;
    }
    for (int c = 1; c <= N; c++)
        for (int j = 1; j <= N; j++)
            b[c][j] = j == c ? 1.0 : 0.0;
    int first[N + 1] = {};
    for (int i = 1; i <= N; i++) {
        const int ip = indx[i];
        for (int c = 1; c <= N; c++) {
            double sum = b[c][ip];
            b[c][ip] = b[c][i];
            if (first[c] != 0) {
                for (int j = first[c]; j < i; j++)
                    sum -= a[i][j] * b[c][j];
            } else if (sum != 0.0) {
                first[c] = i;
            }
            b[c][i] = sum;
        }
    }
    for (int i = N; i >= 1; i--) {
        for (int c = 1; c <= N; c++) {
            double sum = b[c][i];
            for (int j = i + 1; j <= N; j++)
                sum -= a[i][j] * b[c][j];
            b[c][i] = sum / a[i][i];
        }
    }
    for (int j = 1; j <= N; j++)
        for (int c = 1; c <= N; c++)
            y[j][c] = b[c][j];
}

template <int N>
void inverse_order(double** a, double** y, int order, KitWork& kit)
{
    const int n = N > 0 ? N : order;
    double* col = kept_dvector(kit.inverse_column, n);
    int* indx = kept_ivector(kit.inverse_pivots, n);
    double** work = kept_dmatrix(kit.inverse_work, n);
    double* scale = kept_dvector(kit.ludcmp_scale, n);
    double d;

    // The input is copied before anything is written, so y may be a itself.
    copy_square(a, work, n);
    ludcmp_order<N>(work, n, indx, &d, scale, kit);
    // Column i of the inverse solves A·x = e_i.
    if constexpr (N > 1) {
        solve_unit_columns<N>(work, indx, y, kit.ludcmp_flag);
        return;
    }
    for (int i = 1; i <= n; i++) {
        for (int j = 1; j <= n; j++)
            col[j] = 0.0;
        col[i] = 1.0;
        lubksb_order<N>(work, n, indx, col, kit.ludcmp_flag);
        for (int j = 1; j <= n; j++)
            y[j][i] = col[j];
    }
}

template <int N>
double determinant_order(double** a, int order, KitWork& kit)
{
    const int n = N > 0 ? N : order;
    if (n == 1)
        return a[1][1];

    int* indx = kept_ivector(kit.determinant_pivots, n);
    double** work = kept_dmatrix(kit.determinant_work, n);
    double* scale = kept_dvector(kit.ludcmp_scale, n);
    double d;
    copy_square(a, work, n);
    ludcmp_order<N>(work, n, indx, &d, scale, kit);
    // det A = parity · Π U[i][i]. After an all-zero row the copy is unfactored
    // and the parity 1, which gives the product of the input's diagonal: 0.
    for (int i = 1; i <= n; i++)
        d *= work[i][i];
    return d;
}

}  // namespace

void ludcmp(double** a, int n, int* indx, double* d, KitWork& work)
{
    double* scale = kept_dvector(work.ludcmp_scale, n);
    switch (n) {
    case 2:
        return ludcmp_order<2>(a, n, indx, d, scale, work);
    case 3:
        return ludcmp_order<3>(a, n, indx, d, scale, work);
    case 4:
        return ludcmp_order<4>(a, n, indx, d, scale, work);
    default:
        return ludcmp_order<0>(a, n, indx, d, scale, work);
    }
}

void lubksb(double** a, int n, int* indx, double* b, const KitWork& work)
{
    switch (n) {
    case 2:
        return lubksb_order<2>(a, n, indx, b, work.ludcmp_flag);
    case 3:
        return lubksb_order<3>(a, n, indx, b, work.ludcmp_flag);
    case 4:
        return lubksb_order<4>(a, n, indx, b, work.ludcmp_flag);
    default:
        return lubksb_order<0>(a, n, indx, b, work.ludcmp_flag);
    }
}

void dmatrix_inv(double** a, double** y, int n, KitWork& work)
{
    switch (n) {
    case 2:
        return inverse_order<2>(a, y, n, work);
    case 3:
        return inverse_order<3>(a, y, n, work);
    case 4:
        return inverse_order<4>(a, y, n, work);
    default:
        return inverse_order<0>(a, y, n, work);
    }
}

double dmatrix_determinant(double** a, int n, KitWork& work)
{
    switch (n) {
    case 2:
        return determinant_order<2>(a, n, work);
    case 3:
        return determinant_order<3>(a, n, work);
    case 4:
        return determinant_order<4>(a, n, work);
    default:
        return determinant_order<0>(a, n, work);
    }
}

void dmatrix_inv_general(double** a, double** y, int n, KitWork& work)
{
    inverse_order<0>(a, y, n, work);
}

double dmatrix_determinant_general(double** a, int n, KitWork& work)
{
    return determinant_order<0>(a, n, work);
}

void solve_linear_equation(double** a, double* b, int n, double* x, KitWork& kit)
{
    int* indx = ivector(1, n);
    double** work = dmatrix(1, n, 1, n);
    double d;
    for (int i = 1; i <= n; i++)
        x[i] = b[i];
    copy_square(a, work, n);
    ludcmp(work, n, indx, &d, kit);
    lubksb(work, n, indx, x, kit);
    free_ivector(indx, 1, n);
    free_dmatrix(work, 1, n, 1, n);
}

void dmatrix_transpose(double** x, double** y, int rows, int cols)
{
    for (int i = 1; i <= rows; i++)
        for (int j = 1; j <= cols; j++)
            y[j][i] = x[i][j];
}

void dmatrix_multiply(double** x, double** y, double** z, int l, int m, int n)
{
    for (int i = 1; i <= l; i++)
        for (int k = 1; k <= n; k++)
            z[i][k] = 0.0;
    // Z[i][k] = Σ_j X[i][j]·Y[j][k], accumulated in increasing j.
    for (int i = 1; i <= l; i++)
        for (int j = 1; j <= m; j++)
            for (int k = 1; k <= n; k++)
                z[i][k] += x[i][j] * y[j][k];
}

void dmatrix_taa(double** x, double** y, int m, int n)
{
    for (int a = 1; a <= n; a++)
        for (int b = 1; b <= n; b++)
            y[a][b] = 0.0;
    // Y[a][b] = Σ_i X[i][a]·X[i][b], accumulated in increasing i.
    for (int i = 1; i <= m; i++)
        for (int a = 1; a <= n; a++)
            for (int b = 1; b <= n; b++)
                y[a][b] += x[i][a] * x[i][b];
}

double dmatrix_trace(double** x, int n)
{
    double sum = 0.0;
    for (int i = 1; i <= n; i++)
        sum += x[i][i];
    return sum;
}
