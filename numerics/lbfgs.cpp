// Limited-memory BFGS: the inverse Hessian is never formed; its product with
// the gradient comes from the m latest steps and gradient changes by the
// two-loop recursion (J. Nocedal, "Updating quasi-Newton matrices with limited
// storage", Math. Comp. 35, 1980; D. C. Liu and J. Nocedal, Math. Programming
// 45, 1989). Each step satisfies the strong Wolfe conditions, found by
// bracketing and zooming (J. Nocedal and S. J. Wright, "Numerical
// Optimization", 2nd ed., Springer 2006, sect. 3.5 and 7.2).
#include "numerics/lbfgs.h"

#include <cmath>
#include <utility>

#include "numerics/arrays.h"
#include "numerics/fatal_error.h"

namespace {

// dfpmin's convergence test (held on kConvergedRuns iterations in a row).
// An iteration costs O(m·n) beside its evaluations, and the method takes many
// more of them than the dense one: at 2,000 families several hundred.
constexpr int kMaxIterations = 5000;
constexpr double kValueFloor = 1.0e-10;
// Strong Wolfe conditions along d from p, φ(α) = f(p + α·d):
//   φ(α) ≤ φ(0) + c1·α·φ'(0)  and  |φ'(α)| ≤ c2·|φ'(0)|.
constexpr double kSufficientDecrease = 1.0e-4;  // c1
constexpr double kCurvature = 0.9;              // c2, loose as suits quasi-Newton steps
// Bracketing: each trial this many times the last, at most this many trials.
constexpr double kExpansion = 2.0;
constexpr int kMaxBracketTrials = 60;
// Zooming: a trial keeps at least this fraction of the interval from either
// end, so the interval shrinks by a factor 0.9 or better each time.
constexpr double kZoomGuard = 0.1;
constexpr int kMaxZoomTrials = 60;
// A pair is kept only when s·y is clearly positive (as dfpmin's update).
constexpr double kMinCurvatureCosine = 1.0e-8;
// The diagonal of H₀ stays within this factor of the scalar γ = s·y / y·y.
constexpr double kDiagonalRange = 1.0e4;
// The objective test must hold on this many iterations in a row.
constexpr int kConvergedRuns = 5;

// Row `slot` (1..m) of an m×n block of pairs, indexed 1..n.
double* pair_row(double* block, int slot, int n)
{
    return block + static_cast<long>(slot - 1) * n;
}

double dot(const double* a, const double* b, int n)
{
    double sum = 0.0;
    for (int i = 1; i <= n; i++)
        sum += a[i] * b[i];
    return sum;
}

bool all_finite(const double* v, int n)
{
    for (int i = 1; i <= n; i++)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// One point of the line search: its step α, φ(α) and, once the gradient has
// been taken, φ'(α); its point and gradient live in the vectors x and g.
struct Sample {
    double alpha = 0.0;
    double phi = 0.0;
    double dphi = 0.0;
    double* x = nullptr;
    double* g = nullptr;
};

struct Line {
    int n = 0;
    const double* p = nullptr;
    const double* d = nullptr;
    objective_fn func = nullptr;
    gradient_fn dfunc = nullptr;
    void* ctx = nullptr;  // func's and dfunc's
    double phi0 = 0.0;
    double dphi0 = 0.0;
    // The two sets of point and gradient vectors that samples use.
    double* xs[2] = {nullptr, nullptr};
    double* gs[2] = {nullptr, nullptr};
};

// The trial in spare becomes the lowest sample; spare takes the vectors lo
// held, or the free set when lo was p itself (α = 0, no vectors of its own).
void take_over(const Line& line, Sample* lo, Sample* spare)
{
    std::swap(*lo, *spare);
    if (spare->x == nullptr) {
        int free = lo->x == line.xs[0] ? 1 : 0;
        spare->x = line.xs[free];
        spare->g = line.gs[free];
    }
}

// φ(α) into s, the point p + α·d (as the objective leaves it) into s.x.
void value_at(const Line& line, double alpha, Sample* s)
{
    s->alpha = alpha;
    for (int i = 1; i <= line.n; i++)
        s->x[i] = line.p[i] + alpha * line.d[i];
    s->phi = line.func(s->x, line.ctx);
}

// φ'(α) from the gradient at s.x, into s.g. False when the gradient is not
// finite: the point then counts as worse than every finite one.
bool slope_at(const Line& line, Sample* s)
{
    line.dfunc(s->x, s->g, line.ctx);
    if (!all_finite(s->g, line.n))
        return false;
    s->dphi = dot(s->g, line.d, line.n);
    return std::isfinite(s->dphi);
}

// Fails the sufficient decrease test, or has no finite value.
bool too_high(const Line& line, const Sample& s, double than)
{
    return !std::isfinite(s.phi) || s.phi > line.phi0 + kSufficientDecrease * s.alpha * line.dphi0 ||
           s.phi >= than;
}

// Zoom between lo (the lowest sample that passed, value and slope known) and
// hi (only its α and φ count; φ NaN when not finite) until a sample
// satisfies both conditions. *lo ends as the sample reached: the lowest that
// passed sufficient decrease.
void zoom(const Line& line, Sample* lo, Sample hi, Sample* spare)
{
    for (int trial = 1; trial <= kMaxZoomTrials; trial++) {
        double width = hi.alpha - lo->alpha;
        // The minimiser of the quadratic through φ(lo), φ'(lo) and φ(hi) when
        // φ(hi) is finite, else the middle; kept off both ends.
        double alpha = lo->alpha + 0.5 * width;
        if (std::isfinite(hi.phi)) {
            double curve = hi.phi - lo->phi - lo->dphi * width;
            if (curve > 0.0) {
                double t = -lo->dphi * width / (2.0 * curve);  // fraction of the interval
                if (t < kZoomGuard)
                    t = kZoomGuard;
                if (t > 1.0 - kZoomGuard)
                    t = 1.0 - kZoomGuard;
                alpha = lo->alpha + t * width;
            }
        }
        // The interval has shrunk to nothing in floating point.
        if (alpha == lo->alpha || alpha == hi.alpha)
            return;
        value_at(line, alpha, spare);
        bool high = too_high(line, *spare, lo->phi);
        if (high || !slope_at(line, spare)) {
            // A value or gradient that is not finite counts as worse than
            // any finite value: such an end is approached by halving.
            hi = *spare;
            if (!high || !std::isfinite(hi.phi))
                hi.phi = NAN;
            continue;
        }
        if (std::fabs(spare->dphi) <= -kCurvature * line.dphi0) {
            take_over(line, lo, spare);
            return;
        }
        if (spare->dphi * (hi.alpha - lo->alpha) >= 0.0)
            hi = *lo;
        take_over(line, lo, spare);
    }
}

// The strong Wolfe search from lo (α = 0, at p) with a first trial alpha.
// On return *lo is the sample reached; lo->alpha is 0 when no point lower
// than p was found.
void search(const Line& line, double alpha, Sample* lo, Sample* spare)
{
    for (int trial = 1; trial <= kMaxBracketTrials; trial++) {
        value_at(line, alpha, spare);
        // Beyond the minimum in value (or not finite): it lies between.
        bool high = too_high(line, *spare, trial > 1 ? lo->phi : INFINITY);
        if (high || !slope_at(line, spare)) {
            Sample hi = *spare;
            if (!high || !std::isfinite(hi.phi))
                hi.phi = NAN;
            zoom(line, lo, hi, spare);
            return;
        }
        if (std::fabs(spare->dphi) <= -kCurvature * line.dphi0) {
            take_over(line, lo, spare);
            return;
        }
        // Uphill already: the minimum lies between this trial and the last.
        if (spare->dphi >= 0.0) {
            Sample hi = *lo;
            take_over(line, lo, spare);
            zoom(line, lo, hi, spare);
            return;
        }
        take_over(line, lo, spare);
        alpha *= kExpansion;
    }
}

}  // namespace

void lbfgs_reserve(int n, int m, KitWork& work)
{
    kept_dvector(work.lbfgs_s, static_cast<long>(m) * n);
    kept_dvector(work.lbfgs_y, static_cast<long>(m) * n);
    kept_dvector(work.lbfgs_rho, m);
    kept_dvector(work.lbfgs_alpha, m);
    kept_dvector(work.lbfgs_g, n);
    kept_dvector(work.lbfgs_d, n);
    kept_dvector(work.lbfgs_a, n);
    kept_dvector(work.lbfgs_ga, n);
    kept_dvector(work.lbfgs_b, n);
    kept_dvector(work.lbfgs_gb, n);
    kept_dvector(work.lbfgs_sy, n);
    kept_dvector(work.lbfgs_yy, n);
}

void lbfgs(double* p, int n, int m, double ftol, int* iter, double* fret, objective_fn func, gradient_fn dfunc,
           void* ctx, KitWork& work, bool* out_of_iterations)
{
    lbfgs_reserve(n, m, work);
    double* s_block = work.lbfgs_s.v;  // step s_k = x_{k+1} − x_k of pair slot k
    double* y_block = work.lbfgs_y.v;  // gradient change y_k = g_{k+1} − g_k
    double* rho = work.lbfgs_rho.v;    // 1/(s_k·y_k)
    double* alpha = work.lbfgs_alpha.v;
    double* g = work.lbfgs_g.v;  // gradient at p
    double* d = work.lbfgs_d.v;  // search direction
    double* sy_sum = work.lbfgs_sy.v;  // Σ_k s_ki·y_ki and Σ_k y_ki² over the pairs
    double* yy_sum = work.lbfgs_yy.v;
    // Two samples' point and gradient vectors, swapped as samples take over.
    double* va[2] = {work.lbfgs_a.v, work.lbfgs_b.v};
    double* vg[2] = {work.lbfgs_ga.v, work.lbfgs_gb.v};

    double fp = func(p, ctx);
    dfunc(p, g, ctx);
    int pairs = 0;   // pairs kept, at most m
    int newest = 0;  // slot of the newest pair
    double gamma = 1.0;
    int small_runs = 0;

    for (int its = 1; its <= kMaxIterations; its++) {
        *iter = its;
        // d = −H·g by the two-loop recursion from a diagonal H₀ (below):
        //   q = g; for k newest..oldest: α_k = ρ_k·s_k·q, q −= α_k·y_k;
        //   r = H₀·q; for k oldest..newest: β = ρ_k·y_k·r, r += (α_k − β)·s_k.
        for (int i = 1; i <= n; i++)
            d[i] = g[i];
        for (int k = 0; k < pairs; k++) {
            int slot = (newest - 1 - k + m) % m + 1;
            double* s = pair_row(s_block, slot, n);
            double* y = pair_row(y_block, slot, n);
            alpha[slot] = rho[slot] * dot(s, d, n);
            for (int i = 1; i <= n; i++)
                d[i] -= alpha[slot] * y[i];
        }
        // H₀ diagonal: entry i is Σ_k s_ki·y_ki / Σ_k y_ki² over the kept
        // pairs, within a factor kDiagonalRange of γ (γ itself where the
        // pairs say nothing). The model's entries differ in curvature by many
        // orders (jumps against variance components), which one γ for all
        // cannot follow.
        if (pairs > 0) {
            for (int i = 1; i <= n; i++) {
                sy_sum[i] = 0.0;
                yy_sum[i] = 0.0;
            }
            for (int k = 0; k < pairs; k++) {
                int slot = (newest - 1 - k + m) % m + 1;
                double* s = pair_row(s_block, slot, n);
                double* y = pair_row(y_block, slot, n);
                for (int i = 1; i <= n; i++) {
                    sy_sum[i] += s[i] * y[i];
                    yy_sum[i] += y[i] * y[i];
                }
            }
            for (int i = 1; i <= n; i++) {
                double h0 = sy_sum[i] > 0.0 && yy_sum[i] > 0.0 ? sy_sum[i] / yy_sum[i] : gamma;
                d[i] *= std::fmin(std::fmax(h0, gamma / kDiagonalRange), gamma * kDiagonalRange);
            }
        }
        for (int k = pairs - 1; k >= 0; k--) {
            int slot = (newest - 1 - k + m) % m + 1;
            double* s = pair_row(s_block, slot, n);
            double* y = pair_row(y_block, slot, n);
            double beta = rho[slot] * dot(y, d, n);
            for (int i = 1; i <= n; i++)
                d[i] += (alpha[slot] - beta) * s[i];
        }
        for (int i = 1; i <= n; i++)
            d[i] = -d[i];

        // The search along d; should it find no lower point, once more along
        // the steepest descent with the pairs dropped.
        Sample lo;
        bool moved = false;
        for (;;) {
            double slope = dot(g, d, n);
            if (slope < 0.0 && std::isfinite(slope)) {
                Line line{n, p, d, func, dfunc, ctx, fp, slope, {va[0], va[1]}, {vg[0], vg[1]}};
                lo = Sample{0.0, fp, slope, nullptr, nullptr};
                Sample spare{0.0, 0.0, 0.0, va[0], vg[0]};
                // Without pairs the direction has no scale: the first trial
                // is then a step of unit length.
                search(line, pairs > 0 ? 1.0 : 1.0 / std::sqrt(-slope), &lo, &spare);
                moved = lo.x != nullptr;
            }
            // A zero gradient, or nothing lower even downhill: done.
            if (moved || pairs == 0)
                break;
            pairs = 0;
            gamma = 1.0;
            for (int i = 1; i <= n; i++)
                d[i] = -g[i];
        }

        *fret = moved ? lo.phi : fp;
        // dfpmin's test, on kConvergedRuns iterations in a row: an inexact
        // step can gain little while still far from the minimum, and along a
        // flat side (a variance component towards 0) every step gains little.
        bool small = 2.0 * std::fabs(*fret - fp) <= ftol * (std::fabs(*fret) + std::fabs(fp) + kValueFloor);
        small_runs = small ? small_runs + 1 : 0;
        bool converged = small_runs >= kConvergedRuns;
        if (!moved || converged) {
            if (moved) {
                for (int i = 1; i <= n; i++)
                    p[i] = lo.x[i];
            }
            return;
        }

        // The new pair: the step actually taken (after any floor the objective
        // put on the point) and the change of the gradient.
        int slot = newest % m + 1;
        double* s = pair_row(s_block, slot, n);
        double* y = pair_row(y_block, slot, n);
        for (int i = 1; i <= n; i++) {
            s[i] = lo.x[i] - p[i];
            y[i] = lo.g[i] - g[i];
            p[i] = lo.x[i];
            g[i] = lo.g[i];
        }
        fp = lo.phi;
        double sy = dot(s, y, n);
        double yy = dot(y, y, n);
        double ss = dot(s, s, n);
        if (std::isfinite(sy) && std::isfinite(yy) && std::isfinite(ss) &&
            sy > kMinCurvatureCosine * std::sqrt(ss * yy)) {
            rho[slot] = 1.0 / sy;
            gamma = sy / yy;
            newest = slot;
            if (pairs < m)
                pairs++;
        }
    }
    if (out_of_iterations == nullptr)
        nrerror("Too many iterations in LBFGS");
    *out_of_iterations = true;
    *fret = fp;
}
