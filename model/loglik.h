// The negative log-likelihood of the transformation variance-components model:
// one family's contribution, the full model and the null model.
//
// The objectives take the fit's workspace as their context: ctx is a
// FitWorkspace* (model/fit_workspace.h), whose state they leave at the point.
#pragma once

#include "model/fit_workspace.h"

// Log-likelihood contribution (not negated) of one family of k members; V is
// the inverse covariance matrix, loc[j] the trait index of member j; w gives
// the scratch.
double li(int k, int* loc, int p, double** X, double** V, double* beta, double* lambda, double* Lambda,
          FitWorkspace& w);

// Negative log-likelihood of the full model at x[1..p+L+2]; may raise
// x[p+1], x[p+2] to the variance floor. +∞ (or the NaN or infinity the sum
// came to) where some family's Σ_i is not positive definite to working
// precision: there the value would be rounding noise.
double logL(double* x, void* ctx);

// Negative log-likelihood of the null model at z[1..p+L+1]; z is unchanged.
double logL1(double* z, void* ctx);
