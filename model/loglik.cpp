// Negative log-likelihood of the transformation variance-components model:
// one family's contribution, the full objective and the null objective.
#include "model/loglik.h"

#include <cmath>

#include "model/fit_team.h"
#include "model/parameters.h"
#include "numerics/arrays.h"
#include "numerics/matrix.h"

double li(int k, int* loc, int p, double** X, double** V, double* beta, double* lambda, double* Lambda,
          FitWorkspace& w)
{
    // −½·log det Σ, taken as ½·log det Σ⁻¹ since only the inverse is at hand.
    double d = dmatrix_determinant(V, k, w.kit);
    double acc = 0.5 * std::log(d);

    double* h = kept_dvector(w.li_h, k);
    double* r = kept_dvector(w.li_r, k);
    // h = H(y) = log Λ(y); r = Xβ − H(y), the sum in increasing column order.
    for (int j = 1; j <= k; j++) {
        h[j] = std::log(Lambda[loc[j]]);
        if (p == 0) {
            r[j] = -h[j];
        } else {
            double xb = X[j][1] * beta[1];
            for (int c = 2; c <= p; c++)
                xb = xb + X[j][c] * beta[c];
            r[j] = xb - h[j];
        }
    }
    // Jacobian of the discrete transformation: Σ_j log(λ(y_j) / Λ(y_j)).
    for (int j = 1; j <= k; j++)
        acc = (std::log(lambda[loc[j]]) - h[j]) + acc;
    // −½·rᵀΣ⁻¹r over all k² pairs, row by row.
    for (int c = 1; c <= k; c++)
        for (int a = 1; a <= k; a++)
            acc = acc - r[c] * V[c][a] * r[a] * 0.5;
    return acc;
}

double logL(double* x, void* ctx)
{
    FitWorkspace& w = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *w.run;
    // −Σ_i li, families in increasing order; not finite when some family's
    // Σ_i is not positive definite to working precision.
    double sum = 0.0;
    bool sound = true;
    if (w.fit_team != nullptr && fit_team_helpers(w.fit_team) > 0) {
        // The families' values come from the team, which also loads the
        // state here once the helpers have the point; a family whose matrix
        // had an all-zero row is computed again here, in its turn, for its
        // message.
        const double* value;
        const unsigned char* flags;
        clamp_variances(d.Ep, x);
        spread_family_values(w.fit_team, w, x, &value, &flags);
        for (int i = 1; i <= d.En; i++) {
            double v = value[i];
            if ((flags[i] & kFamilyZeroRow) != 0) {
                setup_family(w, i);
                v = li(d.Eki[i], w.ElocY[i], d.Ep, w.EXi, w.EinvSigmai, w.Ebeta, w.Elambda, w.ELambda, w);
            }
            sound = sound && (flags[i] & kFamilyNotPositiveDefinite) == 0;
            sum = sum - v;
        }
        return value_where_sound(sum, sound);
    }
    load_state(w, x, true);
    for (int i = 1; i <= d.En; i++) {
        sound = setup_family(w, i) && sound;
        sum = sum - li(d.Eki[i], w.ElocY[i], d.Ep, w.EXi, w.EinvSigmai, w.Ebeta, w.Elambda, w.ELambda, w);
    }
    return value_where_sound(sum, sound);
}

double logL1(double* z, void* ctx)
{
    FitWorkspace& w = *static_cast<FitWorkspace*>(ctx);
    const RunData& d = *w.run;
    int n = d.Ep + d.EL + 2;
    // The clamp of logL acts on this copy, never on the caller's null vector.
    double* x = kept_dvector(w.null_expanded, n);
    expand_null(d, z, x);
    return logL(x, ctx);
}
