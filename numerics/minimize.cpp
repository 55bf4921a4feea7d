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

// The inverse Hessian approximation H is symmetric, so only its lower triangle
// is kept: row i, entries 1..i, packed one row after another, (i, j) at
// i·(i − 1)/2 + j; entry (j, i) is entry (i, j). That halves the memory the
// O(n²) passes read and write, which is where large problems spend their time.
struct Packed {
    double* cells;  // [1..n(n+1)/2]
    int n;
};

inline long row_start(int i)
{
    return static_cast<long>(i) * (i - 1) / 2;
}

// Rows handled together: their sums are independent, so interleaving them
// hides the latency of the additions without changing any sum's order.
constexpr int kRowBlock = 4;

// The BFGS update of entry (i, j), i ≥ j, in the form H_ij + (s_i·q_j + t_i·s_j)
// with q = c·s − ρ·Hy and t = −ρ·Hy (see dfpmin).
inline double updated(double hij, double si, double ti, double sj, double qj)
{
    return hij + (si * qj + ti * sj);
}

// Row r's terms for columns j = from..to: own += H_rj·v_j in increasing j,
// each entry updated first when Update is set.
template <bool Update>
inline void row_terms(double* row, int r, int from, int to, const double* v, double* own,
                      const double* s, const double* q, const double* t)
{
    for (int j = from; j <= to; j++) {
        if (Update)
            row[j] = updated(row[j], s[r], t[r], s[j], q[j]);
        *own += row[j] * v[j];
    }
}

// out = H·v, every row summed as Σ_j H_ij·v_j over j = 1..n in increasing
// order, as the plain row-by-row loop over the whole matrix sums it. Walking
// the rows r in increasing order, row r first forms its own terms j = 1..r,
// then adds H_rj·v_r as term r of each earlier row j, which by then holds
// exactly its terms 1..r − 1. With Update, each entry of H is updated just
// before the product first uses it.
template <bool Update>
void product(const Packed& h, const double* v, double* out, const double* s, const double* q,
             const double* t)
{
    int b = 1;
    for (; b + kRowBlock - 1 <= h.n; b += kRowBlock) {
        double* r0 = &h.cells[row_start(b)];  // r0[j] is entry (b, j)
        double* r1 = &h.cells[row_start(b + 1)];
        double* r2 = &h.cells[row_start(b + 2)];
        double* r3 = &h.cells[row_start(b + 3)];
        double o0 = 0.0, o1 = 0.0, o2 = 0.0, o3 = 0.0;
        // Columns before the block: the four rows' own terms, and their terms
        // b..b+3 of each earlier row, in increasing row order.
        for (int j = 1; j < b; j++) {
            if (Update) {
                r0[j] = updated(r0[j], s[b], t[b], s[j], q[j]);
                r1[j] = updated(r1[j], s[b + 1], t[b + 1], s[j], q[j]);
                r2[j] = updated(r2[j], s[b + 2], t[b + 2], s[j], q[j]);
                r3[j] = updated(r3[j], s[b + 3], t[b + 3], s[j], q[j]);
            }
            o0 += r0[j] * v[j];
            o1 += r1[j] * v[j];
            o2 += r2[j] * v[j];
            o3 += r3[j] * v[j];
            double sum = out[j] + r0[j] * v[b];
            sum += r1[j] * v[b + 1];
            sum += r2[j] * v[b + 2];
            out[j] = sum + r3[j] * v[b + 3];
        }
        // The triangle inside the block, row by row.
        double* rows[kRowBlock] = {r0, r1, r2, r3};
        double own[kRowBlock] = {o0, o1, o2, o3};
        for (int k = 0; k < kRowBlock; k++) {
            int r = b + k;
            row_terms<Update>(rows[k], r, b, r, v, &own[k], s, q, t);
            out[r] = own[k];
            for (int j = b; j < r; j++)
                out[j] += rows[k][j] * v[r];
        }
    }
    for (int r = b; r <= h.n; r++) {
        double* row = &h.cells[row_start(r)];
        double own = 0.0;
        row_terms<Update>(row, r, 1, r, v, &own, s, q, t);
        out[r] = own;
        for (int j = 1; j < r; j++)
            out[j] += row[j] * v[r];
    }
}

void release(double* g, double* xi, double* y, double* hy, double* q, Packed& h, int n)
{
    free_dvector(h.cells, 1, row_start(n + 1));
    free_dvector(q, 1, n);
    free_dvector(hy, 1, n);
    free_dvector(y, 1, n);
    free_dvector(xi, 1, n);
    free_dvector(g, 1, n);
}

}  // namespace

void dfpmin(double* p, int n, double ftol, int* iter, double* fret,
            objective_fn func, gradient_fn dfunc)
{
    double* g = dvector(1, n);   // gradient at p
    double* xi = dvector(1, n);  // search direction, then the step taken
    double* y = dvector(1, n);   // change of the gradient over the step, then H·g
    double* hy = dvector(1, n);  // H·y, then t = −ρ·H·y
    double* q = dvector(1, n);   // c·s − ρ·H·y
    Packed h{dvector(1, row_start(n + 1)), n};

    double fp = func(p);
    dfunc(p, g);
    for (int i = 1; i <= n; i++) {
        for (int j = 1; j < i; j++)
            h.cells[row_start(i) + j] = 0.0;
        h.cells[row_start(i) + i] = 1.0;
        xi[i] = -g[i];
    }

    for (int its = 1; its <= kMaxIterations; its++) {
        *iter = its;
        linmin(p, xi, n, fret, func);
        // Converged when the line search gained too little relative to f.
        if (2.0 * std::fabs(*fret - fp) <= ftol * (std::fabs(*fret) + std::fabs(fp) + kValueFloor)) {
            release(g, xi, y, hy, q, h, n);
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

        // s = xi is the step. sy = s·y, ss = s·s, yy = y·y.
        double sy = 0.0, ss = 0.0, yy = 0.0;
        for (int i = 1; i <= n; i++) {
            sy += xi[i] * y[i];
            ss += xi[i] * xi[i];
            yy += y[i] * y[i];
        }
        if (sy > kMinCurvatureCosine * std::sqrt(ss * yy)) {
            product<false>(h, y, hy, nullptr, nullptr, nullptr);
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
            product<true>(h, g, y, xi, q, hy);
        } else {
            product<false>(h, g, y, nullptr, nullptr, nullptr);
        }

        // Next direction −H·g.
        for (int i = 1; i <= n; i++)
            xi[i] = -y[i];
    }

    release(g, xi, y, hy, q, h, n);
    nrerror("Too many iterations in DFPMIN");
}
