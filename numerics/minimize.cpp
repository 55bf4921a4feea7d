// Quasi-Newton minimisation: the Broyden–Fletcher–Goldfarb–Shanno variable-
// metric method on the inverse Hessian, with a line minimisation per iteration
// (R. Fletcher, "Practical Methods of Optimization", 2nd ed., Wiley 1987,
// ch. 3; J. Nocedal and S. J. Wright, "Numerical Optimization", 2nd ed.,
// Springer 2006, sect. 6.1).
#include "numerics/minimize.h"

#include <cmath>

#include "numerics/arrays.h"
#include "numerics/fatal_error.h"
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

}  // namespace

void dfpmin(double* p, int n, double ftol, int* iter, double* fret,
            objective_fn func, gradient_fn dfunc)
{
    double* g = dvector(1, n);       // gradient at p
    double* xi = dvector(1, n);      // search direction, then the step taken
    double* y = dvector(1, n);       // change of the gradient over the step
    double* hy = dvector(1, n);      // H·y
    double** h = dmatrix(1, n, 1, n);  // inverse Hessian approximation

    double fp = func(p);
    dfunc(p, g);
    for (int i = 1; i <= n; i++) {
        for (int j = 1; j <= n; j++)
            h[i][j] = 0.0;
        h[i][i] = 1.0;
        xi[i] = -g[i];
    }

    for (int its = 1; its <= kMaxIterations; its++) {
        *iter = its;
        linmin(p, xi, n, fret, func);
        // Converged when the line search gained too little relative to f.
        if (2.0 * std::fabs(*fret - fp) <= ftol * (std::fabs(*fret) + std::fabs(fp) + kValueFloor)) {
            free_dmatrix(h, 1, n, 1, n);
            free_dvector(hy, 1, n);
            free_dvector(y, 1, n);
            free_dvector(xi, 1, n);
            free_dvector(g, 1, n);
            return;
        }

        // Objective first: it may move p (a floor on an entry), and the
        // gradient must be taken where the objective left p.
        fp = func(p);
        for (int i = 1; i <= n; i++)
            y[i] = g[i];
        dfunc(p, g);
        for (int i = 1; i <= n; i++)
            y[i] = g[i] - y[i];

        // s = xi is the step. sy = s·y, ss = s·s, yy = y·y, hy = H·y, yhy = y·H·y.
        double sy = 0.0, ss = 0.0, yy = 0.0;
        for (int i = 1; i <= n; i++) {
            sy += xi[i] * y[i];
            ss += xi[i] * xi[i];
            yy += y[i] * y[i];
        }
        if (sy > kMinCurvatureCosine * std::sqrt(ss * yy)) {
            for (int i = 1; i <= n; i++) {
                double sum = 0.0;
                for (int j = 1; j <= n; j++)
                    sum += h[i][j] * y[j];
                hy[i] = sum;
            }
            double yhy = 0.0;
            for (int i = 1; i <= n; i++)
                yhy += y[i] * hy[i];
            // BFGS update of the inverse Hessian, with ρ = 1/(s·y):
            //   H ← (I − ρ·s·yᵀ)·H·(I − ρ·y·sᵀ) + ρ·s·sᵀ
            //     = H − ρ·(s·(Hy)ᵀ + (Hy)·sᵀ) + (ρ²·yᵀHy + ρ)·s·sᵀ,
            // which keeps H exactly symmetric element by element.
            double rho = 1.0 / sy;
            double ss_coef = rho * rho * yhy + rho;
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= n; j++)
                    h[i][j] += -rho * (xi[i] * hy[j] + hy[i] * xi[j]) + ss_coef * xi[i] * xi[j];
        }

        // Next direction −H·g.
        for (int i = 1; i <= n; i++) {
            double sum = 0.0;
            for (int j = 1; j <= n; j++)
                sum += h[i][j] * g[j];
            xi[i] = -sum;
        }
    }

    free_dmatrix(h, 1, n, 1, n);
    free_dvector(hy, 1, n);
    free_dvector(y, 1, n);
    free_dvector(xi, 1, n);
    free_dvector(g, 1, n);
    nrerror("Too many iterations in DFPMIN");
}
