// The observed information of a minimised objective, from central
// differences of its exact gradient, and the columns of its inverse: the
// standard errors of maximum-likelihood estimates.
#pragma once

#include <vector>

#include "numerics/minimize.h"

// Step of the central differences relative to an entry's size: entry j moves
// by kInformationStep · max(1, |x_j|). The error of a difference is about
// the step squared times the third derivatives, plus the gradient's rounding
// over the step, both far below 1e-6 relative for smooth objectives.
constexpr double kInformationStep = 1e-5;

// A symmetric matrix of order n, rows[1..n][1..n]; row 0 and column 0 unused.
struct SymmetricMatrix {
    int n = 0;
    std::vector<double> cells;
    std::vector<double*> rows;
};

// Room for order n, all zero.
void resize_matrix(SymmetricMatrix* m, int n);

// The Hessian of the objective whose gradient is given, at x[1..n]: column j
// is (g(x + h_j e_j) − g(x − h_j e_j)) / (2 h_j), and the matrix is made
// symmetric as (H + Hᵀ)/2, the gradient evaluated with its context ctx. x is
// as it was at return. False when a gradient entry is not finite.
bool gradient_difference_hessian(gradient_fn gradient, void* ctx, double* x, int n, SymmetricMatrix* hessian);

// Column j of that Hessian before it is made symmetric, into hessian (of
// order n already): x is as it was at return, so columns may be formed in any
// order, each on a thread of its own with its own copy of x and a context of
// its own. False, the column part written, when a gradient entry is not
// finite.
bool gradient_difference_column(gradient_fn gradient, void* ctx, double* x, int j, SymmetricMatrix* hessian);
// H ← (H + Hᵀ)/2.
void symmetrise(SymmetricMatrix* hessian);

// Columns which[0..count−1] of the inverse of the positive definite matrix
// a (decomposed in place by Cholesky's method): columns[c][1..n]. False when
// a is not positive definite.
bool inverse_columns(SymmetricMatrix* a, const std::vector<int>& which, std::vector<std::vector<double>>* columns);
