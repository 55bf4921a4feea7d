// Covariates far from a few units fitted centred and scaled.
#include "scan/covariate_units.h"

#include <cmath>


// Works through run.EX in place, one covariate at a time; the returned centres and scales are then
// the only record here of how to get back to the values as read.
CovariateUnits standardise_covariates(RunData& run)
{
    const int p = run.Ep;
    CovariateUnits u;
    u.centre.assign(static_cast<std::size_t>(p) + 1, 0.0);
    u.scale.assign(static_cast<std::size_t>(p) + 1, 1.0);
    u.changed.assign(static_cast<std::size_t>(p) + 1, false);
    for (int c = 1; c <= p; c++) {
        // The largest |x|, the mean and the sd over all individuals, family
        // by family and member by member.
        double largest = 0.0;
        double sum = 0.0;
        long n = 0;
        for (int i = 1; i <= run.En; i++)
            for (int j = 1; j <= run.Eki[i]; j++) {
                // Members' rows lie end to end, p values each, counted from 1: with p = 3, member
                // 2's covariate 1 is at index 4.
                const double v = run.EX[i][(j - 1) * p + c];
                largest = std::fmax(largest, std::fabs(v));
                sum += v;
                n++;
            }
        // Both bounds count as plain: a largest |x| of 100 stays as read, 250 is standardised.
        if (n == 0 || largest == 0.0 || (largest >= kPlainCovariateSmallest && largest <= kPlainCovariateLargest))
            continue;
        const double mean = sum / static_cast<double>(n);
        double squares = 0.0;
        for (int i = 1; i <= run.En; i++)
            for (int j = 1; j <= run.Eki[i]; j++) {
                const double d = run.EX[i][(j - 1) * p + c] - mean;
                squares += d * d;
            }
        double sd = std::sqrt(squares / static_cast<double>(n));
        // The negated test also catches a NaN, which sd <= 0 would let through. A constant 500
        // gets sd 1 and is fitted as 0.
        if (!(sd > 0.0) || !std::isfinite(sd))
            sd = 1.0;
        for (int i = 1; i <= run.En; i++)
            for (int j = 1; j <= run.Eki[i]; j++) {
                double& v = run.EX[i][(j - 1) * p + c];
                v = (v - mean) / sd;
            }
        u.centre[static_cast<std::size_t>(c)] = mean;
        u.scale[static_cast<std::size_t>(c)] = sd;
        u.changed[static_cast<std::size_t>(c)] = true;
        u.any = true;
    }
    return u;
}

// With centre 200, scale 50 and a fitted coefficient of 0.5, the coefficient as read is 0.01 and
// the shift 200 · 0.01 = 2.
double transformation_shift(const CovariateUnits* u, const double* x)
{
    if (u == nullptr || !u->any)
        return 0.0;
    double shift = 0.0;
    for (int c = 1; c < static_cast<int>(u->centre.size()); c++)
        if (u->changed[static_cast<std::size_t>(c)])
            shift += u->centre[static_cast<std::size_t>(c)] * coefficient_as_read(u, x, c);
    return shift;
}
