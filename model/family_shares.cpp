// Per-family log-likelihood contributions and shares of the LRT.
#include "model/family_shares.h"

#include <cmath>
#include <limits>

#include "model/loglik.h"
#include "model/parameters.h"

double logL_by_family(FitWorkspace& w, double* x, double* contribution)
{
    const RunData& d = *w.run;
    load_state(w, x, true);
    // −Σ_i li, families in increasing order, exactly as logL sums them.
    double sum = 0.0;
    bool sound = true;
    for (int i = 1; i <= d.En; i++) {
        sound = setup_family(w, i) && sound;
        double l = li(d.Eki[i], w.ElocY[i], d.Ep, w.EXi, w.EinvSigmai, w.Ebeta, w.Elambda, w.ELambda, w);
        contribution[i] = l;
        sum = sum - l;
    }
    return value_where_sound(sum, sound);
}

double family_shares(const double* null_li, const double* full_li, int n, double* share)
{
    // LRT = 2 × (null value − full value) = Σ_i 2 × (full li_i − null li_i).
    double sum = 0.0;
    for (int i = 1; i <= n; i++) {
        share[i] = 2.0 * (full_li[i] - null_li[i]);
        sum = sum + share[i];
    }
    return sum;
}

double share_sum_bound(const double* null_li, const double* full_li, int n)
{
    constexpr double kUnitRoundoff = std::numeric_limits<double>::epsilon() / 2.0;
    double magnitude = 0.0;
    for (int i = 1; i <= n; i++)
        magnitude += std::fabs(null_li[i]) + std::fabs(full_li[i]);
    return 4.0 * (n + 2) * kUnitRoundoff * magnitude;
}
