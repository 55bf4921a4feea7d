// Dense matrix routines on the kit's 1-based matrices: LU decomposition with a
// non-fatal treatment of an all-zero row, substitution, inverse, determinant,
// and a few helpers (linear solve, Cholesky, transpose, products, trace).
#pragma once

// Every routine that keeps scratch or flags takes the caller's KitWork
// (numerics/kit_work.h): its ludcmp_flag, ludcmp_reported and flag, and its
// console_buffer for the singular-matrix line.
#include "numerics/kit_work.h"

// P·A = L·U in place, pivot rows into indx, parity ±1.0 into d. An all-zero
// row writes "Singular matrix in routine LUDCMP!!!" as console text (as
// work.ludcmp_reported allows), sets work.ludcmp_flag and leaves a and indx
// untouched; a zero pivot becomes 1e-20.
void ludcmp(double** a, int n, int* indx, double* d, KitWork& work);
// Solves A·x = b in place in b from ludcmp's output; zeros after a zero row.
void lubksb(double** a, int n, int* indx, double* b, const KitWork& work);
// y = a⁻¹; y may be a itself. The zero matrix after an all-zero row.
void dmatrix_inv(double** a, double** y, int n, KitWork& work);
// det a, a unchanged; order 1 returns a[1][1] without decomposing.
double dmatrix_determinant(double** a, int n, KitWork& work);
// The two above with the order not fixed at compile time (orders 2 to 4
// are, for the families' matrices): the same bits, for tests to show it.
void dmatrix_inv_general(double** a, double** y, int n, KitWork& work);
double dmatrix_determinant_general(double** a, int n, KitWork& work);

// True when the symmetric matrix a (its lower triangle is read) is positive
// definite to working precision: every pivot d_j of a = L·D·Lᵀ, formed
// without pivoting, is positive and above the rounding that a_jj's share of
// the elimination leaves in it (n·ε·a_jj); false for a NaN or an infinity.
// A matrix that passes is decomposed, inverted and its determinant taken by
// the routines above to a few units of rounding relative to its pivots.
bool positive_definite_to_precision(double** a, int n, KitWork& work);
// The smallest d_j / a_jj of the same pivots, a measure of how near a is to
// singular (about the reciprocal of its condition number once its diagonal
// is scaled to 1); 0 when a pivot is not positive or not a number.
double smallest_pivot_share(double** a, int n, KitWork& work);

void solve_linear_equation(double** a, double* b, int n, double* x, KitWork& work);
// Sets work.flag when a diagonal step is not positive.
void choldc(double** a, int n, double* p, KitWork& work);
void dmatrix_transpose(double** x, double** y, int rows, int cols);
void dmatrix_multiply(double** x, double** y, double** z, int l, int m, int n);
void dmatrix_taa(double** x, double** y, int m, int n);
double dmatrix_trace(double** x, int n);
