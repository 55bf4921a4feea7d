// Dense matrix routines on the kit's 1-based matrices: LU decomposition with a
// non-fatal treatment of an all-zero row, substitution, inverse, determinant,
// and a few helpers (linear solve, Cholesky, transpose, products, trace).
#pragma once

// 1 when the thread's most recent ludcmp met an all-zero row, else 0; lubksb
// then yields zeros. Each thread has its own, as a decomposition and its
// substitutions always run on one thread.
extern thread_local constinit int ludcmp_flag;

// Holds the singular-matrix line to once per fit. −1, outside any fit: every
// all-zero row writes it. A fit sets it to 0 as it starts; the first all-zero
// row then writes the line and sets it to 1, and the fit's later ones are
// quiet. Each thread has its own, as each fit runs on one thread.
extern thread_local constinit int ludcmp_reported;

// Set to 1 by choldc when a diagonal step is not positive; never cleared here.
extern thread_local constinit int flag;

// P·A = L·U in place, pivot rows into indx, parity ±1.0 into d. An all-zero
// row writes "Singular matrix in routine LUDCMP!!!" as console text (as
// ludcmp_reported allows), sets ludcmp_flag and leaves a and indx untouched;
// a zero pivot becomes 1e-20.
void ludcmp(double** a, int n, int* indx, double* d);
// Solves A·x = b in place in b from ludcmp's output; zeros after a zero row.
void lubksb(double** a, int n, int* indx, double* b);
// y = a⁻¹; y may be a itself. The zero matrix after an all-zero row.
void dmatrix_inv(double** a, double** y, int n);
// det a, a unchanged; order 1 returns a[1][1] without decomposing.
double dmatrix_determinant(double** a, int n);
// The two above with the order not fixed at compile time (orders 2 to 4
// are, for the families' matrices): the same bits, for tests to show it.
void dmatrix_inv_general(double** a, double** y, int n);
double dmatrix_determinant_general(double** a, int n);

// True when the symmetric matrix a (its lower triangle is read) is positive
// definite to working precision: every pivot d_j of a = L·D·Lᵀ, formed
// without pivoting, is positive and above the rounding that a_jj's share of
// the elimination leaves in it (n·ε·a_jj); false for a NaN or an infinity.
// A matrix that passes is decomposed, inverted and its determinant taken by
// the routines above to a few units of rounding relative to its pivots.
bool positive_definite_to_precision(double** a, int n);
// The smallest d_j / a_jj of the same pivots, a measure of how near a is to
// singular (about the reciprocal of its condition number once its diagonal
// is scaled to 1); 0 when a pivot is not positive or not a number.
double smallest_pivot_share(double** a, int n);

void solve_linear_equation(double** a, double* b, int n, double* x);
void choldc(double** a, int n, double* p);
void dmatrix_transpose(double** x, double** y, int rows, int cols);
void dmatrix_multiply(double** x, double** y, double** z, int l, int m, int n);
void dmatrix_taa(double** x, double** y, int m, int n);
double dmatrix_trace(double** x, int n);
