// Normal and Poisson deviates from any source of uniform deviates: the polar
// method with its spare deviate, and the Poisson method of multiplied uniforms
// for small means and rejection under a Lorentzian for large ones. Each
// generator family keeps its own caches and passes its own uniforms.
#pragma once

#include <cmath>

// The second deviate of a polar pair, kept for the next call.
struct SpareDeviate {
    bool held = false;
    double spare = 0.0;
};

// The mean of the most recent Poisson call and the values derived from it.
struct PoissonCache {
    double mean = -1.0;
    double sq = 0.0;    // sqrt(2·mean)
    double alxm = 0.0;  // ln mean
    double g = 0.0;     // exp(−mean) below the rejection threshold; mean·ln mean − lnΓ(mean + 1) above
};

// Means from which the Poisson deviate comes by rejection.
constexpr double kPoissonRejectionFrom = 12.0;
// The Lorentzian comparison function, scaled by this, stays above the
// Poisson probabilities.
constexpr double kLorentzBound = 0.9;

// A standard normal deviate: the spare when one is held, otherwise a point
// (w1, w2) uniform in the unit disc without its centre (where ln r / r has no
// value), r = w1² + w2², f = sqrt(−2·ln r / r); w1·f is kept, w2·f returned.
template <typename Uniform>
double polar_normal(SpareDeviate& cache, Uniform uniform)
{
    if (cache.held) {
        cache.held = false;
        return cache.spare;
    }
    double w1, w2, r;
    do {
        w1 = 2.0 * uniform() - 1.0;
        w2 = 2.0 * uniform() - 1.0;
        r = w1 * w1 + w2 * w2;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);
    cache.spare = w1 * f;
    cache.held = true;
    return w2 * f;
}

// A Poisson deviate of the given mean, as a double holding a whole number.
// The derived values are recomputed only when the mean differs (exactly)
// from the cached one. A NaN or +inf mean has no deviate and would never end
// the loops: it is returned as it is.
template <typename Uniform>
double poisson_deviate(double mean, PoissonCache& c, Uniform uniform, double (*lngamma)(double),
                       double pi)
{
    if (std::isnan(mean) || (std::isinf(mean) && mean > 0))
        return mean;

    if (mean < kPoissonRejectionFrom) {
        if (mean != c.mean) {
            c.mean = mean;
            c.g = std::exp(-mean);
        }
        // The number of uniforms multiplied before the product first falls to
        // exp(−mean) or below, less one.
        double k = -1.0;
        double t = 1.0;
        do {
            k += 1.0;
            t *= uniform();
        } while (t > c.g);
        return k;
    }

    if (mean != c.mean) {
        c.mean = mean;
        c.sq = std::sqrt(2.0 * mean);
        c.alxm = std::log(mean);
        c.g = mean * c.alxm - lngamma(mean + 1.0);
    }
    // Candidates e = ⌊sq·y + mean⌋ with y = tan(π·u) Lorentzian, accepted with
    // probability t = 0.9·(1 + y²)·exp(e·ln mean − lnΓ(e + 1) − g), the Poisson
    // probability of e over the comparison function at that point.
    double e, t;
    do {
        double y;
        do {
            y = std::tan(pi * uniform());
            e = c.sq * y + mean;
        } while (e < 0.0);
        e = std::floor(e);
        t = kLorentzBound * (1.0 + y * y) * std::exp(e * c.alxm - lngamma(e + 1.0) - c.g);
    } while (uniform() > t);
    return e;
}
