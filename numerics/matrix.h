// Dense matrix routines on the kit's 1-based matrices: LU decomposition with a
// non-fatal treatment of an all-zero row, substitution, inverse, determinant,
// and a few helpers (linear solve, Cholesky, transpose, products, trace).
#pragma once

// 1 when the most recent ludcmp met an all-zero row, else 0; lubksb then
// yields zeros.
extern int ludcmp_flag;

// Set to 1 by choldc when a diagonal step is not positive; never cleared here.
extern int flag;

void ludcmp(double** a, int n, int* indx, double* d);
void lubksb(double** a, int n, int* indx, double* b);
void dmatrix_inv(double** a, double** y, int n);
double dmatrix_determinant(double** a, int n);

void solve_linear_equation(double** a, double* b, int n, double* x);
void choldc(double** a, int n, double* p);
void dmatrix_transpose(double** x, double** y, int rows, int cols);
void dmatrix_multiply(double** x, double** y, double** z, int l, int m, int n);
void dmatrix_taa(double** x, double** y, int m, int n);
double dmatrix_trace(double** x, int n);
