// The transformation model for unrelated individuals: every individual of the
// pooled data independent, unit residual variance, no variance components.
// Its objective and gradient take the fit's workspace as their context (ctx a
// FitWorkspace*).
#pragma once

// Parameter vector, p + L entries: β_1..β_p, log λ_1..log λ_L. The residual of
// individual n is log Λ(y_n) + x_nᵀβ.

// Negative log-likelihood over the pooled data at x[1..p+L]; x is unchanged.
// Leaves the workspace's Ebeta, Elambda and ELambda holding the natural-scale
// values of x.
double logL0(double* x, void* ctx);

// Gradient of logL0 at x into g[1..p+L]; x is unchanged.
void d1logL0(double* x, double* g, void* ctx);
