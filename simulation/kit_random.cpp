// The numerical kit's random generators: Park–Miller with a Bays–Durham
// shuffle, L'Ecuyer's combined generator, polar-method normals, Poisson
// deviates and the Lanczos lnΓ.
#include "simulation/kit_random.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "simulation/deviates.h"

namespace {

// A multiplicative congruential generator s ← a·s mod m, stepped by Schrage's
// decomposition m = a·q + r (r < q): a·s mod m = a·(s mod q) − r·(s div q),
// plus m when negative, so no product ever exceeds m.
struct Lcg {
    long modulus;
    long multiplier;
    long quotient;   // m div a
    long remainder;  // m mod a
};

// Park and Miller (1988), the minimal standard.
constexpr Lcg kMinStd{2147483647L, 16807L, 127773L, 2836L};
// L'Ecuyer (1988), the two generators of the combined one.
constexpr Lcg kLecuyer1{2147483563L, 40014L, 53668L, 12211L};
constexpr Lcg kLecuyer2{2147483399L, 40692L, 52774L, 3791L};

// Bays–Durham shuffle: each output is taken from a table slot chosen by the
// previous output, and the slot is refilled with the newest value.
constexpr int kShuffleSize = 32;
// Steps thrown away after seeding, before the table is filled.
constexpr int kWarmUpSteps = 8;

long lcg_step(const Lcg& g, long s)
{
    long hi = s / g.quotient;
    s = g.multiplier * (s - hi * g.quotient) - g.remainder * hi;
    if (s < 0)
        s += g.modulus;
    return s;
}

// A state in 1..m−1 from any seed, taking its magnitude.
long seed_state(long seed, long modulus)
{
    long s = seed % modulus;
    if (s < 0)
        s = -s;
    return s == 0 ? 1 : s;
}

struct ShuffleState {
    bool ready = false;
    long table[kShuffleSize] = {};
    long last = 0;  // the previous output, which picks the next slot
};

// Fills the table from generator g started at s and returns the state after.
long fill_table(ShuffleState& st, const Lcg& g, long s)
{
    for (int i = 0; i < kWarmUpSteps; i++)
        s = lcg_step(g, s);
    for (int i = kShuffleSize - 1; i >= 0; i--) {
        s = lcg_step(g, s);
        st.table[i] = s;
    }
    st.last = st.table[0];
    st.ready = true;
    return s;
}

// The slot that an output v in 1..m−1 picks, evenly over the table.
int shuffle_slot(long v, long modulus)
{
    return static_cast<int>(v / (1 + (modulus - 1) / kShuffleSize));
}

ShuffleState ran1_state;

ShuffleState ran2_state;
long ran2_second = 1;  // state of the second generator

// The spare deviate of gasdev and the cached mean of poidev, for the whole
// process.
SpareDeviate gasdev_cache;
PoissonCache poidev_cache;

}  // namespace

double ran1(long* seed)
{
    if (*seed <= 0 || !ran1_state.ready)
        *seed = fill_table(ran1_state, kMinStd, seed_state(*seed, kMinStd.modulus));
    long s = lcg_step(kMinStd, seed_state(*seed, kMinStd.modulus));
    *seed = s;
    int j = shuffle_slot(ran1_state.last, kMinStd.modulus);
    ran1_state.last = ran1_state.table[j];
    ran1_state.table[j] = s;
    return static_cast<double>(ran1_state.last) / static_cast<double>(kMinStd.modulus);
}

double ran2(long* seed)
{
    if (*seed <= 0 || !ran2_state.ready) {
        long s = seed_state(*seed, kLecuyer1.modulus);
        ran2_second = s;
        *seed = fill_table(ran2_state, kLecuyer1, s);
    }
    long s1 = lcg_step(kLecuyer1, seed_state(*seed, kLecuyer1.modulus));
    ran2_second = lcg_step(kLecuyer2, ran2_second);
    *seed = s1;

    // The shuffled first generator minus the second, folded into 1..m1−1.
    int j = shuffle_slot(ran2_state.last, kLecuyer1.modulus);
    long v = ran2_state.table[j] - ran2_second;
    ran2_state.table[j] = s1;
    if (v < 1)
        v += kLecuyer1.modulus - 1;
    ran2_state.last = v;
    return static_cast<double>(v) / static_cast<double>(kLecuyer1.modulus);
}

double gasdev(long* seed)
{
    // A restarted stream owes nothing to the old one.
    if (*seed <= 0)
        gasdev_cache.held = false;
    return polar_normal(gasdev_cache, [=] { return ran2(seed); });
}

double poidev(double xm, long* seed)
{
    return poisson_deviate(xm, poidev_cache, [=] { return ran2(seed); }, gammln, std::numbers::pi);
}

double gammln(double xx)
{
    // Lanczos (1964) with g = 7 and nine terms (Godfrey's coefficients):
    // Γ(z + 1) = sqrt(2π)·(z + g + ½)^(z + ½)·e^−(z + g + ½)·A(z),
    // A(z) = c0 + Σ_{k=1..8} c_k / (z + k). Relative error near 1e-15.
    static constexpr double kLanczosG = 7.0;
    static constexpr double kLanczosCoef[9] = {
        0.99999999999980993,     676.5203681218851,     -1259.1392167224028,
        771.32342877765313,      -176.61502916214059,   12.507343278686905,
        -0.13857109526572012,    9.9843695780195716e-6, 1.5056327351493116e-7};
    static constexpr double kHalfLog2Pi = 0.91893853320467274178;

    if (std::isinf(xx) && xx > 0)
        return xx;
    if (xx < 0.5) {
        // Reflection: Γ(x)·Γ(1 − x) = π / sin(πx).
        return std::log(std::numbers::pi / std::fabs(std::sin(std::numbers::pi * xx))) -
               gammln(1.0 - xx);
    }
    double z = xx - 1.0;
    double a = kLanczosCoef[0];
    for (int k = 1; k < 9; k++)
        a += kLanczosCoef[k] / (z + k);
    double t = z + kLanczosG + 0.5;
    return kHalfLog2Pi + (z + 0.5) * std::log(t) - t + std::log(a);
}
