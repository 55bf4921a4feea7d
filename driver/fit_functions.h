// The objectives and gradients a position fit minimises: the family model's
// by default; a benchmark passes counting wrappers of the same functions.
#pragma once

#include "numerics/minimize.h"

struct FitFunctions {
    objective_fn null_objective;
    gradient_fn null_gradient;
    objective_fn full_objective;
    gradient_fn full_gradient;
};
extern const FitFunctions kFamilyModelFit;

// Fractional tolerance on the objective at which a fit stops.
constexpr double kFitTolerance = 1e-12;
