// Console prints of data and fits, finite-difference gradient checks, and
// simple transforms of the trait.
#include "simulation/diagnostics.h"

#include <cmath>
#include <cstdio>


namespace {

constexpr double kDiffStep = 0.001;
constexpr int kPrintedCovariates = 2;

}  // namespace

void prt(const RunData& d)
{
    for (int i = 1; i <= d.En; i++) {
        for (int j = 1; j <= d.Eki[i]; j++) {
            std::printf("%f ", d.EY[i][j]);
            // Only the member's own covariate places: with fewer than two the
            // next places belong to the next member or lie past the row.
            for (int c = 1; c <= kPrintedCovariates && c <= d.Ep; c++)
                std::printf("%f ", d.EX[i][(j - 1) * d.Ep + c]);
            std::printf("\n");
        }
    }
}

void prtdata(const FitWorkspace& w)
{
    const RunData& d = *w.run;
    // With tied trait values ELambda has fewer entries than there are
    // individuals; each individual's own entry is the one at its rank.
    for (int i = 1; i <= d.En0; i++)
        std::printf("%f %f\n", d.EY0[i], std::log(w.ELambda[d.ElocY0[i]]));
}

void prtest(int n, double* v)
{
    for (int i = 1; i <= n; i++)
        std::printf("%f ", v[i]);
}

void deriv1(int n, double* x, double* g, objective_fn f, void* ctx)
{
    // g[i] = (f(x + h·e_i) − f(x − h·e_i)) / 2h; x[i] is moved back by
    // adding h again, not restored from a copy.
    for (int i = 1; i <= n; i++) {
        x[i] += kDiffStep;
        double a = f(x, ctx);
        x[i] -= 2 * kDiffStep;
        double b = f(x, ctx);
        x[i] += kDiffStep;
        g[i] = (a - b) / (2 * kDiffStep);
    }
}

void derivs(int n, double* x, double* g, objective_fn f, gradient_fn df, void* ctx)
{
    df(x, g, ctx);
    for (int i = 1; i <= n; i++)
        std::printf("%f ", g[i]);
    std::printf("\n");

    // The same central differences as deriv1, printed as they come.
    for (int i = 1; i <= n; i++) {
        x[i] += kDiffStep;
        double a = f(x, ctx);
        x[i] -= 2 * kDiffStep;
        double b = f(x, ctx);
        x[i] += kDiffStep;
        std::printf("%f ", (a - b) / (2 * kDiffStep));
    }
    std::printf("\n");
}

void transy(RunData& d)
{
    for (int i = 1; i <= d.En; i++)
        for (int j = 1; j <= d.Eki[i]; j++)
            d.EY[i][j] = std::sqrt(d.EY[i][j]);
}

void means(int nfam, int* sizes, double** Y, double* mean, double* sd)
{
    // mean = Σ Y / N, sd = sqrt( Σ (mean − Y)² / (N − 1) ); families of size
    // 0 or less add nothing.
    int count = 0;
    double sum = 0.0;
    for (int i = 1; i <= nfam; i++) {
        for (int j = 1; j <= sizes[i]; j++) {
            count++;
            sum += Y[i][j];
        }
    }
    *mean = sum / count;

    double ss = 0.0;
    for (int i = 1; i <= nfam; i++)
        for (int j = 1; j <= sizes[i]; j++)
            ss += (*mean - Y[i][j]) * (*mean - Y[i][j]);
    *sd = std::sqrt(ss / (count - 1));
}

void standardize(int n, double* v)
{
    bool all_equal = true;
    for (int i = 2; i <= n; i++)
        if (v[i] != v[1])
            all_equal = false;
    if (all_equal) {
        // Centred they are all 0; the variance, zero or a rounding residue,
        // would only turn them into NaN or noise.
        for (int i = 1; i <= n; i++)
            v[i] = 0.0;
        return;
    }

    // mean = Σ v / n, variance = Σ v² / n − mean²
    double sum = 0.0;
    double sumsq = 0.0;
    for (int i = 1; i <= n; i++) {
        sum += v[i];
        sumsq += v[i] * v[i];
    }
    double mean = sum / n;
    double variance = sumsq / n - mean * mean;
    double sd = std::sqrt(variance);
    for (int i = 1; i <= n; i++)
        v[i] = (v[i] - mean) / sd;
}
