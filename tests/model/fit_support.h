// Helpers for the model tests: deviates from a seeded std::mt19937_64, central
// differences of an objective, and the covariance of an estimate from the
// curvature of its objective.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "numerics/minimize.h"

// Uniform and normal deviates from the raw 64-bit output of std::mt19937_64,
// so that the simulated data do not depend on the standard library's
// distributions.
struct SimRandom {
    explicit SimRandom(std::uint64_t seed) : engine(seed) {}
    double uniform();               // (0, 1)
    double normal();                // standard normal, Box–Muller
    double normal(double variance); // mean 0, the given variance
    bool coin();                    // fair coin
    std::mt19937_64 engine;
    bool have_spare = false;
    double spare = 0.0;
};

// (f(x + h·e_j) − f(x − h·e_j)) / 2h, on copies of x (1-based, entry 0 unused),
// f evaluated with its context ctx.
double central_difference(objective_fn f, void* ctx, const std::vector<double>& x, int j, double h);

// The inverse of the Hessian of the objective at x (1-based, n = x.size() − 1),
// the Hessian taken by central differences of the exact gradient and
// symmetrised. At a minimum of a negative log-likelihood this is the usual
// estimate of the covariance of the maximum-likelihood estimate; entry [i][j]
// (1-based) is returned.
std::vector<std::vector<double>> curvature_covariance(gradient_fn gradient, void* ctx,
                                                      const std::vector<double>& x);
