// Deviates, central differences and curvature-based covariances for the model
// tests.
#include "model/fit_support.h"

#include <cmath>
#include <numbers>

#include "numerics/arrays.h"
#include "numerics/matrix.h"

namespace {

// Step of the differences of the gradient that make the Hessian: the gradient
// is exact, so the error is O(h²) relative, far below what a standard error
// needs.
constexpr double kHessianStep = 1e-4;

}  // namespace

double SimRandom::uniform()
{
    // The top 53 bits, offset by half a unit so that neither 0 nor 1 occurs.
    return (static_cast<double>(engine() >> 11) + 0.5) * 0x1.0p-53;
}

double SimRandom::normal()
{
    if (have_spare) {
        have_spare = false;
        return spare;
    }
    double radius = std::sqrt(-2.0 * std::log(uniform()));
    double angle = 2.0 * std::numbers::pi * uniform();
    spare = radius * std::sin(angle);
    have_spare = true;
    return radius * std::cos(angle);
}

double SimRandom::normal(double variance) { return std::sqrt(variance) * normal(); }

bool SimRandom::coin() { return (engine() >> 63) != 0; }

double central_difference(objective_fn f, void* ctx, const std::vector<double>& x, int j, double h)
{
    std::vector<double> up = x, down = x;
    up[j] += h;
    down[j] -= h;
    return (f(up.data(), ctx) - f(down.data(), ctx)) / (2.0 * h);
}

std::vector<std::vector<double>> curvature_covariance(gradient_fn gradient, void* ctx,
                                                      const std::vector<double>& x)
{
    int n = static_cast<int>(x.size()) - 1;
    double** hessian = dmatrix(1, n, 1, n);
    std::vector<double> g_up(n + 1), g_down(n + 1);
    // Row i: ∂g/∂x_i.
    for (int i = 1; i <= n; i++) {
        std::vector<double> up = x, down = x;
        up[i] += kHessianStep;
        down[i] -= kHessianStep;
        gradient(up.data(), g_up.data(), ctx);
        gradient(down.data(), g_down.data(), ctx);
        for (int j = 1; j <= n; j++)
            hessian[i][j] = (g_up[j] - g_down[j]) / (2.0 * kHessianStep);
    }
    for (int i = 1; i <= n; i++)
        for (int j = i + 1; j <= n; j++)
            hessian[i][j] = hessian[j][i] = 0.5 * (hessian[i][j] + hessian[j][i]);
    double** inverse = dmatrix(1, n, 1, n);
    KitWork kit;
    dmatrix_inv(hessian, inverse, n, kit);
    std::vector<std::vector<double>> cov(n + 1, std::vector<double>(n + 1, 0.0));
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= n; j++)
            cov[i][j] = inverse[i][j];
    free_dmatrix(hessian, 1, n, 1, n);
    free_dmatrix(inverse, 1, n, 1, n);
    return cov;
}
