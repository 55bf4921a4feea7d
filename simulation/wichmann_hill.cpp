// The Wichmann–Hill generator (Applied Statistics algorithm AS 183) and the
// normal and Poisson deviates drawn from it; only the maths library is used.
#include "simulation/wichmann_hill.h"

#include <cmath>

#include "numerics/fatal_error.h"

namespace {

// The three multiplicative generators: x ← 171·x mod 30269 and so on, each
// multiplication split as a·(x mod q) − r·(x div q) with modulus = a·q + r so
// that no intermediate leaves the range of an int.
constexpr int kModX = 30269, kMulX = 171, kQuoX = 177, kRemX = 2;
constexpr int kModY = 30307, kMulY = 172, kQuoY = 176, kRemY = 35;
constexpr int kModZ = 30323, kMulZ = 170, kQuoZ = 178, kRemZ = 63;

// Poisson means below this come from the product of uniforms, from this up
// from rejection with a Lorentzian comparison function.
constexpr double kPoissonRejectionFrom = 12.0;
constexpr double kPi = 3.141592654;
constexpr double kLorentzBound = 0.9;

// The spare deviate of Hill_gasdev, for the whole process.
struct GasdevCache {
    bool held = false;
    double spare = 0.0;
};
GasdevCache gasdev_cache;

// The mean of the most recent Hill_poidev call and the values derived from it.
struct PoidevCache {
    double mean = -1.0;
    double sq = 0.0;    // sqrt(2·mean)
    double alxm = 0.0;  // ln mean
    double g = 0.0;     // exp(−mean) below 12; mean·ln mean − lnΓ(mean + 1) from 12 up
};
PoidevCache poidev_cache;

// A seed outside 0..modulus−1 taken into that range first, so that the steps
// below stay within int; seeds in the range are used as they are.
int reduce_seed(int s, int modulus)
{
    if (s >= 0 && s < modulus)
        return s;
    s %= modulus;
    return s < 0 ? s + modulus : s;
}

// One step of one of the three generators. The new value is formed in
// floating point and stored back by truncation.
int step(int s, int mul, int quo, int rem, int modulus)
{
    s = reduce_seed(s, modulus);
    double next = static_cast<double>(mul) * (s % quo) - static_cast<double>(rem) * (s / quo);
    int v = static_cast<int>(next);
    if (v < 0)
        v += modulus;
    return v;
}

// lnΓ(a) by the Lanczos series with six terms:
// lnΓ(a) = −tmp + ln(2.50662827465·ser), x = a − 1, tmp = (x + 5.5) − (x + 0.5)·ln(x + 5.5),
// ser = 1 + Σ c_k / (x + k), k = 1..6.
double hill_lngamma(double a)
{
    static constexpr double kCoef[6] = {76.18009173, -86.50532033, 24.01409822,
                                        -1.231739516, 0.00120858003, -5.36382e-06};
    double x = a - 1.0;
    double tmp = x + 5.5;
    tmp -= (x + 0.5) * std::log(tmp);
    double ser = 1.0;
    for (double c : kCoef) {
        x += 1.0;
        ser += c / x;
    }
    return -tmp + std::log(2.50662827465 * ser);
}

}  // namespace

double Hill_ran(int* x, int* y, int* z)
{
    *x = step(*x, kMulX, kQuoX, kRemX, kModX);
    *y = step(*y, kMulY, kQuoY, kRemY, kModY);
    *z = step(*z, kMulZ, kQuoZ, kRemZ, kModZ);
    // frac(x/30269 + y/30307 + z/30323)
    double sum = *x / static_cast<double>(kModX) + *y / static_cast<double>(kModY) +
                 *z / static_cast<double>(kModZ);
    return std::fmod(sum, 1.0);
}

double Hill_gasdev(int* x, int* y, int* z)
{
    if (gasdev_cache.held) {
        gasdev_cache.held = false;
        return gasdev_cache.spare;
    }
    // All three seeds at 0 give the uniform 0 for ever: no point would ever
    // fall inside the unit circle.
    if (reduce_seed(*x, kModX) == 0 && reduce_seed(*y, kModY) == 0 && reduce_seed(*z, kModZ) == 0)
        nrerror("all three seeds are zero in Hill_gasdev()");

    // A point (w1, w2) uniform in the unit disc without its centre, where
    // ln r / r has no value; then f = sqrt(−2·ln r / r).
    double w1, w2, r;
    do {
        w1 = 2.0 * Hill_ran(x, y, z) - 1.0;
        w2 = 2.0 * Hill_ran(x, y, z) - 1.0;
        r = w1 * w1 + w2 * w2;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);
    gasdev_cache.spare = w1 * f;
    gasdev_cache.held = true;
    return w2 * f;
}

double Hill_poidev(double mean, int* x, int* y, int* z)
{
    // No deviate has such a mean, and the rejection loop would never end.
    if (std::isnan(mean) || (std::isinf(mean) && mean > 0))
        return mean;

    PoidevCache& c = poidev_cache;
    if (mean < kPoissonRejectionFrom) {
        if (mean != c.mean) {
            c.mean = mean;
            c.g = std::exp(-mean);
        }
        // The count of uniforms whose running product stays above exp(−mean).
        double k = -1.0;
        double t = 1.0;
        do {
            k += 1.0;
            t *= Hill_ran(x, y, z);
        } while (t > c.g);
        return k;
    }

    if (mean != c.mean) {
        c.mean = mean;
        c.sq = std::sqrt(2.0 * mean);
        c.alxm = std::log(mean);
        c.g = mean * c.alxm - hill_lngamma(mean + 1.0);
    }
    // Candidates e = ⌊sq·y + mean⌋ with y = tan(π·u) Lorentzian, accepted with
    // probability t = 0.9·(1 + y²)·exp(e·ln mean − lnΓ(e + 1) − g), the Poisson
    // probability of e over the comparison function at that point.
    double e, t;
    do {
        double yv;
        do {
            yv = std::tan(kPi * Hill_ran(x, y, z));
            e = c.sq * yv + mean;
        } while (e < 0.0);
        e = std::floor(e);
        t = kLorentzBound * (1.0 + yv * yv) * std::exp(e * c.alxm - hill_lngamma(e + 1.0) - c.g);
    } while (Hill_ran(x, y, z) > t);
    return e;
}
