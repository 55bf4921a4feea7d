// The state load from a parameter vector, the per-family covariance set-up and
// the conversions between the null and the full parameter vector.
#include "model/parameters.h"

#include <cmath>

#include "numerics/matrix.h"

namespace {

// Starting value of s2p in the null fit.
constexpr double kNullStartS2p = 1.01;

}  // namespace

void clamp_variances(int p, double* x)
{
    // The objective treats a variance at or below exp(−40) as exp(−40) and
    // tells the caller so through its own vector; a NaN fails the test and
    // stays as it is.
    if (x[p + 1] <= kLogVarianceFloor)
        x[p + 1] = kLogVarianceFloor;
    if (x[p + 2] <= kLogVarianceFloor)
        x[p + 2] = kLogVarianceFloor;
}

void load_state(FitWorkspace& w, double* x, bool clamp)
{
    const RunData& d = *w.run;
    int p = d.Ep;
    int L = d.EL;
    if (clamp)
        clamp_variances(p, x);
    double* Ebeta = w.Ebeta;
    double* Elambda = w.Elambda;
    double* ELambda = w.ELambda;
    for (int j = 1; j <= p; j++)
        Ebeta[j] = x[j];
    w.Es2m = std::exp(x[p + 1]);
    w.Es2p = std::exp(x[p + 2]);
    for (int l = 1; l <= L; l++)
        Elambda[l] = std::exp(x[p + 2 + l]);
    // Λ_l = λ_1 + … + λ_l, as a running sum in increasing l.
    if (L >= 1) {
        ELambda[1] = Elambda[1];
        for (int l = 2; l <= L; l++)
            ELambda[l] = Elambda[l] + ELambda[l - 1];
    }
}

bool setup_family(FitWorkspace& w, int i)
{
    const RunData& d = *w.run;
    int k = d.Eki[i];
    int p = d.Ep;
    double** EXi = w.EXi;
    const double* EXrow = d.EX[i];
    for (int j = 1; j <= k; j++)
        for (int c = 1; c <= p; c++)
            EXi[j][c] = EXrow[(j - 1) * p + c];
    // The residual variance of this model is fixed at 1.
    return setup_family_covariance(w, i, 1.0);
}

bool setup_family_covariance(FitWorkspace& w, int i, double residual)
{
    int k = w.run->Eki[i];
    double** ESigmaMi = w.ESigmaMi;
    double** ESigmaPi = w.ESigmaPi;
    double** ESigmai = w.ESigmai;
    const double* m_row = w.ESigmaM[i];
    const double* p_row = w.ESigmaP[i];
    const double Es2p = w.Es2p;
    const double Es2m = w.Es2m;
    // Σ_i = s2p·P_i + s2m·M_i + residual·I, with the pair matrices unpacked
    // from their row-major rows of stride k_i.
    for (int j = 1; j <= k; j++) {
        for (int m = 1; m <= k; m++) {
            int t = (j - 1) * k + m;
            ESigmaMi[j][m] = m_row[t];
            ESigmaPi[j][m] = p_row[t];
            ESigmai[j][m] = covariance_entry(ESigmaPi[j][m], ESigmaMi[j][m], Es2p, Es2m, j == m, residual);
        }
    }
    dmatrix_inv(ESigmai, w.EinvSigmai, k, w.kit);
    return positive_definite_to_precision(ESigmai, k, w.kit);
}

void gradient_where_sound(double* g, int n, bool sound)
{
    if (sound)
        return;
    for (int j = 1; j <= n; j++)
        g[j] = NAN;
}

void null_fit_start(const RunData& d, double* z)
{
    const int p = d.Ep;
    for (int i = 1; i <= p; i++)
        z[i] = 0.0;
    z[p + 1] = std::log(kNullStartS2p);
    for (int l = 1; l <= d.EL; l++)
        z[p + 1 + l] = std::log(1.0 / d.En0);
}

void full_fit_start(const FitWorkspace& w, double* x)
{
    const int p = w.run->Ep;
    for (int i = 1; i <= p; i++)
        x[i] = w.Ebeta[i];
    x[p + 1] = std::log(0.5 * w.Es2p + 0.1);
    x[p + 2] = x[p + 1];
    for (int l = 1; l <= w.run->EL; l++)
        x[p + 2 + l] = std::log(w.Elambda[l]);
}

void expand_null(const RunData& d, const double* z, double* x)
{
    int p = d.Ep;
    int L = d.EL;
    for (int j = 1; j <= p; j++)
        x[j] = z[j];
    x[p + 1] = kNullLogS2m;
    for (int j = p + 2; j <= p + L + 2; j++)
        x[j] = z[j - 1];
}

void contract_gradient(const RunData& d, const double* g, double* gz)
{
    int p = d.Ep;
    int L = d.EL;
    for (int j = 1; j <= p; j++)
        gz[j] = g[j];
    for (int j = p + 2; j <= p + L + 2; j++)
        gz[j - 1] = g[j];
}
