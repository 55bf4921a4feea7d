// The family model's objectives and gradients for each minimiser, and its
// limited-memory fits, with a look at each variance component that ended on
// the flat side of its log.
#include "scan/fit_functions.h"

#include <cmath>
#include <vector>

#include "model/gradient.h"
#include "model/loglik.h"

namespace {

// A variance below this (the residual variance is 1) is on the flat side of
// its log: there the log-scale gradient, the variance times the derivative on
// the variance's own scale, is too small for a quasi-Newton step to follow
// back, and a limited-memory fit with few pairs can drift down to the floor
// where raising the variance would still lower the objective.
constexpr double kFlatSideVariance = 1.0e-6;
// A refit only when the first-order gain of raising such a variance back to
// its start value exceeds this fraction of the objective (a hundred times
// the fit's own tolerance).
constexpr double kFlatSideGain = 100.0 * kFitTolerance;
// Refits of one fit, each from the point the last one reached.
constexpr int kMaxFlatSideRefits = 2;

}  // namespace

const FitFunctions kFamilyModelFit = {logL1, d1logL1, logL, d1logL, 0};

FitFunctions limited_memory_fit(int pairs)
{
    return {logL1, d1logL1_suffix, logL, d1logL_suffix, pairs};
}

void lbfgs_fit(const FitFunctions& model, double* p, int n, int first_variance, int variances, int* iter,
               double* fret, objective_fn func, gradient_fn dfunc, void* ctx, KitWork& kit,
               bool* out_of_iterations)
{
    // The start, the point a refit leaves and the gradient there, [1..n]:
    // one fit's worth, beside the O(m·n) of the minimiser's pairs.
    std::vector<double> kept(3 * (static_cast<std::size_t>(n) + 1));
    double* start = kept.data();
    double* reached = start + n + 1;
    double* g = reached + n + 1;
    for (int i = 1; i <= n; i++)
        start[i] = p[i];
    lbfgs(p, n, model.lbfgs_pairs, kFitTolerance, iter, fret, func, dfunc, ctx, kit, out_of_iterations);
    if (out_of_iterations != nullptr && *out_of_iterations)
        return;
    for (int refit = 1; refit <= kMaxFlatSideRefits; refit++) {
        // Entry j holds u = log v, g_j = v·∂f/∂v. Raising v from its value
        // to the start value exp(u₀) changes f by about
        //   ∂f/∂v·(exp(u₀) − v) = g_j/v·(exp(u₀) − v),
        // a gain when ∂f/∂v < 0: the boundary is then no minimum. The entry
        // with the largest gain goes back to its start, the rest stay.
        dfunc(p, g, ctx);
        int lift = 0;
        double best_gain = kFlatSideGain * std::fabs(*fret);
        for (int j = first_variance; j < first_variance + variances; j++) {
            double v = std::exp(p[j]);
            double v0 = std::exp(start[j]);
            if (!(v < kFlatSideVariance) || !(v0 > v))
                continue;
            double gain = -(g[j] / v) * (v0 - v);
            if (gain > best_gain) {
                best_gain = gain;
                lift = j;
            }
        }
        if (lift == 0)
            return;
        for (int i = 1; i <= n; i++)
            reached[i] = p[i];
        p[lift] = start[lift];
        int more = 0;
        double value = 0.0;
        lbfgs(p, n, model.lbfgs_pairs, kFitTolerance, &more, &value, func, dfunc, ctx, kit, out_of_iterations);
        *iter += more;
        if (out_of_iterations != nullptr && *out_of_iterations) {
            *fret = value;
            return;
        }
        // Not lower after all: the boundary point stands.
        if (!(value < *fret)) {
            for (int i = 1; i <= n; i++)
                p[i] = reached[i];
            return;
        }
        *fret = value;
    }
}
