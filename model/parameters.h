// The parameter vectors of the family model and the two steps every objective
// and gradient evaluation performs: the state load and the family set-up.
//
// Full vector, p + L + 2 entries: β_1..β_p, log s2m, log s2p, log λ_1..log λ_L.
// Null vector, p + L + 1 entries: the same without log s2m, which is held at
// kNullLogS2m.
#pragma once

#include <cmath>

#include "model/fit_workspace.h"

constexpr double kNullLogS2m = -40.0;
// Log-scale variance entries at or below this are raised to it by the objective.
constexpr double kLogVarianceFloor = -40.0;

// Loads the full vector x into w's Ebeta, Es2m, Es2p, Elambda and ELambda.
// With clamp (the objective only), x[p+1] and x[p+2] at or below the floor
// are raised to it in x itself.
void load_state(FitWorkspace& w, double* x, bool clamp);
// The clamp of load_state alone: x[p+1] and x[p+2] at or below the floor
// raised to it, p covariates.
void clamp_variances(int p, double* x);

// Family set-up for family i in w: EXi, ESigmaMi, ESigmaPi,
// ESigmai = s2p·P + s2m·M + I and EinvSigmai. Returns whether Σ_i is positive
// definite to working precision (numerics/matrix.h); where it is not, its
// inverse and its determinant are rounding noise, and an objective or
// gradient that uses the family counts its point as not finite.
bool setup_family(FitWorkspace& w, int i);

// The covariance part of a family set-up, shared with the normal-theory
// model: ESigmaMi and ESigmaPi unpacked from family i's rows,
// ESigmai = s2p·P + s2m·M + residual·I, and EinvSigmai its inverse; returns
// the verdict of setup_family.
bool setup_family_covariance(FitWorkspace& w, int i, double residual);

// One entry of Σ = s2p·P + s2m·M + residual·I, grouped as the family set-up
// groups it; p and m the entries of P and M, diagonal for j = m.
inline double covariance_entry(double p, double m, double s2p, double s2m, bool diagonal, double residual)
{
    double v = p * s2p + s2m * m;
    return diagonal ? v + residual : v;
}

// An objective's value at a point where some family's set-up failed its
// verdict (sound false): worse than every finite value, as the minimisers
// count values that are not finite. A value that is not finite already stays
// as it is.
inline double value_where_sound(double value, bool sound)
{
    return sound || !std::isfinite(value) ? value : INFINITY;
}

// A gradient g[1..n] at such a point: every entry not a number.
void gradient_where_sound(double* g, int n, bool sound);

// The null fit's start: every β 0, log s2p = log 1.01 and every jump 1/N,
// log λ_l = log(1/N).
void null_fit_start(const RunData& d, double* z);

// The full fit's start from the null fit's estimates, as w holds them once
// the null value has been evaluated at their expansion: β as estimated, both
// variance components at half the null polygenic variance plus 0.1, λ as
// estimated.
void full_fit_start(const FitWorkspace& w, double* x);

// Null vector z to full vector x with log s2m = kNullLogS2m.
void expand_null(const RunData& d, const double* z, double* x);

// Full gradient g to null gradient gz, dropping the log s2m entry.
void contract_gradient(const RunData& d, const double* g, double* gz);
