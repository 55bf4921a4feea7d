// Exact gradients of the family log-likelihood: one family's on the natural
// scale, and those of the full and the null objective on the log scale.
#include "model/gradient.h"

#include <climits>
#include <cmath>

#include "model/parameters.h"
#include "model/state.h"
#include "numerics/arrays.h"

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

// One family's derivatives: β, s2m and s2p into f[1..p+2]; the jump entries
// l = 1..min(maxloc, L) go to f[p+2+l] when g is null, and are subtracted
// from g[p+2+l] otherwise (the accumulation of d1logL). u, w and c are work
// vectors of at least k entries.
//
// The jump entry depends on l only through n_l and the set of members with
// loc ≥ l. For every l strictly between two consecutive trait indices of the
// family (or below the smallest) n_l is 0 and that set is the same, so one
// evaluation serves the whole run of l: the value, NaN and infinities
// included, is the one each l would get on its own.
void family_derivatives(int k, int* loc, int p, double** X, double** V, double** DM,
                        double** DP, double* beta, int L, double* lambda, double* Lambda,
                        int* maxloc, double* f, double* g, double* u, double* w, double* c)
{
    *maxloc = 1;
    for (int j = 1; j <= k; j++)
        if (loc[j] > *maxloc)
            *maxloc = loc[j];
    core_derivatives(k, loc, p, X, V, DM, DP, beta, Lambda, f, u, w);

    // Jump entries, one run of equal values at a time. c holds 1/Λ(y_m).
    for (int m = 1; m <= k; m++)
        c[m] = 1.0 / Lambda[loc[m]];
    int last = *maxloc < L ? *maxloc : L;
    int l = 1;
    while (l <= last) {
        int next = INT_MAX;  // smallest trait index of the family at or above l
        for (int m = 1; m <= k; m++)
            if (loc[m] >= l && loc[m] < next)
                next = loc[m];
        int run_end = next == l ? l : (next - 1 < last ? next - 1 : last);
        double value = jump_derivative(l, k, loc, V, u, c, lambda);
        if (g == nullptr) {
            for (int t = l; t <= run_end; t++)
                f[p + 2 + t] = value;
        } else {
            for (int t = l; t <= run_end; t++)
                g[p + 2 + t] = g[p + 2 + t] - value;
        }
        l = run_end + 1;
    }
}

// Work vectors kept by each thread between calls.
thread_local KeptDvector d1li_u, d1li_w, d1li_c;
thread_local KeptDvector family_f, family_u, family_w, family_c;
thread_local KeptDvector null_point, null_gradient;
thread_local KeptDvector jump_sums, jump_counts;

// Largest family size of the data, at least 1.
int largest_family()
{
    int kmax = 1;
    for (int i = 1; i <= En; i++)
        if (Eki[i] > kmax)
            kmax = Eki[i];
    return kmax;
}

}  // namespace

void d1li(int k, int* loc, int p, double** X, double** V, double** DM, double** DP,
          double* beta, int L, double* lambda, double* Lambda, int* maxloc, double* f)
{
    for (int j = 1; j <= p + L + 2; j++)
        f[j] = 0.0;
    double* u = kept_dvector(d1li_u, k);
    double* w = kept_dvector(d1li_w, k);
    double* c = kept_dvector(d1li_c, k);
    family_derivatives(k, loc, p, X, V, DM, DP, beta, L, lambda, Lambda, maxloc, f, nullptr,
                       u, w, c);
}

void d1logL(double* x, double* g)
{
    int p = Ep;
    int L = EL;
    int n = p + L + 2;
    double* f = kept_dvector(family_f, n);
    load_state(x, false);
    for (int j = 1; j <= n; j++)
        g[j] = 0.0;

    // The family work vectors serve every family of this evaluation.
    int kmax = largest_family();
    double* u = kept_dvector(family_u, kmax);
    double* w = kept_dvector(family_w, kmax);
    double* c = kept_dvector(family_c, kmax);

    // g = −Σ_i ∂li/∂θ on the natural scale, families in increasing order. A
    // family adds to the jump entries up to its largest trait index only; the
    // later ones would be zero.
    for (int i = 1; i <= En; i++) {
        setup_family(i);
        int maxloc;
        family_derivatives(Eki[i], ElocY[i], p, EXi, EinvSigmai, ESigmaMi, ESigmaPi, Ebeta, L,
                           Elambda, ELambda, &maxloc, f, g, u, w, c);
        for (int j = 1; j <= p + 2; j++)
            g[j] = g[j] - f[j];
    }
    // Chain rule to the log scale: ∂/∂log θ = θ·∂/∂θ for s2m, s2p and every λ_l.
    for (int j = 1; j <= L + 2; j++)
        g[p + j] = std::exp(x[p + j]) * g[p + j];
}

namespace {

// The null model's gradient at z from a full model's gradient at the
// expansion of z, without its log s2m entry.
void null_gradient_from(void (*full_gradient)(double*, double*), double* z, double* gz)
{
    int n = Ep + EL + 2;
    double* x = kept_dvector(null_point, n);
    double* g = kept_dvector(null_gradient, n);
    expand_null(z, x);
    full_gradient(x, g);
    contract_gradient(g, gz);
}

}  // namespace

void d1logL1(double* z, double* gz)
{
    null_gradient_from(d1logL, z, gz);
}

void d1logL_suffix(double* x, double* g)
{
    int p = Ep;
    int L = EL;
    int n = p + L + 2;
    double* f = kept_dvector(family_f, n);
    load_state(x, false);
    for (int j = 1; j <= p + 2; j++)
        g[j] = 0.0;
    // a[t] = Σ over members b with trait index t of (1 + (Σ⁻¹ᵀu)_b)/Λ_t, and
    // count[t] the number of those members (all families).
    double* a = kept_dvector(jump_sums, L);
    double* count = kept_dvector(jump_counts, L);
    for (int t = 1; t <= L; t++) {
        a[t] = 0.0;
        count[t] = 0.0;
    }

    int kmax = largest_family();
    double* u = kept_dvector(family_u, kmax);
    double* w = kept_dvector(family_w, kmax);
    for (int i = 1; i <= En; i++) {
        setup_family(i);
        const int k = Eki[i];
        int* loc = ElocY[i];
        double** V = EinvSigmai;
        core_derivatives(k, loc, p, EXi, V, ESigmaMi, ESigmaPi, Ebeta, ELambda, f, u, w);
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
}

void d1logL1_suffix(double* z, double* gz)
{
    null_gradient_from(d1logL_suffix, z, gz);
}
