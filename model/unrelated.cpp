// Objective and gradient of the transformation model for unrelated
// individuals, over the pooled data sorted by trait value.
#include "model/unrelated.h"

#include <cmath>

#include "model/fit_workspace.h"

namespace {

// β and the jumps from x, and Λ_l = λ_1 + … + λ_l as a running sum. This model
// has no variance entry to raise to a floor, so nothing in x is touched.
void load_state0(FitWorkspace& w, const double* x)
{
    int p = w.run->Ep;
    int L = w.run->EL;
    double* Ebeta = w.Ebeta;
    double* Elambda = w.Elambda;
    double* ELambda = w.ELambda;
    for (int j = 1; j <= p; j++)
        Ebeta[j] = x[j];
    for (int l = 1; l <= L; l++)
        Elambda[l] = std::exp(x[p + l]);
    if (L >= 1) {
        ELambda[1] = Elambda[1];
        for (int l = 2; l <= L; l++)
            ELambda[l] = Elambda[l] + ELambda[l - 1];
    }
}

// t = β_1·x_n1 + … + β_p·x_np, from zero in increasing j.
double linear_predictor0(const FitWorkspace& w, int n)
{
    const RunData& d = *w.run;
    double t = 0.0;
    for (int j = 1; j <= d.Ep; j++)
        t = t + w.Ebeta[j] * d.EX0[n][j];
    return t;
}

}  // namespace

double logL0(double* x, void* ctx)
{
    FitWorkspace& w = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *w.run;
    const double* Elambda = w.Elambda;
    const double* ELambda = w.ELambda;
    load_state0(w, x);
    // −Σ_n [log λ(y_n) − log Λ(y_n) − ½·(log Λ(y_n) + x_nᵀβ)²], n in pooled order.
    double sum = 0.0;
    for (int n = 1; n <= d.En0; n++) {
        int l = d.ElocY0[n];
        double t = linear_predictor0(w, n);
        double a = std::log(Elambda[l]) - std::log(ELambda[l]);
        double e = std::log(ELambda[l]) + t;
        a = a - 0.5 * (e * e);
        sum = sum - a;
    }
    return sum;
}

void d1logL0(double* x, double* g, void* ctx)
{
    FitWorkspace& w = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *w.run;
    const double* Elambda = w.Elambda;
    const double* ELambda = w.ELambda;
    int p = d.Ep;
    int L = d.EL;
    load_state0(w, x);
    for (int j = 1; j <= p + L; j++)
        g[j] = 0.0;
    // Natural scale, with e_n = log Λ(y_n) + x_nᵀβ:
    //   ∂/∂β_j = Σ_n e_n·x_nj,
    //   ∂/∂λ_l = Σ_{n: l_n ≥ l} (e_n + 1)/Λ(y_n) − n_l/λ_l,
    // since Λ(y_n) holds every jump up to its own index l_n.
    for (int n = 1; n <= d.En0; n++) {
        int ln = d.ElocY0[n];
        double e = std::log(ELambda[ln]) + linear_predictor0(w, n);
        for (int j = 1; j <= p; j++)
            g[j] = e * d.EX0[n][j] + g[j];
        for (int j = 1; j <= ln; j++)
            g[p + j] = g[p + j] + (e + 1.0) / ELambda[ln];
        g[p + ln] = g[p + ln] - 1.0 / Elambda[ln];
    }
    // To the log scale: ∂/∂log λ_l = λ_l·∂/∂λ_l.
    for (int l = 1; l <= L; l++)
        g[p + l] = Elambda[l] * g[p + l];
}
