// Observed information by differences of the gradient, and its inverse's
// columns by Cholesky's method.
#include "numerics/observed_information.h"

#include <algorithm>
#include <cmath>

#include "numerics/matrix.h"

void resize_matrix(SymmetricMatrix* m, int n)
{
    const std::size_t width = static_cast<std::size_t>(n) + 1;
    m->n = n;
    m->cells.assign(width * width, 0.0);
    m->rows.assign(width, nullptr);
    for (std::size_t i = 1; i < width; i++)
        m->rows[i] = m->cells.data() + i * width;
}

bool gradient_difference_column(gradient_fn gradient, void* ctx, double* x, int j, SymmetricMatrix* hessian)
{
    const int n = hessian->n;
    const std::size_t width = static_cast<std::size_t>(n) + 1;
    std::vector<double> up(width), down(width);
    const double at = x[j];
    const double h = kInformationStep * std::max(1.0, std::fabs(at));
    x[j] = at + h;
    gradient(x, up.data(), ctx);
    x[j] = at - h;
    gradient(x, down.data(), ctx);
    x[j] = at;
    // The step as the entries hold it, not as intended.
    const double span = (at + h) - (at - h);
    for (int i = 1; i <= n; i++) {
        double d = (up[i] - down[i]) / span;
        if (!std::isfinite(d))
            return false;
        hessian->rows[i][j] = d;
    }
    return true;
}

void symmetrise(SymmetricMatrix* hessian)
{
    const int n = hessian->n;
    for (int i = 1; i <= n; i++) {
        for (int j = i + 1; j <= n; j++) {
            double mean = 0.5 * (hessian->rows[i][j] + hessian->rows[j][i]);
            hessian->rows[i][j] = mean;
            hessian->rows[j][i] = mean;
        }
    }
}

bool gradient_difference_hessian(gradient_fn gradient, void* ctx, double* x, int n, SymmetricMatrix* hessian)
{
    resize_matrix(hessian, n);
    for (int j = 1; j <= n; j++)
        if (!gradient_difference_column(gradient, ctx, x, j, hessian))
            return false;
    symmetrise(hessian);
    return true;
}

bool inverse_columns(SymmetricMatrix* a, const std::vector<int>& which, std::vector<std::vector<double>>* columns)
{
    const int n = a->n;
    // A pivot lost in rounding would give standard errors of noise.
    KitWork work;
    if (!positive_definite_to_precision(a->rows.data(), n, work))
        return false;
    std::vector<double> diagonal(static_cast<std::size_t>(n) + 1);
    // choldc reports a step that is not positive in work.flag.
    choldc(a->rows.data(), n, diagonal.data(), work);
    if (work.flag != 0)
        return false;
    // A = L·Lᵀ with L below the diagonal of a and its diagonal apart:
    // L·y = e_c forward, then Lᵀ·x = y backward.
    columns->assign(which.size(), std::vector<double>(static_cast<std::size_t>(n) + 1, 0.0));
    for (std::size_t c = 0; c < which.size(); c++) {
        std::vector<double>& x = (*columns)[c];
        for (int i = 1; i <= n; i++) {
            double sum = i == which[c] ? 1.0 : 0.0;
            for (int k = i - 1; k >= 1; k--)
                sum -= a->rows[i][k] * x[k];
            x[i] = sum / diagonal[i];
        }
        for (int i = n; i >= 1; i--) {
            double sum = x[i];
            for (int k = i + 1; k <= n; k++)
                sum -= a->rows[k][i] * x[k];
            x[i] = sum / diagonal[i];
        }
        for (int i = 1; i <= n; i++)
            if (!std::isfinite(x[i]))
                return false;
    }
    return true;
}
