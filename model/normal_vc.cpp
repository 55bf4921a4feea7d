// Objective and gradient of the normal-theory variance-components model, its
// state load and family set-up (intercept column, free residual variance).
#include "model/normal_vc.h"

#include <cmath>

#include "model/parameters.h"
#include "model/state.h"
#include "numerics/arrays.h"
#include "numerics/matrix.h"

namespace {

// β, s2m, s2p and s2e from a full vector. No variance floor: the vector is
// left as it came.
void load_state_norm(const double* x)
{
    int q = Epnorm;
    for (int j = 1; j <= q; j++)
        Ebeta[j] = x[j];
    Es2m = std::exp(x[q + 1]);
    Es2p = std::exp(x[q + 2]);
    Es2eij = std::exp(x[q + 3]);
}

// Family i: EXi with the intercept in column 1 and the covariates after it,
// the pair matrices unpacked from their rows of stride k_i,
// Σ_i = s2p·P_i + s2m·M_i + s2e·I, and its inverse.
bool setup_family_norm(int i)
{
    int k = Eki[i];
    int p = Ep;
    for (int j = 1; j <= k; j++) {
        EXi[j][1] = 1.0;
        for (int c = 1; c <= p; c++)
            EXi[j][1 + c] = EX[i][(j - 1) * p + c];
    }
    return setup_family_covariance(i, Es2eij);
}

// Null vector z to full vector x, log s2m held at kNullLogS2mNorm.
void expand_null_norm(const double* z, double* x)
{
    int q = Epnorm;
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

double li_norm(int k, double* y, int q, double** X, double** V, double* beta)
{
    // −½·log det Σ as ½·log det Σ⁻¹, the inverse being what is at hand.
    double acc = 0.5 * std::log(dmatrix_determinant(V, k));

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

double logL_norm(double* x)
{
    load_state_norm(x);
    // −Σ_i li_norm, families in increasing order.
    double sum = 0.0;
    bool sound = true;
    for (int i = 1; i <= En; i++) {
        sound = setup_family_norm(i) && sound;
        sum = sum - li_norm(Eki[i], EY[i], Epnorm, EXi, EinvSigmai, Ebeta);
    }
    return value_where_sound(sum, sound);
}

void d1logL_norm(double* x, double* g)
{
    int q = Epnorm;
    double* f = dvector(1, q + 3);
    load_state_norm(x);
    for (int j = 1; j <= q + 3; j++)
        g[j] = 0.0;
    // −Σ_i of the family gradients, natural scale.
    bool sound = true;
    for (int i = 1; i <= En; i++) {
        sound = setup_family_norm(i) && sound;
        d1li_norm(Eki[i], EY[i], q, EXi, EinvSigmai, ESigmaMi, ESigmaPi, Ebeta, f);
        for (int j = 1; j <= q + 3; j++)
            g[j] = g[j] - f[j];
    }
    // The variances to the log scale: ∂/∂log s = s·∂/∂s. β stays as it is.
    for (int j = q + 1; j <= q + 3; j++)
        g[j] = g[j] * std::exp(x[j]);
    gradient_where_sound(g, q + 3, sound);
    free_dvector(f, 1, q + 3);
}

double logL0_norm(double* z)
{
    int q = Epnorm;
    double* x = dvector(1, q + 3);
    expand_null_norm(z, x);
    double value = logL_norm(x);
    free_dvector(x, 1, q + 3);
    return value;
}

void d1logL0_norm(double* z, double* gz)
{
    int q = Epnorm;
    double* x = dvector(1, q + 3);
    double* g = dvector(1, q + 3);
    expand_null_norm(z, x);
    d1logL_norm(x, g);
    // Drop the log s2m entry.
    for (int j = 1; j <= q; j++)
        gz[j] = g[j];
    gz[q + 1] = g[q + 2];
    gz[q + 2] = g[q + 3];
    free_dvector(x, 1, q + 3);
    free_dvector(g, 1, q + 3);
}
