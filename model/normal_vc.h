// The normal-theory variance-components model: raw trait values of a family
// multivariate normal with mean Xβ (X with an intercept column) and covariance
// Σ_i = s2p·P_i + s2m·M_i + s2e·I, with a free residual variance s2e.
// The objectives and gradients take the fit's workspace as their context
// (ctx a FitWorkspace*), as the family model's do.
#pragma once

#include "model/fit_workspace.h"

// With q = Epnorm = Ep + 1 coefficients:
// full vector, q + 3 entries: intercept, β for each covariate, log s2m,
//   log s2p, log s2e;
// null vector, q + 2 entries: the same without log s2m, which is held at
//   kNullLogS2mNorm.
constexpr double kNullLogS2mNorm = -30.0;

// Log-likelihood contribution (not negated) of one family of k members with
// trait values y[1..k], design X[1..k][1..q] and inverse covariance V; kit
// gives the determinant's scratch.
double li_norm(int k, double* y, int q, double** X, double** V, double* beta, KitWork& kit);

// Derivatives of li_norm with respect to β_1..β_q, s2m, s2p and s2e (natural
// scale) into f[1..q+3]; DM and DP are M_i and P_i.
void d1li_norm(int k, double* y, int q, double** X, double** V, double** DM, double** DP,
               double* beta, double* f);

// Negative log-likelihood of the full model at x[1..q+3]; x is unchanged.
// Leaves the workspace's Ebeta, Es2m, Es2p and Es2eij holding the
// natural-scale values of x. Not finite where some family's Σ_i is not
// positive definite to working precision, as logL (model/loglik.h).
double logL_norm(double* x, void* ctx);

// Gradient of logL_norm at x into g[1..q+3]; x is unchanged. Every entry NaN
// where logL_norm counts the point as not finite.
void d1logL_norm(double* x, double* g, void* ctx);

// Negative log-likelihood of the null model at z[1..q+2]; z is unchanged.
double logL0_norm(double* z, void* ctx);

// Gradient of logL0_norm at z into gz[1..q+2]; z is unchanged.
void d1logL0_norm(double* z, double* gz, void* ctx);
