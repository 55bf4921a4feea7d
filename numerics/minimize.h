// Quasi-Newton minimisation (BFGS with line minimisation) of an objective
// whose exact gradient is known. Vectors are 1-based.
#pragma once

#include "numerics/kit_work.h"

// An objective takes a point p[1..n] and its context (whatever it evaluates
// on: the model's workspace) and returns its value; it may change the point
// (the model raises variance entries to a floor) and the caller sees that. A
// gradient routine writes the gradient at p into g[1..n]. The minimisers
// hand ctx through untouched.
using objective_fn = double (*)(double* p, void* ctx);
using gradient_fn = void (*)(double* p, double* g, void* ctx);

// Minimises func from p; on return p holds the point found, *iter the number
// of iterations and *fret the objective at p. Ends the run through nrerror
// after too many iterations, unless out_of_iterations is given: it is then
// set to true and p holds the last point reached. From a start whose value and gradient are finite,
// no value that is not finite enters p, the gradient or the inverse Hessian:
// such values count as worse than every finite one and the step falls back
// towards the last finite point.
// Its vectors and inverse Hessian are work's, and its passes are shared as
// work.pass_sharing says.
void dfpmin(double* p, int n, double ftol, int* iter, double* fret, objective_fn func, gradient_fn dfunc,
            void* ctx, KitWork& work, bool* out_of_iterations = nullptr);

// Gives work room for fits of up to n parameters, so that its inverse
// Hessian is allocated once; dfpmin grows it as needed otherwise.
void dfpmin_reserve(int n, KitWork& work);
