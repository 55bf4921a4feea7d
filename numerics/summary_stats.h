// Descriptive statistics on the kit's 1-based vectors and matrices: mean and
// standard deviation, position of the largest element, a percentile, and the
// mean vector and covariance matrix of the rows of a data matrix.
#pragma once

// Mean of x[1..n] into *mean, then the sample standard deviation (divisor
// n − 1) into *sd; with n = 1 the deviation is 0/0, not a number.
void summary_stat(double* x, int n, double* mean, double* sd);

// Position of the largest of x[1..n]; of equal largest elements the first.
int dvector_indx_max(double* x, int n);

// The q-th fraction percentile of x[1..n]; x is left as it is. Defined for
// n ≥ 2 and 0 < q < 1; q is held to [0, 1] and the positions read to 1..n, so
// q ≤ 0 gives the smallest and q ≥ 1 the largest value. n < 1 or a q that is
// not a number gives not a number.
double dvector_percentile(int n, double* x, double q);

// Means m[1..p] and covariances S[1..p][1..p] (divisor n − 1) of the n rows of
// X[1..n][1..p], both also written to standard output: one line of the means,
// then one line per row of S, each value as "%f ".
void summary_manova(double** X, int n, int p, double* m, double** S);
