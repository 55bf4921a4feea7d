// The look at a variance that a limited-memory fit left on the flat side of
// its log: a refit from the variance's start that ends higher gives the
// boundary point back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scan/fit_functions.h"
#include "numerics/arrays.h"

namespace {

// An objective of x = (u, w), u the log of a variance v:
//   f = softplus(u + 5) − C·v·exp(−R·v) + (w − 1)² − T·exp(−((u − u₀)² + (w − 1)²)/S²).
// From (u₀, w₀) = (0, 3) the fit runs down the first term's slope into the
// dip of the second, at v of about 1/R, below 1e-6, where it stops with f
// still falling as v grows; the last term is a well at (u₀, 1), higher than
// that dip, in which a refit from u₀ with w at 1 ends.
constexpr double kDip = 1e3;    // C
constexpr double kDipAt = 3e6;  // R
constexpr double kWell = 3.0;   // T
constexpr double kWellWidth = 0.3;  // S
constexpr double kStartU = 0.0;
constexpr double kStartW = 3.0;
// Log variances below this are held there, as the family model holds them.
constexpr double kFloor = -40.0;

double softplus(double z)
{
    return z > 30.0 ? z : std::log1p(std::exp(z));
}

double well(double u, double w)
{
    return kWell * std::exp(-((u - kStartU) * (u - kStartU) + (w - 1.0) * (w - 1.0)) / (kWellWidth * kWellWidth));
}

double objective(double* x, void*)
{
    if (x[1] < kFloor)
        x[1] = kFloor;
    const double u = x[1], v = std::exp(u), w = x[2];
    return softplus(u + 5.0) - kDip * v * std::exp(-kDipAt * v) + (w - 1.0) * (w - 1.0) - well(u, w);
}

void gradient(double* x, double* g, void*)
{
    const double u = x[1] < kFloor ? kFloor : x[1];
    const double v = std::exp(u), w = x[2];
    const double e = well(u, w) * 2.0 / (kWellWidth * kWellWidth);
    g[1] = 1.0 / (1.0 + std::exp(-(u + 5.0))) - kDip * v * std::exp(-kDipAt * v) * (1.0 - kDipAt * v) +
           e * (u - kStartU);
    g[2] = 2.0 * (w - 1.0) + e * (w - 1.0);
}

constexpr int kPairs = 5;

TEST(FlatSide, ARefitThatEndsHigherGivesTheBoundaryPointBack)
{
    double* x = dvector(1, 2);
    double* g = dvector(1, 2);
    KitWork kit;
    // The fit as it first ends: on the flat side, f falling as v grows.
    x[1] = kStartU;
    x[2] = kStartW;
    int iter = 0;
    double reached_value = 0.0;
    lbfgs(x, 2, kPairs, kFitTolerance, &iter, &reached_value, objective, gradient, nullptr, kit);
    const double reached[3] = {0.0, x[1], x[2]};
    gradient(x, g, nullptr);
    ASSERT_LT(std::exp(x[1]), 1e-6) << "the fit did not end on the flat side";
    // The first-order gain of raising v back to its start, g/v·(v₀ − v), well
    // above what the fit asks for (a hundred times its tolerance of f).
    const double v = std::exp(x[1]);
    ASSERT_GT(-(g[1] / v) * (std::exp(kStartU) - v), 1e-6 * std::fabs(reached_value))
        << "f does not fall as the variance grows";
    // The refit from the variance's start ends in the well, higher.
    x[1] = kStartU;
    double refit_value = 0.0;
    lbfgs(x, 2, kPairs, kFitTolerance, &iter, &refit_value, objective, gradient, nullptr, kit);
    ASSERT_GT(refit_value, reached_value) << "the refit did not end higher";

    x[1] = kStartU;
    x[2] = kStartW;
    double fret = 0.0;
    lbfgs_fit(limited_memory_fit(kPairs), x, 2, 1, 1, &iter, &fret, objective, gradient, nullptr, kit);
    EXPECT_EQ(std::memcmp(&x[1], &reached[1], 2 * sizeof(double)), 0)
        << "kept (" << x[1] << ", " << x[2] << "), not the boundary point (" << reached[1] << ", " << reached[2]
        << ")";
    EXPECT_EQ(fret, reached_value);
    free_dvector(g, 1, 2);
    free_dvector(x, 1, 2);
}

}  // namespace
