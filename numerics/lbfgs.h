// Limited-memory BFGS minimisation of an objective whose exact gradient is
// known, for problems too large for a dense inverse Hessian. Vectors are
// 1-based.
#pragma once

#include "numerics/minimize.h"

// Minimises func from p keeping m correction pairs: O(m·n) memory, no n×n
// array. On return p holds the point found, *iter the number of iterations
// and *fret the objective at p. Stops with dfpmin's test (a line search that
// gains less than ftol relative to f), once it has held on five iterations in
// a row; ends the run through nrerror with "Too many iterations in LBFGS"
// after 5,000 iterations, unless out_of_iterations is given: it is then set
// to true and p holds the last point reached. The objective may change the point it is given (a floor on
// an entry) and the gradient is then taken where it left it. Values that are
// not finite count as worse than every finite one: from a start whose value
// and gradient are finite, none enters p, the gradient or the pairs.
// Its pairs and vectors are work's; ctx is handed to func and dfunc.
void lbfgs(double* p, int n, int m, double ftol, int* iter, double* fret, objective_fn func, gradient_fn dfunc,
           void* ctx, KitWork& work, bool* out_of_iterations = nullptr);

// Makes room in work's arrays for n parameters and m pairs, so that a fit
// allocates nothing.
void lbfgs_reserve(int n, int m, KitWork& work);
