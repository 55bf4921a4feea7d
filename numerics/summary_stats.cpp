// Descriptive statistics: mean and standard deviation, largest element,
// percentile, and the mean vector and covariance matrix of a data matrix.
#include "numerics/summary_stats.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "numerics/arrays.h"
#include "numerics/sort.h"

void summary_stat(double* x, int n, double* mean, double* sd)
{
    // mean = (x[1] + … + x[n]) / n
    double sum = 0.0;
    for (int i = 1; i <= n; i++)
        sum += x[i];
    *mean = sum / n;

    // sd = sqrt( Σ (x[i] − mean)² / (n − 1) ), against the stored mean
    double ss = 0.0;
    for (int i = 1; i <= n; i++)
        ss += (x[i] - *mean) * (x[i] - *mean);
    *sd = std::sqrt(ss / (n - 1));
}

int dvector_indx_max(double* x, int n)
{
    int best = 1;
    for (int i = 2; i <= n; i++)
        if (x[i] > x[best])
            best = i;
    return best;
}

double dvector_percentile(int n, double* x, double q)
{
    if (n < 1 || std::isnan(q))
        return std::numeric_limits<double>::quiet_NaN();
    // Outside (0, 1) the positions below would leave 1..n and n·q could
    // overflow an int: hold q to the closed interval instead.
    if (q < 0.0)
        q = 0.0;
    if (q > 1.0)
        q = 1.0;

    double* sorted = dvector(1, n);
    for (int i = 1; i <= n; i++)
        sorted[i] = x[i];
    sort_vector(n, sorted);

    auto at = [&](int pos) {
        if (pos < 1)
            pos = 1;
        if (pos > n)
            pos = n;
        return sorted[pos];
    };

    // g = n·q, t = g truncated: the (t+1)-th smallest when g has a fraction,
    // else the midpoint (sum times 0.5) of the t-th and (t+1)-th smallest.
    double g = n * q;
    int t = static_cast<int>(g);
    double result;
    if (g - t > 0)
        result = at(t + 1);
    else if (t < 1 || t >= n)
        result = at(t + 1);  // q held at 0 or 1: one element, not a midpoint
    else
        result = (at(t) + at(t + 1)) * 0.5;

    free_dvector(sorted, 1, n);
    return result;
}

void summary_manova(double** X, int n, int p, double* m, double** S)
{
    // m[i] = (Σ_j X[j][i]) / n
    for (int i = 1; i <= p; i++) {
        double sum = 0.0;
        for (int j = 1; j <= n; j++)
            sum += X[j][i];
        m[i] = sum / n;
        std::printf("%f ", m[i]);
    }
    std::printf("\n");

    // S[i][j] = Σ_k (X[k][i] − m[i])·(X[k][j] − m[j]) / (n − 1)
    for (int i = 1; i <= p; i++) {
        for (int j = 1; j <= p; j++) {
            double sum = 0.0;
            for (int k = 1; k <= n; k++)
                sum += (X[k][i] - m[i]) * (X[k][j] - m[j]);
            S[i][j] = sum / (n - 1);
            std::printf("%f ", S[i][j]);
        }
        std::printf("\n");
    }
}
