// Objective and gradient of the normal-theory variance-components model, its
// state load and family set-up (intercept column, free residual variance).
#include "model/normal_vc.h"

#include <cmath>

#include "model/parameters.h"
#include "numerics/arrays.h"
#include "numerics/matrix.h"

namespace {

// β, s2m, s2p and s2e from a full vector. No variance floor: the vector is
// left as it came.
void load_state_norm(FitWorkspace& w, const double* x)
{
    int q = w.run->Epnorm;
    for (int j = 1; j <= q; j++)
        w.Ebeta[j] = x[j];
    w.Es2m = std::exp(x[q + 1]);
    w.Es2p = std::exp(x[q + 2]);
    w.Es2eij = std::exp(x[q + 3]);
}

// Family i: EXi with the intercept in column 1 and the covariates after it,
// the pair matrices unpacked from their rows of stride k_i,
// Σ_i = s2p·P_i + s2m·M_i + s2e·I, and its inverse.
bool setup_family_norm(FitWorkspace& w, int i)
{
    const RunData& d = *w.run;
    int k = d.Eki[i];
    int p = d.Ep;
    for (int j = 1; j <= k; j++) {
        w.EXi[j][1] = 1.0;
        for (int c = 1; c <= p; c++)
            w.EXi[j][1 + c] = d.EX[i][(j - 1) * p + c];
    }
    return setup_family_covariance(w, i, w.Es2eij);
}

// Null vector z to full vector x, log s2m held at kNullLogS2mNorm.
void expand_null_norm(int q, const double* z, double* x)
{
    for (int j = 1; j <= q; j++)
        x[j] = z[j];
    x[q + 1] = kNullLogS2mNorm;
    x[q + 2] = z[q + 1];
    x[q + 3] = z[q + 2];
}

// X[j][1]·beta[1] + … + X[j][q]·beta[q], in increasing column order.
double fitted_norm(double** X, double* beta, int j, int q)
{
    double xb = X[j][1] * beta[1];
    for (int c = 2; c <= q; c++)
        xb = xb + X[j][c] * beta[c];
    return xb;
}

}  // namespace

double li_norm(int k, double* y, int q, double** X, double** V, double* beta, KitWork& kit)
{
    // −½·log det Σ as ½·log det Σ⁻¹, the inverse being what is at hand.
    double acc = 0.5 * std::log(dmatrix_determinant(V, k, kit));

    // r = Xβ − y.
    double* r = dvector(1, k);
    for (int j = 1; j <= k; j++)
        r[j] = fitted_norm(X, beta, j, q) - y[j];
    // −½·rᵀΣ⁻¹r over all k² pairs, row by row.
    for (int i = 1; i <= k; i++)
        for (int j = 1; j <= k; j++)
            acc = acc - r[j] * (r[i] * V[i][j]) * 0.5;

    free_dvector(r, 1, k);
    return acc;
}

void d1li_norm(int k, double* y, int q, double** X, double** V, double** DM, double** DP,
               double* beta, double* f)
{
    for (int j = 1; j <= q + 3; j++)
        f[j] = 0.0;

    // u = y − Xβ, the negated residual; w = Σ⁻¹u.
    double* u = dvector(1, k);
    double* w = dvector(1, k);
    for (int j = 1; j <= k; j++)
        u[j] = y[j] - fitted_norm(X, beta, j, q);
    for (int j = 1; j <= k; j++) {
        double s = V[j][1] * u[1];
        for (int m = 2; m <= k; m++)
            s = s + V[j][m] * u[m];
        w[j] = s;
    }
    // ∂li/∂β = Xᵀ Σ⁻¹ (y − Xβ).
    for (int c = 1; c <= q; c++) {
        double s = w[1] * X[1][c];
        for (int j = 2; j <= k; j++)
            s = s + w[j] * X[j][c];
        f[c] = s;
    }
    // ∂li/∂θ = −½·tr(Σ⁻¹ ∂Σ/∂θ) + ½·wᵀ (∂Σ/∂θ) w, with ∂Σ/∂s2m = M,
    // ∂Σ/∂s2p = P and ∂Σ/∂s2e = I.
    for (int j = 1; j <= k; j++) {
        for (int m = 1; m <= k; m++) {
            f[q + 1] = f[q + 1] - 0.5 * (DM[m][j] * V[j][m] - DM[j][m] * w[j] * w[m]);
            f[q + 2] = f[q + 2] - 0.5 * (DP[m][j] * V[j][m] - DP[j][m] * w[j] * w[m]);
        }
        f[q + 3] = f[q + 3] - 0.5 * (V[j][j] - w[j] * w[j]);
    }

    free_dvector(u, 1, k);
    free_dvector(w, 1, k);
}

double logL_norm(double* x, void* ctx)
{
    FitWorkspace& w = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *w.run;
    load_state_norm(w, x);
    // −Σ_i li_norm, families in increasing order.
    double sum = 0.0;
    bool sound = true;
    for (int i = 1; i <= d.En; i++) {
        sound = setup_family_norm(w, i) && sound;
        sum = sum - li_norm(d.Eki[i], d.EY[i], d.Epnorm, w.EXi, w.EinvSigmai, w.Ebeta, w.kit);
    }
    return value_where_sound(sum, sound);
}

void d1logL_norm(double* x, double* g, void* ctx)
{
    FitWorkspace& w = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *w.run;
    int q = d.Epnorm;
    double* f = dvector(1, q + 3);
    load_state_norm(w, x);
    for (int j = 1; j <= q + 3; j++)
        g[j] = 0.0;
    // −Σ_i of the family gradients, natural scale.
    bool sound = true;
    for (int i = 1; i <= d.En; i++) {
        sound = setup_family_norm(w, i) && sound;
        d1li_norm(d.Eki[i], d.EY[i], q, w.EXi, w.EinvSigmai, w.ESigmaMi, w.ESigmaPi, w.Ebeta, f);
        for (int j = 1; j <= q + 3; j++)
            g[j] = g[j] - f[j];
    }
    // The variances to the log scale: ∂/∂log s = s·∂/∂s. β stays as it is.
    for (int j = q + 1; j <= q + 3; j++)
        g[j] = g[j] * std::exp(x[j]);
    gradient_where_sound(g, q + 3, sound);
    free_dvector(f, 1, q + 3);
}

double logL0_norm(double* z, void* ctx)
{
    int q = static_cast<FitWorkspace*>(ctx)->run->Epnorm;
    double* x = dvector(1, q + 3);
    expand_null_norm(q, z, x);
    double value = logL_norm(x, ctx);
    free_dvector(x, 1, q + 3);
    return value;
}

void d1logL0_norm(double* z, double* gz, void* ctx)
{
    int q = static_cast<FitWorkspace*>(ctx)->run->Epnorm;
    double* x = dvector(1, q + 3);
    double* g = dvector(1, q + 3);
    expand_null_norm(q, z, x);
    d1logL_norm(x, g, ctx);
    // Drop the log s2m entry.
    for (int j = 1; j <= q; j++)
        gz[j] = g[j];
    gz[q + 1] = g[q + 2];
    gz[q + 2] = g[q + 3];
    free_dvector(x, 1, q + 3);
    free_dvector(g, 1, q + 3);
}
