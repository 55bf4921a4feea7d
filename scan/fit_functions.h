// The objectives and gradients a position fit minimises, and the minimiser:
// the family model's with the dense minimiser by default; a benchmark passes
// counting wrappers of the same functions.
#pragma once

#include "numerics/lbfgs.h"
#include "numerics/minimize.h"

struct FitFunctions {
    objective_fn null_objective;
    gradient_fn null_gradient;
    objective_fn full_objective;
    gradient_fn full_gradient;
    // 0: the dense quasi-Newton minimiser; otherwise the limited-memory one
    // with this many pairs.
    int lbfgs_pairs;
};
extern const FitFunctions kFamilyModelFit;

// The family model for the limited-memory minimiser with the given pairs: its
// gradients take the jump entries by suffix sums (model/gradient.h).
FitFunctions limited_memory_fit(int pairs);

// Fractional tolerance on the objective at which a fit stops.
constexpr double kFitTolerance = 1e-12;

// A limited-memory fit (model.lbfgs_pairs pairs) from p to kFitTolerance.
// Entries first_variance.. of p, `variances` of them, are log variances: one
// that ends with its variance below 1e-6 while the objective falls as the
// variance grows is put back at its start value and the fit run again from
// there (at most twice); the lower of the points is kept. *iter counts the
// iterations of all runs. ctx is func's and dfunc's, kit the minimiser's
// (numerics/kit_work.h); out_of_iterations as for lbfgs (numerics/lbfgs.h).
void lbfgs_fit(const FitFunctions& model, double* p, int n, int first_variance, int variances, int* iter,
               double* fret, objective_fn func, gradient_fn dfunc, void* ctx, KitWork& kit,
               bool* out_of_iterations = nullptr);

// Minimises func from p with the fit's minimiser, to kFitTolerance; the log
// variances of p as for lbfgs_fit (the dense minimiser has no use for them).
// With out_of_iterations, a minimiser that runs out of iterations sets it
// instead of ending the run.
inline void fit_minimize(const FitFunctions& model, double* p, int n, int first_variance, int variances, int* iter,
                         double* fret, objective_fn func, gradient_fn dfunc, void* ctx, KitWork& kit,
                         bool* out_of_iterations = nullptr)
{
    if (model.lbfgs_pairs > 0)
        lbfgs_fit(model, p, n, first_variance, variances, iter, fret, func, dfunc, ctx, kit, out_of_iterations);
    else
        dfpmin(p, n, kFitTolerance, iter, fret, func, dfunc, ctx, kit, out_of_iterations);
}
