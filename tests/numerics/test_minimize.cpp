// Tests of the quasi-Newton minimiser and its line search: minima of hard
// smooth problems, the order in which objective and gradient are called, and
// the iteration limits that end the run.
#include "numerics/minimize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/arrays.h"
#include "numerics/line_search.h"
#include "support/nrerror_pattern.h"
#include "support/process.h"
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

// The tolerance the scan uses.
constexpr double kScanTolerance = 1e-12;

std::vector<double> copy_point(const double* p, int n)
{
    return std::vector<double>(p + 1, p + 1 + n);
}

// ---- test problems -------------------------------------------------------

// Ill-conditioned quadratic 1 + ½(x−a)ᵀA(x−a) in four variables, A = Q·D·Qᵀ
// with eigenvalues 1 .. 1e6 and Q the reflection I − 2vvᵀ/(vᵀv), v = (1,2,3,4):
// no axis is an eigenvector, so every variable feels the conditioning.
constexpr int kQuadN = 4;
const double kQuadCentre[kQuadN + 1] = {0, 1.0, -2.0, 3.0, 0.5};
double quad_a[kQuadN + 1][kQuadN + 1];

void build_quadratic()
{
    const double v[kQuadN + 1] = {0, 1, 2, 3, 4};
    const double d[kQuadN + 1] = {0, 1.0, 1e2, 1e4, 1e6};
    double vv = 0;
    for (int i = 1; i <= kQuadN; i++)
        vv += v[i] * v[i];
    double q[kQuadN + 1][kQuadN + 1];
    for (int i = 1; i <= kQuadN; i++)
        for (int j = 1; j <= kQuadN; j++)
            q[i][j] = (i == j ? 1.0 : 0.0) - 2.0 * v[i] * v[j] / vv;
    for (int i = 1; i <= kQuadN; i++)
        for (int j = 1; j <= kQuadN; j++) {
            double sum = 0;
            for (int k = 1; k <= kQuadN; k++)
                sum += q[i][k] * d[k] * q[j][k];
            quad_a[i][j] = sum;
        }
}

double quadratic(double* x, void*)
{
    double sum = 0;
    for (int i = 1; i <= kQuadN; i++)
        for (int j = 1; j <= kQuadN; j++)
            sum += (x[i] - kQuadCentre[i]) * quad_a[i][j] * (x[j] - kQuadCentre[j]);
    return 1.0 + 0.5 * sum;
}

void d_quadratic(double* x, double* g, void*)
{
    for (int i = 1; i <= kQuadN; i++) {
        double sum = 0;
        for (int j = 1; j <= kQuadN; j++)
            sum += quad_a[i][j] * (x[j] - kQuadCentre[j]);
        g[i] = sum;
    }
}

// Rosenbrock's banana valley, minimum 0 at (1, 1).
double rosenbrock(double* x, void*)
{
    double a = x[2] - x[1] * x[1], b = 1.0 - x[1];
    return 100.0 * a * a + b * b;
}

void d_rosenbrock(double* x, double* g, void*)
{
    double a = x[2] - x[1] * x[1];
    g[1] = -400.0 * a * x[1] - 2.0 * (1.0 - x[1]);
    g[2] = 200.0 * a;
}

// Extended Rosenbrock in four variables: two banana valleys, minimum 0 at
// (1, 1, 1, 1).
double rosenbrock4(double* x, void*)
{
    return rosenbrock(x, nullptr) + rosenbrock(x + 2, nullptr);
}

void d_rosenbrock4(double* x, double* g, void*)
{
    d_rosenbrock(x, g, nullptr);
    d_rosenbrock(x + 2, g + 2, nullptr);
}

struct Problem {
    const char* name;
    objective_fn func;
    gradient_fn dfunc;
    std::vector<double> start;
    std::vector<double> minimum;
    double min_value;
    double point_tolerance;  // on each coordinate
};

std::vector<Problem> problems()
{
    return {
        {"quadratic, condition 1e6", quadratic, d_quadratic, {100, -100, 50, 20}, {1, -2, 3, 0.5}, 1.0, 1e-6},
        {"quadratic, condition 1e6, far", quadratic, d_quadratic, {-1e4, 3e3, 1e4, -5e3}, {1, -2, 3, 0.5}, 1.0,
         1e-6},
        {"Rosenbrock", rosenbrock, d_rosenbrock, {-1.2, 1}, {1, 1}, 0.0, 1e-8},
        {"Rosenbrock, far", rosenbrock, d_rosenbrock, {-30, 40}, {1, 1}, 0.0, 1e-8},
        {"Rosenbrock, other side", rosenbrock, d_rosenbrock, {8, -6}, {1, 1}, 0.0, 1e-8},
        {"extended Rosenbrock", rosenbrock4, d_rosenbrock4, {-1.2, 1, -1.2, 1}, {1, 1, 1, 1}, 0.0, 1e-8},
        {"extended Rosenbrock, far", rosenbrock4, d_rosenbrock4, {-10, 20, 6, -8}, {1, 1, 1, 1}, 0.0, 1e-8},
    };
}

TEST(Dfpmin, ReachesTheMinimumOfHardSmoothProblems)
{
    build_quadratic();
    for (const Problem& pr : problems()) {
        int n = static_cast<int>(pr.start.size());
        double* p = dvector(1, n);
        for (int i = 1; i <= n; i++)
            p[i] = pr.start[i - 1];
        int iter = -1;
        double fret = -1;
        dfpmin(p, n, kScanTolerance, &iter, &fret, pr.func, pr.dfunc, nullptr, test_kit());
        std::vector<double> found = copy_point(p, n);
        std::string where = std::string(pr.name) + " from " + show(pr.start) + ": found " + show(found) +
                            " after " + std::to_string(iter) + " iterations, expected " + show(pr.minimum);
        for (int i = 1; i <= n; i++)
            EXPECT_NEAR(p[i], pr.minimum[i - 1], pr.point_tolerance) << where << ", coordinate " << i;
        EXPECT_NEAR(fret, pr.min_value, 1e-10) << where;
        // Nothing here alters its argument, so the reported value is the
        // objective at the returned point, bit for bit.
        EXPECT_EQ(fret, pr.func(p, nullptr)) << where;
        EXPECT_GE(iter, 1) << where;
        EXPECT_LE(iter, 200) << where;
        free_dvector(p, 1, n);
    }
}

// ---- order of calls ------------------------------------------------------

struct Call {
    char kind;                  // 'f' objective, 'g' gradient
    bool on_p;                  // called on the minimiser's own point
    std::vector<double> in;     // the point as the call received it
    std::vector<double> out;    // the point as the call left it
};

std::vector<Call> call_log;
const double* watched_p = nullptr;
int watched_n = 0;
int clamped_accepted_points = 0;

// The model raises variance entries below a floor to the floor in the
// vector it is handed; this objective does the same with its first entry.
constexpr double kFloor = 0.0;

double clamping_objective(double* x, void*)
{
    Call c{'f', x == watched_p, copy_point(x, watched_n), {}};
    if (x[1] < kFloor) {
        x[1] = kFloor;
        if (c.on_p)
            clamped_accepted_points++;
    }
    c.out = copy_point(x, watched_n);
    call_log.push_back(c);
    // Minimum of the unclamped bowl lies below the floor, at (−5, 1).
    double a = x[1] + 5.0, b = x[2] - 1.0;
    return a * a + b * b;
}

void clamping_gradient(double* x, double* g, void*)
{
    call_log.push_back({'g', x == watched_p, copy_point(x, watched_n), copy_point(x, watched_n)});
    g[1] = 2.0 * (x[1] + 5.0);
    g[2] = 2.0 * (x[2] - 1.0);
}

double logged_rosenbrock(double* x, void*)
{
    call_log.push_back({'f', x == watched_p, copy_point(x, watched_n), copy_point(x, watched_n)});
    return rosenbrock(x, nullptr);
}

void logged_d_rosenbrock(double* x, double* g, void*)
{
    call_log.push_back({'g', x == watched_p, copy_point(x, watched_n), copy_point(x, watched_n)});
    d_rosenbrock(x, g, nullptr);
}

struct LoggedRun {
    const char* name;
    objective_fn func;
    gradient_fn dfunc;
    std::vector<double> start;
    bool clamps;  // the objective moves some accepted point up to the floor
};

// The objective comes first at the start and at every accepted point, on p
// itself, and the gradient follows on p as the objective left it; the line
// search evaluates only scratch points; the run ends on a line search.
TEST(Dfpmin, CallsObjectiveThenGradientAtEveryAcceptedPoint)
{
    const LoggedRun runs[] = {
        {"Rosenbrock", logged_rosenbrock, logged_d_rosenbrock, {-1.2, 1}, false},
        {"objective that clamps its argument", clamping_objective, clamping_gradient, {3, -4}, true},
    };
    for (const LoggedRun& run : runs) {
        SCOPED_TRACE(run.name);
        int n = static_cast<int>(run.start.size());
        double* p = dvector(1, n);
        for (int i = 1; i <= n; i++)
            p[i] = run.start[i - 1];
        call_log.clear();
        watched_p = p;
        watched_n = n;
        clamped_accepted_points = 0;
        int iter = 0;
        double fret = 0;
        dfpmin(p, n, kScanTolerance, &iter, &fret, run.func, run.dfunc, nullptr, test_kit());
        watched_p = nullptr;

        ASSERT_GE(call_log.size(), 2u);
        EXPECT_EQ(call_log[0].kind, 'f');
        EXPECT_TRUE(call_log[0].on_p);
        EXPECT_EQ(call_log[0].in, run.start);
        int gradients = 0;
        for (std::size_t k = 0; k < call_log.size(); k++) {
            const Call& c = call_log[k];
            if (c.kind == 'g') {
                gradients++;
                EXPECT_TRUE(c.on_p) << "gradient call " << k << " not on p";
                ASSERT_GE(k, 1u);
                const Call& before = call_log[k - 1];
                EXPECT_EQ(before.kind, 'f') << "call " << k << ": gradient not right after the objective";
                EXPECT_TRUE(before.on_p) << "call " << k << ": objective before the gradient not on p";
                EXPECT_EQ(c.in, before.out) << "call " << k << ": gradient at " << show(c.in)
                                            << ", objective left p at " << show(before.out);
            } else if (c.on_p) {
                ASSERT_LT(k + 1, call_log.size());
                EXPECT_EQ(call_log[k + 1].kind, 'g') << "objective on p at call " << k
                                                     << " not followed by the gradient";
            }
        }
        // One gradient at the start and one per iteration that did not stop.
        EXPECT_EQ(gradients, iter);
        EXPECT_EQ(call_log.back().kind, 'f');
        EXPECT_FALSE(call_log.back().on_p);
        // The clamping case is only a test if a line search really ended
        // below the floor and the objective moved p.
        if (run.clamps) {
            EXPECT_GE(clamped_accepted_points, 1);
        }
        free_dvector(p, 1, n);
    }
}

// ---- line search ---------------------------------------------------------

const double* linmin_p = nullptr;
int linmin_calls_on_p = 0;

// (x−4)² + (y−7)² + 2: along (1, 1) + t·(1, 2) the minimum is at t = 3.
double bowl(double* x, void*)
{
    if (x == linmin_p)
        linmin_calls_on_p++;
    double a = x[1] - 4.0, b = x[2] - 7.0;
    return a * a + b * b + 2.0;
}

// ---- the minimiser against its plain form --------------------------------

// The minimiser written with plain row-by-row loops over the whole inverse
// Hessian, each entry below the diagonal updated and mirrored above it: the
// packed, blocked and fused passes of the real one must give the same bits.
void plain_dfpmin(double* p, int n, double ftol, int* iter, double* fret, objective_fn func,
                  gradient_fn dfunc)
{
    std::vector<double> g(n + 1), xi(n + 1), y(n + 1), hy(n + 1), q(n + 1), t(n + 1);
    std::vector<std::vector<double>> h(n + 1, std::vector<double>(n + 1, 0.0));
    double fp = func(p, nullptr);
    dfunc(p, g.data(), nullptr);
    for (int i = 1; i <= n; i++) {
        h[i][i] = 1.0;
        xi[i] = -g[i];
    }
    for (int its = 1; its <= 200; its++) {
        *iter = its;
        linmin(p, xi.data(), n, fret, func, nullptr, test_kit());
        if (2.0 * std::fabs(*fret - fp) <= ftol * (std::fabs(*fret) + std::fabs(fp) + 1.0e-10))
            return;
        fp = func(p, nullptr);
        for (int i = 1; i <= n; i++)
            y[i] = g[i];
        dfunc(p, g.data(), nullptr);
        for (int i = 1; i <= n; i++)
            y[i] = g[i] - y[i];
        double sy = 0.0, ss = 0.0, yy = 0.0;
        for (int i = 1; i <= n; i++) {
            sy += xi[i] * y[i];
            ss += xi[i] * xi[i];
            yy += y[i] * y[i];
        }
        if (sy > 1.0e-8 * std::sqrt(ss * yy)) {
            for (int i = 1; i <= n; i++) {
                double sum = 0.0;
                for (int j = 1; j <= n; j++)
                    sum += h[i][j] * y[j];
                hy[i] = sum;
            }
            double yhy = 0.0;
            for (int i = 1; i <= n; i++)
                yhy += y[i] * hy[i];
            double rho = 1.0 / sy;
            double c = rho * rho * yhy + rho;
            for (int i = 1; i <= n; i++) {
                q[i] = c * xi[i] - rho * hy[i];
                t[i] = -rho * hy[i];
            }
            for (int i = 1; i <= n; i++)
                for (int j = 1; j <= i; j++)
                    h[j][i] = h[i][j] = h[i][j] + (xi[i] * q[j] + t[i] * xi[j]);
        }
        for (int i = 1; i <= n; i++) {
            double sum = 0.0;
            for (int j = 1; j <= n; j++)
                sum += h[i][j] * g[j];
            xi[i] = -sum;
        }
    }
    FAIL() << "plain minimiser did not converge";
}

// Chained Rosenbrock Σ 100·(x_{i+1} − x_i²)² + (1 − x_i)², any dimension n ≥ 2.
int chain_n = 2;

double chained_rosenbrock(double* x, void*)
{
    double sum = 0.0;
    for (int i = 1; i < chain_n; i++) {
        double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
        sum += 100.0 * a * a + b * b;
    }
    return sum;
}

void d_chained_rosenbrock(double* x, double* g, void*)
{
    for (int i = 1; i <= chain_n; i++)
        g[i] = 0.0;
    for (int i = 1; i < chain_n; i++) {
        double a = x[i + 1] - x[i] * x[i];
        g[i] += -400.0 * a * x[i] - 2.0 * (1.0 - x[i]);
        g[i + 1] += 200.0 * a;
    }
}

TEST(Dfpmin, BlockedProductsGiveThePlainLoopsResultBitForBit)
{
    // Dimensions with every remainder of the row blocks.
    for (int n : {2, 3, 5, 6, 7, 9, 12, 17}) {
        chain_n = n;
        double* fast = dvector(1, n);
        std::vector<double> plain(n + 1);
        for (int i = 1; i <= n; i++)
            fast[i] = plain[i] = i % 2 ? -1.2 : 1.0 + 0.1 * i;
        int fast_iter = 0, plain_iter = 0;
        double fast_f = 0.0, plain_f = 0.0;
        dfpmin(fast, n, kScanTolerance, &fast_iter, &fast_f, chained_rosenbrock, d_chained_rosenbrock, nullptr, test_kit());
        plain_dfpmin(plain.data(), n, kScanTolerance, &plain_iter, &plain_f, chained_rosenbrock,
                     d_chained_rosenbrock);
        EXPECT_EQ(fast_iter, plain_iter) << "n = " << n;
        EXPECT_EQ(fast_f, plain_f) << "n = " << n;
        for (int i = 1; i <= n; i++)
            EXPECT_EQ(fast[i], plain[i]) << "n = " << n << ", entry " << i;
        free_dvector(fast, 1, n);
    }
}

TEST(Linmin, MovesPToTheLineMinimumAndLeavesTheStepInXi)
{
    double* p = dvector(1, 2);
    double* xi = dvector(1, 2);
    p[1] = 1.0;
    p[2] = 1.0;
    xi[1] = 1.0;
    xi[2] = 2.0;
    linmin_p = p;
    linmin_calls_on_p = 0;
    double fret = 0;
    linmin(p, xi, 2, &fret, bowl, nullptr, test_kit());
    linmin_p = nullptr;
    EXPECT_EQ(linmin_calls_on_p, 0);
    EXPECT_NEAR(xi[1], 3.0, 1e-6);
    EXPECT_NEAR(xi[2], 6.0, 1e-6);
    EXPECT_EQ(p[1], 1.0 + xi[1]);
    EXPECT_EQ(p[2], 1.0 + xi[2]);
    EXPECT_EQ(fret, bowl(p, nullptr));
    free_dvector(xi, 1, 2);
    free_dvector(p, 1, 2);
}

struct LineCase {
    const char* name;
    line_fn f;
    double minimum;  // abscissa of the minimum
};

double parabola_far(double t, void*) { return (t - 5.0) * (t - 5.0); }
double parabola_behind(double t, void*) { return (t + 3.0) * (t + 3.0) + 1.0; }
double quartic_very_far(double t, void*) { double u = t - 1000.0; return u * u * u * u; }
double cosh_near(double t, void*) { return std::cosh(t - 0.02); }
double abs_kink(double t, void*) { return std::fabs(t - 0.7); }

const LineCase kLineCases[] = {
    {"(t−5)²", parabola_far, 5.0},
    {"(t+3)²+1, uphill from 0 towards 0.01", parabola_behind, -3.0},
    {"(t−1000)⁴", quartic_very_far, 1000.0},
    {"cosh(t−0.02)", cosh_near, 0.02},
    {"|t−0.7|", abs_kink, 0.7},
};

TEST(LineSearch, BracketsFromZeroAndFindsTheMinimum)
{
    for (const LineCase& c : kLineCases) {
        double a = 0.0, b = 0.01, cc = 0.0, fa = 0, fb = 0, fc = 0;
        mnbrak(&a, &b, &cc, &fa, &fb, &fc, c.f, nullptr);
        std::ostringstream where;
        where.precision(17);
        where << c.name << ": bracket " << a << ", " << b << ", " << cc;
        EXPECT_EQ(fa, c.f(a, nullptr)) << where.str();
        EXPECT_EQ(fb, c.f(b, nullptr)) << where.str();
        EXPECT_EQ(fc, c.f(cc, nullptr)) << where.str();
        EXPECT_TRUE((a < b && b < cc) || (cc < b && b < a)) << where.str();
        EXPECT_LE(fb, fa) << where.str();
        EXPECT_LE(fb, fc) << where.str();
        EXPECT_TRUE((a - c.minimum) * (cc - c.minimum) <= 0.0) << where.str() << " misses " << c.minimum;

        double xmin = 0;
        double fmin = brent(a, b, cc, c.f, nullptr, 2e-4, &xmin);
        where << "; minimum at " << xmin << ", expected " << c.minimum;
        // Brent's stopping rule: within 2·(2e-4·|x| + 1e-10) of the minimum.
        EXPECT_NEAR(xmin, c.minimum, 4e-4 * std::fabs(c.minimum) + 1e-9) << where.str();
        EXPECT_EQ(fmin, c.f(xmin, nullptr)) << where.str();
    }
}

// ---- values that are not finite ------------------------------------------

// Objectives on a line that are finite up to a wall and NaN or an infinity
// beyond it, as the family model is where Σ stops being positive definite.
// The minimum of the finite part lies before the wall, or at it when the
// objective still falls there.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

double wall_at = 0.0;       // the objective is finite for t < wall_at
double beyond_wall = kNan;  // and this beyond
double wall_minimum = 0.0;  // a bowl around this, or a slope down to the wall when NaN
int wall_evaluations = 0;
int non_finite_evaluations = 0;

double walled(double t, void*)
{
    wall_evaluations++;
    if (t >= wall_at) {
        non_finite_evaluations++;
        return beyond_wall;
    }
    if (std::isnan(wall_minimum))
        return -t;
    return std::cosh(t - wall_minimum);
}

struct WallCase {
    const char* name;
    double wall;
    double beyond;
    double minimum;  // NaN: the objective falls up to the wall
    bool brent_only; // a bracket reaching past the wall, straight into brent
};

const WallCase kWallCases[] = {
    // The first trial, 0.01, already lies beyond the wall.
    {"NaN from the first trial on", 0.006, kNan, 0.004, false},
    {"+inf from the first trial on", 0.006, kInf, 0.004, false},
    {"-inf from the first trial on", 0.006, -kInf, 0.004, false},
    // The bracketing walks downhill a while before it meets the wall.
    {"NaN beyond a bracket step", 3.2, kNan, 3.0, false},
    {"+inf beyond a bracket step", 3.2, kInf, 3.0, false},
    {"NaN beyond, falling up to the wall", 0.5, kNan, kNan, false},
    {"+inf beyond, falling up to the wall", 40.0, kInf, kNan, false},
    // Brent's own trials cross the wall.
    {"NaN inside Brent's bracket", 2.0, kNan, 1.9, true},
    {"-inf inside Brent's bracket", 2.0, -kInf, 1.9, true},
    {"+inf inside Brent's bracket, falling up to the wall", 2.0, kInf, kNan, true},
};

// Either way the search ends at the finite minimum, and nothing it returns
// is a point beyond the wall.
TEST(LineSearch, ValuesThatAreNotFiniteCountAsWorseThanAnyFiniteOne)
{
    for (const WallCase& c : kWallCases) {
        wall_at = c.wall;
        beyond_wall = c.beyond;
        wall_minimum = c.minimum;
        wall_evaluations = 0;
        non_finite_evaluations = 0;
        std::ostringstream where;
        where.precision(17);
        where << c.name;

        double a = 0.0, b = 0.01, cc = 0.0;
        if (c.brent_only) {
            b = 1.0;
            cc = 10.0;
        } else {
            double fa = 0, fb = 0, fc = 0;
            mnbrak(&a, &b, &cc, &fa, &fb, &fc, walled, nullptr);
            where << ": bracket " << a << ", " << b << ", " << cc;
            EXPECT_TRUE(std::isfinite(fa) && std::isfinite(fb) && std::isfinite(fc)) << where.str();
            EXPECT_LT(std::max({a, b, cc}), c.wall) << where.str();
            EXPECT_EQ(fb, walled(b, nullptr)) << where.str();
            EXPECT_LE(fb, fa) << where.str();
            EXPECT_LE(fb, fc) << where.str();
        }
        double xmin = 0;
        double fmin = brent(a, b, cc, walled, nullptr, 2e-4, &xmin);
        where << "; minimum at " << xmin << " after " << wall_evaluations << " evaluations";
        EXPECT_GE(non_finite_evaluations, 1) << where.str() << ": the case never met the wall";
        EXPECT_TRUE(std::isfinite(fmin)) << where.str();
        EXPECT_EQ(fmin, walled(xmin, nullptr)) << where.str();
        if (std::isnan(c.minimum)) {
            EXPECT_LT(xmin, c.wall) << where.str();
            EXPECT_GT(xmin, c.wall - 8e-4 * c.wall - 1e-9) << where.str();
        } else {
            EXPECT_NEAR(xmin, c.minimum, 4e-4 * c.minimum + 1e-9) << where.str();
        }
    }
}

// Quadratic bowl 100·((x−1)² + 10·(y−2)²) that is NaN once x + y reaches 4 (the
// minimum lies inside, at x + y = 3): from the start the gradient is so long
// that the first trial steps far beyond.
int bowl_nan_calls = 0;
bool point_not_finite = false;

double walled_bowl(double* x, void*)
{
    if (!std::isfinite(x[1]) || !std::isfinite(x[2]))
        point_not_finite = true;
    if (x[1] + x[2] >= 4.0) {
        bowl_nan_calls++;
        return kNan;
    }
    double a = x[1] - 1.0, b = x[2] - 2.0;
    return 100.0 * (a * a + 10.0 * b * b);
}

void d_walled_bowl(double* x, double* g, void*)
{
    if (!std::isfinite(x[1]) || !std::isfinite(x[2]))
        point_not_finite = true;
    g[1] = 200.0 * (x[1] - 1.0);
    g[2] = 2000.0 * (x[2] - 2.0);
}

// The gradient is NaN at the first point the minimiser accepts, and right
// again from then on; logged_* record the points.
int gradient_calls = 0;
std::vector<std::vector<double>> gradient_points;

double plain_bowl(double* x, void*)
{
    double a = x[1] - 1.0, b = x[2] - 2.0;
    return a * a + 4.0 * b * b;
}

void nan_once_gradient(double* x, double* g, void*)
{
    gradient_points.push_back(copy_point(x, 2));
    gradient_calls++;
    g[1] = 2.0 * (x[1] - 1.0);
    g[2] = 8.0 * (x[2] - 2.0);
    if (gradient_calls == 2)
        g[2] = kNan;
}

TEST(Dfpmin, ReachesTheFiniteMinimumPastValuesThatAreNotFinite)
{
    {
        SCOPED_TRACE("objective NaN beyond a wall");
        double p[3] = {0.0, -40.0, -40.0};
        bowl_nan_calls = 0;
        point_not_finite = false;
        int iter = 0;
        double fret = 0;
        dfpmin(p, 2, kScanTolerance, &iter, &fret, walled_bowl, d_walled_bowl, nullptr, test_kit());
        EXPECT_GE(bowl_nan_calls, 1) << "the first trial did not reach the wall";
        EXPECT_FALSE(point_not_finite);
        EXPECT_NEAR(p[1], 1.0, 1e-6);
        EXPECT_NEAR(p[2], 2.0, 1e-6);
        EXPECT_EQ(fret, walled_bowl(p, nullptr));
    }
    {
        SCOPED_TRACE("gradient NaN at the first accepted point");
        double p[3] = {0.0, -3.0, 0.0};
        gradient_calls = 0;
        gradient_points.clear();
        int iter = 0;
        double fret = 0;
        dfpmin(p, 2, kScanTolerance, &iter, &fret, plain_bowl, nan_once_gradient, nullptr, test_kit());
        EXPECT_NEAR(p[1], 1.0, 1e-6);
        EXPECT_NEAR(p[2], 2.0, 1e-6);
        ASSERT_GE(gradient_points.size(), 3u);
        // The rejected point's step is halved: the next gradient is taken
        // halfway between the start and it.
        const std::vector<double>& start = gradient_points[0];
        const std::vector<double>& rejected = gradient_points[1];
        const std::vector<double>& retreat = gradient_points[2];
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(retreat[i], start[i] + 0.5 * (rejected[i] - start[i])) << "entry " << i + 1;
    }
}

// Finite only at the start: every step's gradient is NaN, every retreat
// fails, and the fit ends as one that does not converge ends.
double anywhere_finite(double* x, void*)
{
    double a = x[1] - 1.0, b = x[2] - 2.0;
    return a * a + b * b;
}

void gradient_nan_away_from_start(double* x, double* g, void*)
{
    bool at_start = x[1] == 0.0 && x[2] == 0.0;
    g[1] = at_start ? -2.0 : kNan;
    g[2] = at_start ? -4.0 : kNan;
}

TEST(DfpminDeathTest, AGradientNeverFiniteAwayFromTheStartEndsAtTheIterationLimit)
{
    auto run = [] {
        double p[3] = {0.0, 0.0, 0.0};
        int iter = 0;
        double fret = 0;
        dfpmin(p, 2, kScanTolerance, &iter, &fret, anywhere_finite, gradient_nan_away_from_start, nullptr, test_kit());
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), nrerror_pattern("Too many iterations in DFPMIN"));
}

// ---- iteration limits ----------------------------------------------------

// A parabolic valley y = x² that falls without end as x grows:
// f = (y − x²)² − x. Every straight line leaves the valley, so every line
// search has a finite minimum and gains a little, but the decrease never
// slows below the tolerance.
double endless_valley(double* x, void*)
{
    double a = x[2] - x[1] * x[1];
    return a * a - x[1];
}

std::FILE* valley_trace = nullptr;

void d_endless_valley(double* x, double* g, void*)
{
    double a = x[2] - x[1] * x[1];
    g[1] = -4.0 * a * x[1] - 1.0;
    g[2] = 2.0 * a;
    if (valley_trace != nullptr) {
        std::fprintf(valley_trace, "%.17g\n", endless_valley(x, nullptr));
        std::fflush(valley_trace);
    }
}

TEST(DfpminDeathTest, EndsTheRunAfterTwoHundredIterations)
{
    TempDir dir;
    std::string trace = dir.file("values");
    auto run = [&] {
        valley_trace = std::fopen(trace.c_str(), "w");
        double p[3] = {0.0, 0.0, 0.0};
        int iter = 0;
        double fret = 0;
        dfpmin(p, 2, kScanTolerance, &iter, &fret, endless_valley, d_endless_valley, nullptr, test_kit());
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), nrerror_pattern("Too many iterations in DFPMIN"));

    // The dying run traced the value at each gradient call: the start and
    // the 200 accepted points, each clearly below the one before.
    std::istringstream in(read_file(trace));
    std::vector<double> values;
    for (double v; in >> v;)
        values.push_back(v);
    EXPECT_EQ(values.size(), 201u);
    for (std::size_t k = 1; k < values.size(); k++)
        EXPECT_LT(values[k], values[k - 1] - 1e-3) << "accepted point " << k;
}

// |t| on [−1e30, 1e30]: the bracket must shrink by some 140 orders of
// magnitude to the absolute floor around 0, far more than 100 steps allow.
std::FILE* abs_trace = nullptr;

double abs_value(double t, void*)
{
    if (abs_trace != nullptr) {
        std::fprintf(abs_trace, "%.17g\n", t);
        std::fflush(abs_trace);
    }
    return std::fabs(t);
}

TEST(BrentDeathTest, EndsTheRunAfterOneHundredIterations)
{
    TempDir dir;
    std::string trace = dir.file("abscissas");
    auto run = [&] {
        abs_trace = std::fopen(trace.c_str(), "w");
        double xmin = 0;
        brent(-1e30, 1e30 / 3.0, 1e30, abs_value, nullptr, 2e-4, &xmin);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), nrerror_pattern("Too many iterations in BRENT"));

    // One evaluation at the middle point, then one per iteration.
    std::istringstream in(read_file(trace));
    int evaluations = 0;
    for (double t; in >> t;)
        evaluations++;
    EXPECT_EQ(evaluations, 101);
}

}  // namespace
