// Exact gradients of the family log-likelihood: one family's on the natural
// scale, and those of the full and the null objective on the log scale.
#include "model/gradient.h"

#include <climits>
#include <cmath>

#include "model/fit_team.h"
#include "model/parameters.h"
#include "numerics/arrays.h"
#include "numerics/minimize.h"

namespace {

// Derivative of li with respect to the jump λ_l:
//   n_l/λ_l − Σ_{loc[m] ≥ l} 1/Λ(y_m) − uᵀ Σ⁻¹ c,  c[m] = [loc[m] ≥ l]/Λ(y_m),
// accumulated member by member and then over all (a, b) pairs; inv_Lambda[m]
// holds 1/Λ(y_m).
double jump_derivative(int l, int k, const int* loc, double** V, const double* u,
                       const double* inv_Lambda, const double* lambda)
{
    double f = 0.0;
    for (int m = 1; m <= k; m++) {
        if (loc[m] == l)
            f = 1.0 / lambda[l] + f;
        if (loc[m] >= l)
            f = f - inv_Lambda[m];
    }
    for (int a = 1; a <= k; a++) {
        for (int b = 1; b <= k; b++) {
            double cb = loc[b] < l ? 0.0 : inv_Lambda[b];
            f = f - V[a][b] * u[a] * cb;
        }
    }
    return f;
}

// One family's u = H(y) − Xβ, w = Σ⁻¹u and the derivatives with respect to β,
// s2m and s2p into f[1..p+2].
void core_derivatives(int k, int* loc, int p, double** X, double** V, double** DM, double** DP,
                      double* beta, double* Lambda, double* f, double* u, double* w)
{
    // u = H(y) − Xβ, the negated residual.
    for (int j = 1; j <= k; j++) {
        double h = std::log(Lambda[loc[j]]);
        if (p == 0) {
            u[j] = h;
        } else {
            double xb = X[j][1] * beta[1];
            for (int cov = 2; cov <= p; cov++)
                xb = xb + X[j][cov] * beta[cov];
            u[j] = h - xb;
        }
    }
    // w = Σ⁻¹u.
    for (int j = 1; j <= k; j++) {
        double s = V[j][1] * u[1];
        for (int m = 2; m <= k; m++)
            s = s + V[j][m] * u[m];
        w[j] = s;
    }
    // ∂li/∂β = Xᵀ Σ⁻¹ (H(y) − Xβ), accumulated from zero over the members.
    for (int cov = 1; cov <= p; cov++) {
        double s = 0.0;
        for (int j = 1; j <= k; j++)
            s = s + w[j] * X[j][cov];
        f[cov] = s;
    }
    // ∂li/∂s2m = −½·tr(Σ⁻¹M) + ½·wᵀMw, and likewise for s2p with P,
    // term by term over all (j, m).
    double fm = 0.0;
    double fp = 0.0;
    for (int j = 1; j <= k; j++) {
        for (int m = 1; m <= k; m++) {
            fm = fm - 0.5 * (DM[m][j] * V[j][m] - DM[j][m] * w[j] * w[m]);
            fp = fp - 0.5 * (DP[m][j] * V[j][m] - DP[j][m] * w[j] * w[m]);
        }
    }
    f[p + 1] = fm;
    f[p + 2] = fp;
}

// One family's jump derivatives l = 1..min(maxloc, L) as runs of equal
// values: run r holds run_value[r] for l from run_end[r−1] + 1 (1 for r = 1)
// to run_end[r]. Returns the number of runs, at most 2·k: each trait index of
// the family ends one run of its own and at most one run below it. u is
// H(y) − Xβ; c is a work vector of at least k entries.
//
// The jump entry depends on l only through n_l and the set of members with
// loc ≥ l. For every l strictly between two consecutive trait indices of the
// family (or below the smallest) n_l is 0 and that set is the same, so one
// evaluation serves the whole run of l: the value, NaN and infinities
// included, is the one each l would get on its own.
int jump_runs(int k, int* loc, double** V, int L, double* lambda, double* Lambda, int maxloc,
              double* u, double* c, int* run_end, double* run_value)
{
    // c holds 1/Λ(y_m).
    for (int m = 1; m <= k; m++)
        c[m] = 1.0 / Lambda[loc[m]];
    int last = maxloc < L ? maxloc : L;
    int runs = 0;
    int l = 1;
    while (l <= last) {
        int next = INT_MAX;  // smallest trait index of the family at or above l
        for (int m = 1; m <= k; m++)
            if (loc[m] >= l && loc[m] < next)
                next = loc[m];
        runs++;
        run_end[runs] = next == l ? l : (next - 1 < last ? next - 1 : last);
        run_value[runs] = jump_derivative(l, k, loc, V, u, c, lambda);
        l = run_end[runs] + 1;
    }
    return runs;
}

// One family's derivatives: β, s2m and s2p into f[1..p+2], the jump entries
// as runs (jump_runs); returns the number of runs. u, w and c are work
// vectors of at least k entries, run_end and run_value of at least 2·k.
int family_derivatives(int k, int* loc, int p, double** X, double** V, double** DM, double** DP,
                       double* beta, int L, double* lambda, double* Lambda, int* maxloc, double* f,
                       double* u, double* w, double* c, int* run_end, double* run_value)
{
    *maxloc = 1;
    for (int j = 1; j <= k; j++)
        if (loc[j] > *maxloc)
            *maxloc = loc[j];
    core_derivatives(k, loc, p, X, V, DM, DP, beta, Lambda, f, u, w);
    return jump_runs(k, loc, V, L, lambda, Lambda, *maxloc, u, c, run_end, run_value);
}

// sums[t + shift] −= the value of the run that covers t, for every t in
// first..last the runs cover.
void subtract_runs(int runs, const int* run_end, const double* run_value, int first, int last, double* sums,
                   int shift)
{
    int begin = 1;
    for (int r = 1; r <= runs && begin <= last; r++) {
        const int from = begin > first ? begin : first;
        const int to = run_end[r] < last ? run_end[r] : last;
        const double value = run_value[r];
        for (int t = from; t <= to; t++)
            sums[t + shift] = sums[t + shift] - value;
        begin = run_end[r] + 1;
    }
}

// Largest family size of the data, at least 1.
int largest_family(const RunData& d)
{
    int kmax = 1;
    for (int i = 1; i <= d.En; i++)
        if (d.Eki[i] > kmax)
            kmax = d.Eki[i];
    return kmax;
}

}  // namespace

void d1li(int k, int* loc, int p, double** X, double** V, double** DM, double** DP, double* beta, int L,
          double* lambda, double* Lambda, int* maxloc, double* f, FitWorkspace& work)
{
    for (int j = 1; j <= p + L + 2; j++)
        f[j] = 0.0;
    double* u = kept_dvector(work.d1li_u, k);
    double* w = kept_dvector(work.d1li_w, k);
    double* c = kept_dvector(work.d1li_c, k);
    int* run_end = kept_ivector(work.family_run_end, 2 * k);
    double* run_value = kept_dvector(work.family_run_value, 2 * k);
    const int runs = family_derivatives(k, loc, p, X, V, DM, DP, beta, L, lambda, Lambda, maxloc, f, u, w,
                                        c, run_end, run_value);
    int begin = 1;
    for (int r = 1; r <= runs; r++) {
        for (int t = begin; t <= run_end[r]; t++)
            f[p + 2 + t] = run_value[r];
        begin = run_end[r] + 1;
    }
}

void family_gradient_slot(FitWorkspace& work, const FamilyGradients& slots, int i)
{
    const RunData& d = *work.run;
    const int k = d.Eki[i];
    double* u = kept_dvector(work.family_u, k);
    double* w = kept_dvector(work.family_w, k);
    double* c = kept_dvector(work.family_c, k);
    const long at = static_cast<long>(i - 1) * slots.max_runs;
    int maxloc;
    slots.runs[i] = family_derivatives(k, work.ElocY[i], d.Ep, work.EXi, work.EinvSigmai, work.ESigmaMi,
                                       work.ESigmaPi, work.Ebeta, d.EL, work.Elambda, work.ELambda, &maxloc,
                                       slots.core + static_cast<long>(i - 1) * slots.core_width, u, w, c,
                                       slots.run_end + at, slots.run_value + at);
}

void jump_entries_from_slots(FitWorkspace& work, const FamilyGradients& slots, const double* x, double* g, int first,
                             int last)
{
    const RunData& d = *work.run;
    const int p = d.Ep;
    // g_l = −Σ_i ∂li/∂λ_l over the families in increasing order, as the
    // family-by-family pass sums it; then ∂/∂log λ_l = λ_l·∂/∂λ_l. The sums
    // are formed in the workspace's own vector, l at s[l − first + 1], and g
    // written once: the blocks of entries that other threads sum share cache
    // lines of g at their ends, which would pass between the cores at every
    // family.
    const int shift = 1 - first;
    double* s = kept_dvector(work.jump_block_sums, last - first + 1);
    for (int t = first; t <= last; t++)
        s[t + shift] = 0.0;
    for (int i = 1; i <= d.En; i++) {
        const long at = static_cast<long>(i - 1) * slots.max_runs;
        subtract_runs(slots.runs[i], slots.run_end + at, slots.run_value + at, first, last, s, shift);
    }
    for (int t = first; t <= last; t++)
        g[p + 2 + t] = std::exp(x[p + 2 + t]) * s[t + shift];
}

namespace {

// d1logL with the helpers of w's fit team, which also load w's state at x
// here. Every family's pieces go to its slot on whichever thread takes
// it; the β and variance entries are then summed here, families in order, a
// family whose matrix was singular computed again first, in its turn, for its
// message; then blocks of jump entries, each summed over the families in
// order on whichever thread takes its block. Every entry is the sum of the
// family-by-family pass, term for term and in its order, and the verdict on
// the families' Σ_i is theirs.
void team_d1logL(FitWorkspace& w, double* x, double* g)
{
    const RunData& d = *w.run;
    const int p = d.Ep;
    const FamilyGradients* slots;
    const unsigned char* flags;
    spread_family_gradients(w.fit_team, w, x, &slots, &flags);
    for (int j = 1; j <= p + 2; j++)
        g[j] = 0.0;
    bool sound = true;
    for (int i = 1; i <= d.En; i++) {
        if ((flags[i] & kFamilyZeroRow) != 0) {
            setup_family(w, i);
            family_gradient_slot(w, *slots, i);
        }
        sound = sound && (flags[i] & kFamilyNotPositiveDefinite) == 0;
        const double* f = slots->core + static_cast<long>(i - 1) * slots->core_width;
        for (int j = 1; j <= p + 2; j++)
            g[j] = g[j] - f[j];
    }
    spread_jump_entries(w.fit_team, w, x, g);
    // Chain rule to the log scale for s2m and s2p; the jumps' came with them.
    for (int j = 1; j <= 2; j++)
        g[p + j] = std::exp(x[p + j]) * g[p + j];
    gradient_where_sound(g, p + d.EL + 2, sound);
}

}  // namespace

void d1logL(double* x, double* g, void* ctx)
{
    FitWorkspace& work = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *work.run;
    int p = d.Ep;
    int L = d.EL;
    int n = p + L + 2;
    if (work.fit_team != nullptr && fit_team_helpers(work.fit_team) > 0) {
        team_d1logL(work, x, g);
        return;
    }
    load_state(work, x, false);
    double* f = kept_dvector(work.family_f, n);
    for (int j = 1; j <= n; j++)
        g[j] = 0.0;

    // The family work vectors serve every family of this evaluation.
    int kmax = largest_family(d);
    double* u = kept_dvector(work.family_u, kmax);
    double* w = kept_dvector(work.family_w, kmax);
    double* c = kept_dvector(work.family_c, kmax);
    int* run_end = kept_ivector(work.family_run_end, 2 * kmax);
    double* run_value = kept_dvector(work.family_run_value, 2 * kmax);

    // g = −Σ_i ∂li/∂θ on the natural scale, families in increasing order. A
    // family adds to the jump entries up to its largest trait index only; the
    // later ones would be zero.
    bool sound = true;
    for (int i = 1; i <= d.En; i++) {
        sound = setup_family(work, i) && sound;
        int maxloc;
        const int runs = family_derivatives(d.Eki[i], work.ElocY[i], p, work.EXi, work.EinvSigmai, work.ESigmaMi,
                                            work.ESigmaPi, work.Ebeta, L, work.Elambda, work.ELambda, &maxloc, f, u,
                                            w, c, run_end, run_value);
        subtract_runs(runs, run_end, run_value, 1, L, g, p + 2);
        for (int j = 1; j <= p + 2; j++)
            g[j] = g[j] - f[j];
    }
    // Chain rule to the log scale: ∂/∂log θ = θ·∂/∂θ for s2m, s2p and every λ_l.
    for (int j = 1; j <= L + 2; j++)
        g[p + j] = std::exp(x[p + j]) * g[p + j];
    gradient_where_sound(g, n, sound);
}

namespace {

// The null model's gradient at z from a full model's gradient at the
// expansion of z, without its log s2m entry.
void null_gradient_from(gradient_fn full_gradient, double* z, double* gz, void* ctx)
{
    FitWorkspace& work = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *work.run;
    int n = d.Ep + d.EL + 2;
    double* x = kept_dvector(work.null_point, n);
    double* g = kept_dvector(work.null_gradient, n);
    expand_null(d, z, x);
    full_gradient(x, g, ctx);
    contract_gradient(d, g, gz);
}

}  // namespace

void d1logL1(double* z, double* gz, void* ctx)
{
    null_gradient_from(d1logL, z, gz, ctx);
}

void d1logL_suffix(double* x, double* g, void* ctx)
{
    FitWorkspace& work = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *work.run;
    int p = d.Ep;
    int L = d.EL;
    int n = p + L + 2;
    double* f = kept_dvector(work.family_f, n);
    load_state(work, x, false);
    for (int j = 1; j <= p + 2; j++)
        g[j] = 0.0;
    // a[t] = Σ over members b with trait index t of (1 + (Σ⁻¹ᵀu)_b)/Λ_t, and
    // count[t] the number of those members (all families).
    double* a = kept_dvector(work.jump_sums, L);
    double* count = kept_dvector(work.jump_counts, L);
    for (int t = 1; t <= L; t++) {
        a[t] = 0.0;
        count[t] = 0.0;
    }

    int kmax = largest_family(d);
    double* u = kept_dvector(work.family_u, kmax);
    double* w = kept_dvector(work.family_w, kmax);
    double* ELambda = work.ELambda;
    double* Elambda = work.Elambda;
    bool sound = true;
    for (int i = 1; i <= d.En; i++) {
        sound = setup_family(work, i) && sound;
        const int k = d.Eki[i];
        int* loc = work.ElocY[i];
        double** V = work.EinvSigmai;
        core_derivatives(k, loc, p, work.EXi, V, work.ESigmaMi, work.ESigmaPi, work.Ebeta, ELambda, f, u, w);
        for (int j = 1; j <= p + 2; j++)
            g[j] = g[j] - f[j];
        // Member b's share of every jump l ≤ loc[b]: with c_b = 1/Λ(y_b),
        //   −∂li/∂λ_l = −n_l/λ_l + Σ_{loc[b] ≥ l} c_b·(1 + Σ_a V[a][b]·u[a]).
        for (int b = 1; b <= k; b++) {
            double z = 0.0;
            for (int r = 1; r <= k; r++)
                z = z + V[r][b] * u[r];
            a[loc[b]] = a[loc[b]] + (1.0 + z) / ELambda[loc[b]];
            count[loc[b]] = count[loc[b]] + 1.0;
        }
    }
    // g_l = Σ_{t ≥ l} a[t] − count[l]/λ_l: one suffix sum, from the top.
    double above = 0.0;
    for (int l = L; l >= 1; l--) {
        above = above + a[l];
        g[p + 2 + l] = above - count[l] / Elambda[l];
    }
    // Chain rule to the log scale, as d1logL.
    for (int j = 1; j <= L + 2; j++)
        g[p + j] = std::exp(x[p + j]) * g[p + j];
    gradient_where_sound(g, n, sound);
}

void d1logL1_suffix(double* z, double* gz, void* ctx)
{
    null_gradient_from(d1logL_suffix, z, gz, ctx);
}
