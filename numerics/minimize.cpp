// Quasi-Newton minimisation: the Broyden–Fletcher–Goldfarb–Shanno variable-
// metric method on the inverse Hessian, with a line minimisation per iteration
// (R. Fletcher, "Practical Methods of Optimization", 2nd ed., Wiley 1987,
// ch. 3; J. Nocedal and S. J. Wright, "Numerical Optimization", 2nd ed.,
// Springer 2006, sect. 6.1).
#include "numerics/minimize.h"

#include <cmath>

#include "numerics/arrays.h"
#include "numerics/fatal_error.h"
#include "numerics/hessian_passes.h"
#include "numerics/line_search.h"

namespace {

constexpr int kMaxIterations = 200;
// Keeps the convergence test meaningful when the minimum value is zero.
constexpr double kValueFloor = 1.0e-10;
// The update needs positive curvature s·y along the step. Below this cosine of
// the angle between s and y it is too close to rounding noise (or negative,
// after an inexact line search) and would spoil the inverse Hessian, so the
// old one is kept.
constexpr double kMinCurvatureCosine = 1.0e-8;
// A step that reaches a point whose value, entries or gradient are not finite
// is halved back towards the previous point at most this many times; then the
// iteration stays at the previous point.
constexpr int kMaxStepHalvings = 40;

// The inverse Hessian approximation H is symmetric, so only its lower triangle
// is kept, packed (numerics/hessian_passes.h). That halves the memory the
// O(n²) passes read and write, which is where large problems spend their time.
struct Packed {
    double* cells;  // [1..n(n+1)/2]
    int n;
};

inline long row_start(int i)
{
    return static_cast<long>(i) * (i - 1) / 2;
}

void set_identity(Packed& h)
{
    for (int i = 1; i <= h.n; i++) {
        for (int j = 1; j < i; j++)
            h.cells[row_start(i) + j] = 0.0;
        h.cells[row_start(i) + i] = 1.0;
    }
}

bool all_finite(const double* v, int n)
{
    for (int i = 1; i <= n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// The line search found a finite value at p = p_old + xi, but the objective at
// p, an entry of p or the gradient there is not finite: such a point counts
// as worse than every finite one, as in the line search. The step is halved
// back towards p_old until value, point and gradient are all finite, the
// objective, then the gradient, evaluated at each try. When kMaxStepHalvings
// halvings do not get there, p, *fp and g return to the previous point
// (value fp_old, gradient g_old) with a zero step, and the result is false.
bool retreat(double* p, const double* p_old, double fp_old, double* xi, double* g, const double* g_old,
             double* fp, int n, objective_fn func, gradient_fn dfunc, void* ctx)
{
    for (int halvings = 1; halvings <= kMaxStepHalvings; halvings++) {
        for (int i = 1; i <= n; i++) {
            xi[i] = 0.5 * xi[i];
            p[i] = p_old[i] + xi[i];
        }
        *fp = func(p, ctx);
        dfunc(p, g, ctx);
        if (std::isfinite(*fp) && all_finite(p, n) && all_finite(g, n))
            return true;
    }
    for (int i = 1; i <= n; i++) {
        p[i] = p_old[i];
        xi[i] = 0.0;
        g[i] = g_old[i];
    }
    *fp = fp_old;
    return false;
}

void product(const PassSharing& sharing, PassKind kind, double* cells, int n, const double* v, double* out)
{
    if (sharing.run == nullptr || !sharing.run(sharing.context, {kind, cells, n, v, out, nullptr, nullptr, nullptr}))
        hessian_product(kind, cells, n, v, out);
}

// The inverse Hessian as the passes handed out have left it.
void settle_passes(const PassSharing& sharing)
{
    if (sharing.settle != nullptr)
        sharing.settle(sharing.context);
}

void update_product(const PassSharing& sharing, PassKind kind, double* cells, int n, const double* v, double* out,
                    const double* s, const double* q, const double* t)
{
    if (sharing.run == nullptr || !sharing.run(sharing.context, {kind, cells, n, v, out, s, q, t}))
        hessian_update_product(kind, cells, n, v, out, s, q, t);
}

}  // namespace

void dfpmin(double* p, int n, double ftol, int* iter, double* fret, objective_fn func, gradient_fn dfunc,
            void* ctx, KitWork& work, bool* out_of_iterations)
{
    dfpmin_reserve(n, work);
    double* g = work.dense_g.v;    // gradient at p
    double* xi = work.dense_xi.v;  // search direction, then the step taken
    double* y = work.dense_y.v;    // change of the gradient over the step, then H·g
    double* hy = work.dense_hy.v;  // H·y, then t = −ρ·H·y
    double* q = work.dense_q.v;    // c·s − ρ·H·y
    double* p_old = work.dense_p_old.v;  // p before the step
    Packed h{work.dense_h.v, n};
    const PassKind kind = best_pass_kind();
    // The sharing is read afresh at each pass: the team behind it may be
    // set up or taken down between fits, never during one.
    const PassSharing& sharing = work.pass_sharing;

    double fp = func(p, ctx);
    dfunc(p, g, ctx);
    set_identity(h);
    for (int i = 1; i <= n; i++)
        xi[i] = -g[i];

    for (int its = 1; its <= kMaxIterations; its++) {
        *iter = its;
        for (int i = 1; i <= n; i++)
            p_old[i] = p[i];
        double fp_old = fp;
        linmin(p, xi, n, fret, func, ctx, work);
        // Converged when the line search gained too little relative to f.
        if (2.0 * std::fabs(*fret - fp) <= ftol * (std::fabs(*fret) + std::fabs(fp) + kValueFloor)) {
            settle_passes(sharing);
            return;
        }

        // Objective first: it may move p (a floor on an entry), and the
        // gradient must be taken where the objective left p.
        fp = func(p, ctx);
        for (int i = 1; i <= n; i++)
            y[i] = g[i];
        dfunc(p, g, ctx);
        // Nothing that is not finite may reach the update: such a point is
        // given up for one nearer the previous point, or for the previous
        // point itself and a fresh start of H.
        bool restart = false;
        if (!std::isfinite(fp) || !all_finite(p, n) || !all_finite(g, n))
            restart = !retreat(p, p_old, fp_old, xi, g, y, &fp, n, func, dfunc, ctx);
        for (int i = 1; i <= n; i++)
            y[i] = g[i] - y[i];

        // s = xi is the step. sy = s·y, ss = s·s, yy = y·y.
        double sy = 0.0, ss = 0.0, yy = 0.0;
        for (int i = 1; i <= n; i++) {
            sy += xi[i] * y[i];
            ss += xi[i] * xi[i];
            yy += y[i] * y[i];
        }
        if (sy > kMinCurvatureCosine * std::sqrt(ss * yy)) {
            product(sharing, kind, h.cells, n, y, hy);
            double yhy = 0.0;
            for (int i = 1; i <= n; i++)
                yhy += y[i] * hy[i];
            // BFGS update of the inverse Hessian, with ρ = 1/(s·y):
            //   H ← (I − ρ·s·yᵀ)·H·(I − ρ·y·sᵀ) + ρ·s·sᵀ
            //     = H − ρ·(s·(Hy)ᵀ + (Hy)·sᵀ) + c·s·sᵀ,   c = ρ²·yᵀHy + ρ,
            //     = H + s·qᵀ + t·sᵀ,   q = c·s − ρ·Hy,  t = −ρ·Hy.
            // The same pass forms H·g for the next direction, into y.
            double rho = 1.0 / sy;
            double c = rho * rho * yhy + rho;
            for (int i = 1; i <= n; i++) {
                q[i] = c * xi[i] - rho * hy[i];
                hy[i] = -rho * hy[i];
            }
            // An update that overflowed would put infinities into H.
            if (std::isfinite(c) && all_finite(q, n) && all_finite(hy, n))
                update_product(sharing, kind, h.cells, n, g, y, xi, q, hy);
            else
                product(sharing, kind, h.cells, n, g, y);
        } else {
            product(sharing, kind, h.cells, n, g, y);
        }
        // H·g has an entry that is not finite when H has one in that row or
        // the product overflowed: H starts again from the identity.
        if (restart || !all_finite(y, n)) {
            settle_passes(sharing);
            set_identity(h);
            for (int i = 1; i <= n; i++)
                y[i] = g[i];
        }

        // Next direction −H·g.
        for (int i = 1; i <= n; i++)
            xi[i] = -y[i];
    }

    if (out_of_iterations == nullptr)
        nrerror("Too many iterations in DFPMIN");
    settle_passes(sharing);
    *out_of_iterations = true;
    *fret = fp;
}

void dfpmin_reserve(int n, KitWork& work)
{
    kept_dvector(work.dense_g, n);
    kept_dvector(work.dense_xi, n);
    kept_dvector(work.dense_y, n);
    kept_dvector(work.dense_hy, n);
    kept_dvector(work.dense_q, n);
    kept_dvector(work.dense_p_old, n);
    kept_dvector(work.dense_h, row_start(n + 1));
}
