// Each family's part in the likelihood-ratio statistic: its log-likelihood
// contribution at the null and at the full estimates, and its share of the LRT.
#pragma once

#include "model/fit_workspace.h"

// logL(x, &w) with each family's contribution li kept in
// contribution[1..En]: the same evaluation in the same order, so the same
// value to the bit, the same clamping of x and the same state left in w.
double logL_by_family(FitWorkspace& w, double* x, double* contribution);

// share[i] = 2 × (full_li[i] − null_li[i]) for i = 1..n, and their sum taken
// in family order. The LRT is 2 × (Σ_i −null_li − Σ_i −full_li), each sum
// taken in the same order, so the two differ only by rounding; see
// share_sum_bound.
double family_shares(const double* null_li, const double* full_li, int n, double* share);

// A bound on |Σ shares − LRT| from rounding alone. With u = 2⁻⁵³,
// A = Σ|null_li| and B = Σ|full_li|: the LRT (two sums of n terms, one
// subtraction) is within 2·(n + 1)·u·(A + B) of the exact 2·Σ(full − null),
// and so is the sum of the shares (n differences, then one sum of terms
// whose sizes add up to at most 2·(A + B)); 4·(n + 2)·u·(A + B) bounds their
// difference, second-order terms included while n·u is small.
double share_sum_bound(const double* null_li, const double* full_li, int n);
