// Covariates in units far from a few: fitted centred and scaled, their
// coefficients and the transformation given back for the covariates as read.
#pragma once

#include <cstddef>
#include <vector>

#include "model/run_data.h"

// How the covariates the model sees differ from those read: covariate c is
// (x − centre[c]) / scale[c], and centre 0 with scale 1 where it is as read.
struct CovariateUnits {
    std::vector<double> centre;  // [1..p]
    std::vector<double> scale;   // [1..p]
    std::vector<bool> changed;   // [1..p]
    bool any = false;
};

// Covariates whose largest |x| over all individuals lies outside
// [kPlainCovariateSmallest, kPlainCovariateLargest] (and is not 0) are
// replaced in run.EX by (x − mean) / sd over all individuals (sd 1 for a
// constant covariate); the others stay as read, to the bit.
constexpr double kPlainCovariateSmallest = 1e-2;
constexpr double kPlainCovariateLargest = 1e2;
CovariateUnits standardise_covariates(RunData& run);

// The coefficient of covariate c as read, from the fit's β_c.
inline double coefficient_as_read(const CovariateUnits* u, const double* x, int c)
{
    return u != nullptr && u->changed[static_cast<std::size_t>(c)] ? x[c] / u->scale[static_cast<std::size_t>(c)]
                                                                   : x[c];
}

// log Λ for the covariates as read less log Λ as fitted: with
// Xβ = Zβ_z + Σ_c centre_c·β_c, the transformation of the covariates as read
// is the fitted one plus Σ_c centre_c·β_c (β as read), summed over the
// changed covariates in increasing c; 0 when none changed.
double transformation_shift(const CovariateUnits* u, const double* x);
