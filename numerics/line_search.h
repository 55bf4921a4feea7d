// Line minimisation for the quasi-Newton minimiser: bracketing a minimum along
// a direction and locating it with Brent's method. Vectors are 1-based.
#pragma once

#include "numerics/minimize.h"

// A function of one real variable, the objective restricted to a line; ctx
// is what the caller handed the search, passed through untouched.
using line_fn = double (*)(double t, void* ctx);

// From the two abscissas *ax, *bx walks downhill until *ax, *bx, *cx bracket a
// minimum (f(*bx) no larger than f(*ax) and f(*cx)); the values go to *fa, *fb,
// *fc. A trial whose value is not finite counts as worse than every finite one
// and is moved back towards the finite side, so, given a finite f(*ax), the
// bracket's three values are finite.
void mnbrak(double* ax, double* bx, double* cx, double* fa, double* fb, double* fc, line_fn f, void* ctx);

// Locates the minimum of f inside the bracket ax, bx, cx (bx between the other
// two, f(bx) below both) to fractional precision tol; stores its abscissa in
// *xmin and returns the value there. A trial whose value is not finite only
// narrows the bracket; given a finite f(bx), the value returned is finite and
// no higher. Ends the run through nrerror after too many iterations.
double brent(double ax, double bx, double cx, line_fn f, void* ctx, double tol, double* xmin);

// Minimises func (with its ctx) along xi from p. On return xi holds the step
// taken, p the point reached (p + step) and *fret the value the search found
// there. func is only ever called on a scratch point of work's, never on p.
void linmin(double* p, double* xi, int n, double* fret, objective_fn func, void* ctx, KitWork& work);
