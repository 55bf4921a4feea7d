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

// Rows handled together by the matrix-vector products below. Each row's sum
// still runs over j in increasing order, so the result is that of the plain
// row-by-row loop to the bit; only the independent sums of several rows are
// interleaved, which hides the latency of the additions.
constexpr int kRowBlock = 4;

// out[i] = Σ_j h[i][j]·v[j], summed over j = 1..n in increasing order.
void multiply(double** h, const double* v, double* out, int n)
{
    int i = 1;
    for (; i + kRowBlock - 1 <= n; i += kRowBlock) {
        const double* h0 = h[i];
        const double* h1 = h[i + 1];
        const double* h2 = h[i + 2];
        const double* h3 = h[i + 3];
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int j = 1; j <= n; j++) {
            s0 += h0[j] * v[j];
            s1 += h1[j] * v[j];
            s2 += h2[j] * v[j];
            s3 += h3[j] * v[j];
        }
        out[i] = s0;
        out[i + 1] = s1;
        out[i + 2] = s2;
        out[i + 3] = s3;
    }
    for (; i <= n; i++) {
        double sum = 0.0;
        for (int j = 1; j <= n; j++)
            sum += h[i][j] * v[j];
        out[i] = sum;
    }
}

// One entry of the update: h_ij + (−ρ·(s_i·Hy_j + Hy_i·s_j) + c·(s_i·s_j)).
inline double updated(double hij, double si, double hyi, double sj, double hyj, double rho, double c)
{
    return hij + (-rho * (si * hyj + hyi * sj) + c * (si * sj));
}

// Applies the update to h and, in the same pass over its rows, forms
// out = (updated h)·v with each row summed over j in increasing order.
void update_and_multiply(double** h, const double* s, const double* hy, double rho, double c,
                         const double* v, double* out, int n)
{
    int i = 1;
    for (; i + kRowBlock - 1 <= n; i += kRowBlock) {
        double* h0 = h[i];
        double* h1 = h[i + 1];
        double* h2 = h[i + 2];
        double* h3 = h[i + 3];
        double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
        for (int j = 1; j <= n; j++) {
            h0[j] = updated(h0[j], s[i], hy[i], s[j], hy[j], rho, c);
            h1[j] = updated(h1[j], s[i + 1], hy[i + 1], s[j], hy[j], rho, c);
            h2[j] = updated(h2[j], s[i + 2], hy[i + 2], s[j], hy[j], rho, c);
            h3[j] = updated(h3[j], s[i + 3], hy[i + 3], s[j], hy[j], rho, c);
            s0 += h0[j] * v[j];
            s1 += h1[j] * v[j];
            s2 += h2[j] * v[j];
            s3 += h3[j] * v[j];
        }
        out[i] = s0;
        out[i + 1] = s1;
        out[i + 2] = s2;
        out[i + 3] = s3;
    }
    for (; i <= n; i++) {
        double* hi = h[i];
        double sum = 0.0;
        for (int j = 1; j <= n; j++) {
            hi[j] = updated(hi[j], s[i], hy[i], s[j], hy[j], rho, c);
            sum += hi[j] * v[j];
        }
        out[i] = sum;
    }
}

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
            multiply(h, y, hy, n);
            double yhy = 0.0;
            for (int i = 1; i <= n; i++)
                yhy += y[i] * hy[i];
            // BFGS update of the inverse Hessian, with ρ = 1/(s·y):
            //   H ← (I − ρ·s·yᵀ)·H·(I − ρ·y·sᵀ) + ρ·s·sᵀ
            //     = H − ρ·(s·(Hy)ᵀ + (Hy)·sᵀ) + (ρ²·yᵀHy + ρ)·s·sᵀ.
            // Entries (i, j) and (j, i) are computed from the same products
            // (s_i·s_j is formed before it is scaled), so H stays exactly
            // symmetric. The pass also forms H·g for the next direction, into
            // y, which is no longer needed.
            double rho = 1.0 / sy;
            double ss_coef = rho * rho * yhy + rho;
            update_and_multiply(h, xi, hy, rho, ss_coef, g, y, n);
        } else {
            multiply(h, g, y, n);
        }

        // Next direction −H·g.
        for (int i = 1; i <= n; i++)
            xi[i] = -y[i];
    }

    free_dmatrix(h, 1, n, 1, n);
    free_dvector(hy, 1, n);
    free_dvector(y, 1, n);
    free_dvector(xi, 1, n);
    free_dvector(g, 1, n);
    nrerror("Too many iterations in DFPMIN");
}
