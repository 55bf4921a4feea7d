// LOD scores and boundary-mixture p-values of the scan's LRT.
#include "report/lod_score.h"

#include <cmath>
#include <numbers>

double lod_from_lrt(double lrt)
{
    // An LRT at or below 0 (a fit at the boundary, or rounding below it) is
    // no evidence at all: LOD 0, never "-0".
    if (!(lrt > 0.0))
        return 0.0;
    return lrt / (2.0 * std::numbers::ln10);
}

// χ²₁ is the square of a standard normal Z, so P(χ²₁ ≥ x) = P(|Z| ≥ √x)
// = erfc(√(x/2)). erfc itself, not 1 − erf, keeps the small tail values.
double chi_square_1_upper_tail(double x)
{
    if (!(x > 0.0))
        return 1.0;
    return std::erfc(std::sqrt(0.5 * x));
}

double mixture_p_value(double lrt)
{
    if (!(lrt > 0.0))
        return 1.0;
    return 0.5 * chi_square_1_upper_tail(lrt);
}
