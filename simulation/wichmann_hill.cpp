// The Wichmann–Hill generator (Applied Statistics algorithm AS 183) and the
// normal and Poisson deviates drawn from it; only the maths library is used.
#include "simulation/wichmann_hill.h"

#include <cmath>

#include "numerics/fatal_error.h"
#include "simulation/deviates.h"

namespace {

// The three multiplicative generators: x ← 171·x mod 30269 and so on, each
// multiplication split as a·(x mod q) − r·(x div q) with modulus = a·q + r so
// that no intermediate leaves the range of an int.
constexpr int kModX = 30269, kMulX = 171, kQuoX = 177, kRemX = 2;
constexpr int kModY = 30307, kMulY = 172, kQuoY = 176, kRemY = 35;
constexpr int kModZ = 30323, kMulZ = 170, kQuoZ = 178, kRemZ = 63;

// π as the Poisson rejection of this generator takes it.
constexpr double kPi = 3.141592654;

// The spare deviate of Hill_gasdev and the cached mean of Hill_poidev, for
// the whole process, apart from those of the kit's generators.
SpareDeviate gasdev_cache;
PoissonCache poidev_cache;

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
    // All three seeds at 0 give the uniform 0 for ever: no point would ever
    // fall inside the unit circle.
    if (!gasdev_cache.held && reduce_seed(*x, kModX) == 0 && reduce_seed(*y, kModY) == 0 &&
        reduce_seed(*z, kModZ) == 0)
        nrerror("all three seeds are zero in Hill_gasdev()");
    return polar_normal(gasdev_cache, [=] { return Hill_ran(x, y, z); });
}

double Hill_poidev(double mean, int* x, int* y, int* z)
{
    return poisson_deviate(mean, poidev_cache, [=] { return Hill_ran(x, y, z); }, hill_lngamma, kPi);
}
