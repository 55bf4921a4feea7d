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

// Minimises func from p with the fit's minimiser, to kFitTolerance.
inline void fit_minimize(const FitFunctions& model, double* p, int n, int* iter, double* fret, objective_fn func,
                         gradient_fn dfunc)
{
    if (model.lbfgs_pairs > 0)
        lbfgs(p, n, model.lbfgs_pairs, kFitTolerance, iter, fret, func, dfunc);
    else
        dfpmin(p, n, kFitTolerance, iter, fret, func, dfunc);
}
