// Line minimisation along one direction: downhill bracketing with parabolic
// extrapolation, then Brent's combination of parabolic interpolation and
// golden-section search (R. P. Brent, "Algorithms for Minimization without
// Derivatives", Prentice-Hall 1973, ch. 5).
#include "numerics/line_search.h"

#include <cmath>

#include "numerics/arrays.h"
#include "numerics/fatal_error.h"

namespace {

// Bracketing: each new trial lies this factor of the last interval beyond it.
constexpr double kGoldenRatio = 1.618034;
// Bracketing: a parabolic extrapolation may reach at most this many times the
// last interval beyond the outer point.
constexpr double kMaxExtrapolation = 100.0;
// Bracketing: floor on the parabola's denominator, so that three collinear
// points give a huge but finite step instead of a division by zero.
constexpr double kTinyDenominator = 1.0e-20;

// Brent: the golden-section fraction (3 − √5)/2.
constexpr double kGoldenSection = 0.381966;
// Brent: absolute part of the tolerance, for a minimum at or near zero.
constexpr double kAbsoluteFloor = 1.0e-10;
constexpr int kBrentMaxIterations = 100;

// Fractional precision of the line minimum.
constexpr double kLineTolerance = 2.0e-4;
// The bracketing starts from these multiples of the direction. A small second
// point keeps the first trial near p even when the direction is long.
constexpr double kFirstStep = 0.0;
constexpr double kSecondStep = 0.01;
// A trial whose value is not finite is moved halfway back towards the finite
// point it came from, at most this many times (2⁻⁴⁰ of the step is well below
// any step that matters); then the search stays at the finite point.
constexpr int kMaxStepHalvings = 40;

// The line being searched, the context of the one-variable function handed
// to the bracketing and to Brent's method.
struct LineSearchState {
    int n = 0;
    const double* origin = nullptr;     // p
    const double* direction = nullptr;  // xi
    double* trial = nullptr;            // scratch point p + t·xi
    objective_fn func = nullptr;
    void* ctx = nullptr;                // func's
};

double along_line(double t, void* state)
{
    const LineSearchState& line = *static_cast<const LineSearchState*>(state);
    for (int j = 1; j <= line.n; j++)
        line.trial[j] = line.origin[j] + t * line.direction[j];
    return line.func(line.trial, line.ctx);
}

// |magnitude| carrying the sign of sign_of (zero counts as positive).
double with_sign(double magnitude, double sign_of)
{
    return sign_of >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// The value at the trial *u, reached from the point from whose value f_from
// is finite. A value that is not finite (NaN, either infinity) counts as worse
// than every finite value and is never kept: the trial moves halfway back
// towards from until its value is finite, and settles on from itself after
// kMaxStepHalvings halvings. A finite first value leaves *u as it was, so
// wherever f stays finite this is f(*u) and nothing else.
double finite_trial(double from, double f_from, double* u, line_fn f, void* ctx)
{
    double f_u = f(*u, ctx);
    for (int halvings = 0; !std::isfinite(f_u); halvings++) {
        if (halvings == kMaxStepHalvings) {
            *u = from;
            return f_from;
        }
        *u = from + 0.5 * (*u - from);
        f_u = f(*u, ctx);
    }
    return f_u;
}

}  // namespace

void mnbrak(double* ax, double* bx, double* cx, double* fa, double* fb, double* fc, line_fn f, void* ctx)
{
    // A trial whose value is not finite falls back towards the lowest point
    // known when it is made (finite_trial), so the three points of the
    // bracket always have finite values.
    double a = *ax, b = *bx;
    double f_a = f(a, ctx);
    double f_b = finite_trial(a, f_a, &b, f, ctx);
    // Walk from a towards b, downhill.
    if (f_b > f_a) {
        double t = a; a = b; b = t;
        t = f_a; f_a = f_b; f_b = t;
    }
    double c = b + kGoldenRatio * (b - a);
    double f_c = finite_trial(b, f_b, &c, f, ctx);
    while (f_b > f_c) {
        // Vertex of the parabola through (a, f_a), (b, f_b), (c, f_c):
        //   u = b − ((b−c)·q − (b−a)·r) / (2·(q − r)),
        //   r = (b−a)·(f_b−f_c), q = (b−c)·(f_b−f_a).
        double r = (b - a) * (f_b - f_c);
        double q = (b - c) * (f_b - f_a);
        double denom = std::fmax(std::fabs(q - r), kTinyDenominator);
        double u = b - ((b - c) * q - (b - a) * r) / (2.0 * with_sign(denom, q - r));
        double u_limit = b + kMaxExtrapolation * (c - b);
        double f_u;
        if ((b - u) * (u - c) > 0.0) {
            // Vertex between b and c.
            f_u = finite_trial(c, f_c, &u, f, ctx);
            if (f_u < f_c) {
                // Minimum between b and c.
                a = b; f_a = f_b;
                b = u; f_b = f_u;
                break;
            }
            if (f_u > f_b) {
                // Minimum between a and u.
                c = u; f_c = f_u;
                break;
            }
            // The parabola did not help; step on by the golden ratio.
            u = c + kGoldenRatio * (c - b);
            f_u = finite_trial(c, f_c, &u, f, ctx);
        } else if ((c - u) * (u - u_limit) > 0.0) {
            // Vertex beyond c but within reach.
            f_u = finite_trial(c, f_c, &u, f, ctx);
            if (f_u < f_c) {
                b = c; f_b = f_c;
                c = u; f_c = f_u;
                u = c + kGoldenRatio * (c - b);
                f_u = finite_trial(c, f_c, &u, f, ctx);
            }
        } else if ((u - u_limit) * (u_limit - c) >= 0.0) {
            // Vertex too far out: stop at the limit.
            u = u_limit;
            f_u = finite_trial(c, f_c, &u, f, ctx);
        } else {
            // Vertex behind us (the parabola opens downwards): golden step.
            u = c + kGoldenRatio * (c - b);
            f_u = finite_trial(c, f_c, &u, f, ctx);
        }
        a = b; f_a = f_b;
        b = c; f_b = f_c;
        c = u; f_c = f_u;
    }
    *ax = a; *bx = b; *cx = c;
    *fa = f_a; *fb = f_b; *fc = f_c;
}

double brent(double ax, double bx, double cx, line_fn f, void* ctx, double tol, double* xmin)
{
    // The minimum lies in [lo, hi]. x is the best point so far, w the second
    // best, v the previous value of w. step is the last step, prev_step the
    // one before; a parabolic step is trusted only while it is less than half
    // of prev_step, which forces the steps to shrink.
    double lo = ax < cx ? ax : cx;
    double hi = ax > cx ? ax : cx;
    double x = bx, w = bx, v = bx;
    double fx = f(x, ctx);
    double fw = fx, fv = fx;
    double step = 0.0, prev_step = 0.0;

    for (int iteration = 1; iteration <= kBrentMaxIterations; iteration++) {
        double mid = 0.5 * (lo + hi);
        double tol1 = tol * std::fabs(x) + kAbsoluteFloor;
        double tol2 = 2.0 * tol1;
        // Done when the bracket, centred on mid, lies within tol2 of x.
        if (std::fabs(x - mid) <= tol2 - 0.5 * (hi - lo)) {
            *xmin = x;
            return fx;
        }

        bool golden = true;
        if (std::fabs(prev_step) > tol1) {
            // Vertex of the parabola through x, w, v as x + num/den:
            //   num/den = −((x−v)·q − (x−w)·r) / (2·(q − r)),
            //   r = (x−w)·(fx−fv), q = (x−v)·(fx−fw).
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double num = (x - v) * q - (x - w) * r;
            double den = 2.0 * (q - r);
            if (den > 0.0)
                num = -num;
            den = std::fabs(den);
            double older_step = prev_step;
            prev_step = step;
            // Accept it when it shrinks fast enough and lands inside the bracket.
            if (std::fabs(num) < std::fabs(0.5 * den * older_step) && num > den * (lo - x) &&
                num < den * (hi - x)) {
                step = num / den;
                double u = x + step;
                // Never evaluate closer than tol2 to an end of the bracket.
                if (u - lo < tol2 || hi - u < tol2)
                    step = with_sign(tol1, mid - x);
                golden = false;
            }
        }
        if (golden) {
            // Golden section into the larger of the two parts.
            prev_step = x >= mid ? lo - x : hi - x;
            step = kGoldenSection * prev_step;
        }

        // Never evaluate closer than tol1 to x.
        double u = std::fabs(step) >= tol1 ? x + step : x + with_sign(tol1, step);
        double fu = f(u, ctx);
        if (!std::isfinite(fu)) {
            // Worse than every finite value: u only narrows the bracket on
            // its side of x and never becomes x, w or v.
            if (u < x)
                lo = u;
            else
                hi = u;
            continue;
        }
        if (fu <= fx) {
            // u is the new best point; x becomes an end of the bracket.
            if (u >= x)
                lo = x;
            else
                hi = x;
            v = w; fv = fw;
            w = x; fw = fx;
            x = u; fx = fu;
        } else {
            // u becomes an end of the bracket and perhaps w or v.
            if (u < x)
                lo = u;
            else
                hi = u;
            if (fu <= fw || w == x) {
                v = w; fv = fw;
                w = u; fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u; fv = fu;
            }
        }
    }
    nrerror("Too many iterations in BRENT");
}

void linmin(double* p, double* xi, int n, double* fret, objective_fn func, void* ctx, KitWork& work)
{
    LineSearchState line{n, p, xi, kept_dvector(work.line_trial, n), func, ctx};

    double a = kFirstStep, b = kSecondStep, c = 0.0;
    double fa = 0.0, fb = 0.0, fc = 0.0;
    mnbrak(&a, &b, &c, &fa, &fb, &fc, along_line, &line);
    double t_min = 0.0;
    *fret = brent(a, b, c, along_line, &line, kLineTolerance, &t_min);

    // The step actually taken replaces the direction.
    for (int j = 1; j <= n; j++) {
        xi[j] *= t_min;
        p[j] += xi[j];
    }
}
