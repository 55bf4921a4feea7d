// Quasi-Newton minimisation (BFGS with line minimisation) of an objective
// whose exact gradient is known. Vectors are 1-based.
#pragma once

#include "numerics/hessian_passes.h"

// An objective takes a point p[1..n] and returns its value; it may change
// the point (the model raises variance entries to a floor) and the caller
// sees that. A gradient routine writes the gradient at p into g[1..n].
using objective_fn = double (*)(double* p);
using gradient_fn = void (*)(double* p, double* g);

// Minimises func from p; on return p holds the point found, *iter the number
// of iterations and *fret the objective at p. Ends the run through nrerror
// after too many iterations, unless out_of_iterations is given: it is then
// set to true and p holds the last point reached. From a start whose value and gradient are finite,
// no value that is not finite enters p, the gradient or the inverse Hessian:
// such values count as worse than every finite one and the step falls back
// towards the last finite point.
void dfpmin(double* p, int n, double ftol, int* iter, double* fret,
            objective_fn func, gradient_fn dfunc, bool* out_of_iterations = nullptr);

// Gives the calling thread room for fits of up to n parameters, so that its
// inverse Hessian is allocated once; dfpmin grows it as needed otherwise.
void dfpmin_reserve(int n);

// One of the minimiser's passes over its inverse Hessian: out = H·v, and with
// s (then q and t too) the update H ← H + s·qᵀ + t·sᵀ before the product.
struct PassRequest {
    PassKind kind;
    double* cells;
    int n;
    const double* v;
    double* out;
    const double* s;
    const double* q;
    const double* t;
};

// Threads that may share the calling thread's passes: run does the pass with
// them and returns true, or returns false and the minimiser does it alone.
// Either way the bits are those of hessian_product and hessian_update_product.
// A shared update may still be writing H when run returns: out is complete,
// H is complete once settle returns, and the next run settles it first. The
// minimiser settles before it writes H itself and before it returns.
struct PassSharing {
    void* context = nullptr;
    bool (*run)(void* context, const PassRequest& request) = nullptr;
    void (*settle)(void* context) = nullptr;
};
extern thread_local constinit PassSharing pass_sharing;
