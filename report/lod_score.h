// LOD scores and pointwise p-values of the likelihood-ratio statistic of a
// variance component tested at the boundary of its parameter space.
#pragma once

// LOD = LRT / (2 ln 10): the statistic as a base-10 log-likelihood ratio;
// 0 at LRT ≤ 0.
double lod_from_lrt(double lrt);

// Upper tail P(χ²₁ ≥ x) of one degree of freedom, from erfc so that it keeps
// its relative accuracy far into the tail; 1 at x ≤ 0.
double chi_square_1_upper_tail(double x);

// P-value of the LRT under the ½χ²₀ + ½χ²₁ mixture that holds when the
// locus variance is 0 under the null: ½·P(χ²₁ ≥ LRT) for LRT > 0, and 1 at
// LRT ≤ 0, where the point mass of χ²₀ lies.
double mixture_p_value(double lrt);
