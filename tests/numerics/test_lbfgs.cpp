// Tests of the limited-memory minimiser: the minima of classic smooth problems,
// an objective that is flat towards a floor it puts on its point, values that
// are not finite, and the iteration limit that ends the run (or, when asked,
// that both minimisers come back at).
#include "numerics/lbfgs.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "numerics/arrays.h"
#include "numerics/minimize.h"
#include "support/nrerror_pattern.h"
#include "support/show.h"

namespace {

// The minimisers' scratch for the tests, which run on one thread.
KitWork& test_kit()
{
    static KitWork kit;
    return kit;
}

}  // namespace

namespace {

constexpr double kScanTolerance = 1e-12;
constexpr int kPairs = 10;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Points handed to the objective or the gradient that are not finite.
int non_finite_points = 0;
int problem_n = 2;

void watch(const double* x)
{
    for (int i = 1; i <= problem_n; i++)
        if (!std::isfinite(x[i])) {
            non_finite_points++;
            return;
        }
}

// Ill-conditioned quadratic Σ_i 10^(i−1)·(x_i − i)², condition 10^(n−1).
double scaled_quadratic(double* x, void*)
{
    watch(x);
    double sum = 0.0;
    for (int i = 1; i <= problem_n; i++) {
        double a = x[i] - i;
        sum += std::pow(10.0, i - 1) * a * a;
    }
    return 1.0 + sum;
}
void d_scaled_quadratic(double* x, double* g, void*)
{
    watch(x);
    for (int i = 1; i <= problem_n; i++)
        g[i] = 2.0 * std::pow(10.0, i - 1) * (x[i] - i);
}

// Chained Rosenbrock Σ 100·(x_{i+1} − x_i²)² + (1 − x_i)², minimum 0 at all ones.
double chained_rosenbrock(double* x, void*)
{
    watch(x);
    double sum = 0.0;
    for (int i = 1; i < problem_n; i++) {
        double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
        sum += 100.0 * a * a + b * b;
    }
    return sum;
}
void d_chained_rosenbrock(double* x, double* g, void*)
{
    watch(x);
    for (int i = 1; i <= problem_n; i++)
        g[i] = 0.0;
    for (int i = 1; i < problem_n; i++) {
        double a = x[i + 1] - x[i] * x[i];
        g[i] += -400.0 * a * x[i] - 2.0 * (1.0 - x[i]);
        g[i + 1] += 200.0 * a;
    }
}

// Like a variance component whose estimate is 0: f = 3·e^{x1} + (x2 − 1)² +
// (x3 + 2)²·(1 + e^{x1}) falls ever more slowly as x1 → −∞, and the objective
// raises x1 to −40 in the point it is given, as the model does.
double flat_side(double* x, void*)
{
    watch(x);
    if (x[1] <= -40.0)
        x[1] = -40.0;
    double e = std::exp(x[1]);
    double b = x[2] - 1.0, c = x[3] + 2.0;
    return 3.0 * e + b * b + c * c * (1.0 + e);
}
void d_flat_side(double* x, double* g, void*)
{
    watch(x);
    double e = std::exp(x[1]);
    double b = x[2] - 1.0, c = x[3] + 2.0;
    g[1] = 3.0 * e + c * c * e;
    g[2] = 2.0 * b;
    g[3] = 2.0 * c * (1.0 + e);
}

// 100·((x−1)² + 10·(y−2)²), NaN once x + y reaches 4; the long first gradient
// throws the first trials far beyond.
double walled_bowl(double* x, void*)
{
    watch(x);
    if (x[1] + x[2] >= 4.0)
        return kNan;
    double a = x[1] - 1.0, b = x[2] - 2.0;
    return 100.0 * (a * a + 10.0 * b * b);
}
void d_walled_bowl(double* x, double* g, void*)
{
    watch(x);
    g[1] = 200.0 * (x[1] - 1.0);
    g[2] = 2000.0 * (x[2] - 2.0);
}

// (x−1)² + (y+1)² whose gradient is NaN where x > 1.5: finite values, but
// points there must still be given up.
double plain_bowl(double* x, void*)
{
    watch(x);
    double a = x[1] - 1.0, b = x[2] + 1.0;
    return a * a + b * b;
}
void d_gradient_wall(double* x, double* g, void*)
{
    watch(x);
    g[1] = x[1] > 1.5 ? kNan : 2.0 * (x[1] - 1.0);
    g[2] = 2.0 * (x[2] + 1.0);
}

struct Problem {
    const char* name;
    int n;
    objective_fn func;
    gradient_fn dfunc;
    std::vector<double> start;  // one value repeated when it holds one entry
    std::vector<double> minimum;
    double min_value;
    double point_tolerance;
};

std::vector<double> spread(const std::vector<double>& v, int n)
{
    return v.size() == 1 ? std::vector<double>(n, v[0]) : v;
}

TEST(Lbfgs, ReachesTheMinimaOfClassicProblems)
{
    const std::vector<Problem> problems = {
        {"quadratic, condition 1e4", 5, scaled_quadratic, d_scaled_quadratic, {-30, 40, 7, -9, 100},
         {1, 2, 3, 4, 5}, 1.0, 1e-5},
        {"Rosenbrock", 2, chained_rosenbrock, d_chained_rosenbrock, {-1.2, 1}, {1, 1}, 0.0, 1e-5},
        {"Rosenbrock, far", 2, chained_rosenbrock, d_chained_rosenbrock, {-30, 40}, {1, 1}, 0.0, 1e-5},
        {"chained Rosenbrock, 20 variables", 20, chained_rosenbrock, d_chained_rosenbrock, {-1.2}, {1}, 0.0,
         1e-5},
        {"flat towards a floor", 3, flat_side, d_flat_side, {2, 5, 5}, {-40, 1, -2}, 0.0, 1e-6},
        {"NaN beyond a wall", 2, walled_bowl, d_walled_bowl, {-40, -40}, {1, 2}, 0.0, 1e-5},
        {"gradient NaN beyond a wall", 2, plain_bowl, d_gradient_wall, {-6, 4}, {1, -1}, 0.0, 1e-6},
    };
    for (const Problem& pr : problems) {
        problem_n = pr.n;
        std::vector<double> start = spread(pr.start, pr.n);
        std::vector<double> minimum = spread(pr.minimum, pr.n);
        double* p = dvector(1, pr.n);
        for (int i = 1; i <= pr.n; i++)
            p[i] = start[i - 1];
        non_finite_points = 0;
        int iter = -1;
        double fret = -1;
        lbfgs(p, pr.n, kPairs, kScanTolerance, &iter, &fret, pr.func, pr.dfunc, nullptr, test_kit());
        std::vector<double> found(p + 1, p + 1 + pr.n);
        std::string where = std::string(pr.name) + ": found " + show(found) + " after " + std::to_string(iter) +
                            " iterations";
        for (int i = 1; i <= pr.n; i++) {
            if (std::string(pr.name) == "flat towards a floor" && i == 1)
                EXPECT_LE(p[1], -20.0) << where;  // anywhere far down the flat side
            else
                EXPECT_NEAR(p[i], minimum[i - 1], pr.point_tolerance) << where << ", entry " << i;
        }
        EXPECT_NEAR(fret, pr.min_value, 1e-9) << where;
        EXPECT_EQ(fret, pr.func(p, nullptr)) << where;
        EXPECT_EQ(non_finite_points, 0) << where;
        free_dvector(p, 1, pr.n);
    }
}

// f = (y − x²)² − x falls without end along its valley: every line search
// gains, the gain never falls below the tolerance.
double endless_valley(double* x, void*)
{
    double a = x[2] - x[1] * x[1];
    return a * a - x[1];
}
void d_endless_valley(double* x, double* g, void*)
{
    double a = x[2] - x[1] * x[1];
    g[1] = -4.0 * a * x[1] - 1.0;
    g[2] = 2.0 * a;
}

TEST(LbfgsDeathTest, EndsTheRunAtItsIterationLimit)
{
    auto run = [] {
        double p[3] = {0.0, 0.0, 0.0};
        int iter = 0;
        double fret = 0;
        lbfgs(p, 2, kPairs, kScanTolerance, &iter, &fret, endless_valley, d_endless_valley, nullptr, test_kit());
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), nrerror_pattern("Too many iterations in LBFGS"));
}

// Told so, both minimisers come back at their iteration limit instead, at
// the last point reached (lower than the start) and its value.
TEST(IterationLimit, GivenAFlagBothMinimisersReturnAtTheLastPoint)
{
    for (bool limited : {false, true}) {
        double p[3] = {0.0, 0.0, 0.0};
        int iter = 0;
        double fret = 0;
        bool out_of_iterations = false;
        if (limited)
            lbfgs(p, 2, kPairs, kScanTolerance, &iter, &fret, endless_valley, d_endless_valley, nullptr, test_kit(), &out_of_iterations);
        else
            dfpmin(p, 2, kScanTolerance, &iter, &fret, endless_valley, d_endless_valley, nullptr, test_kit(), &out_of_iterations);
        EXPECT_TRUE(out_of_iterations) << limited;
        EXPECT_EQ(iter, limited ? 5000 : 200);
        EXPECT_EQ(fret, endless_valley(p, nullptr)) << limited;
        EXPECT_LT(fret, endless_valley(std::array<double, 3>{0.0, 0.0, 0.0}.data(), nullptr)) << limited;
    }
}

}  // namespace
