// Simulation of sibship data: founder alleles with normal effects at a trait
// locus, Mendelian inheritance, polygenic, family and residual effects.
#include "simulation/makedata.h"

#include <cmath>

#include "numerics/arrays.h"
#include "numerics/fatal_error.h"
#include "numerics/matrix.h"
#include "simulation/kit_random.h"

namespace {

constexpr int kMax = kMakedataMaxFamilySize;
constexpr int kFounderAlleles = 4;  // two of the father, then two of the mother
constexpr double kSibRelationship = 0.5;

bool valid_variance(double v) { return v >= 0.0; }  // false for NaN too

}  // namespace

void makedata(int n, int* sizes, double* beta, double a, double b, double c, double e,
              long* seed, double** M, double** P, double** X, double** Y)
{
    // Checked before any draw, so that a bad request leaves the seed and the
    // outputs as they were.
    for (int i = 1; i <= n; i++)
        if (sizes[i] < 0 || sizes[i] > kMax)
            nrerror("family size outside 0..4 in makedata()");
    if (!valid_variance(a) || !valid_variance(b) || !valid_variance(c) || !valid_variance(e))
        nrerror("negative variance in makedata()");

    double* alpha = dvector(1, kFounderAlleles);
    int** inherit = imatrix(1, kMax, 1, 2);  // [m][1] paternal, [m][2] maternal choice
    double* z = dvector(1, kMax);
    double** rel = dmatrix(1, kMax, 1, kMax);
    double* rel_diag = dvector(1, kMax);
    KitWork work;
    double* G = dvector(1, kMax);

    for (int i = 1; i <= n; i++) {
        int k = sizes[i];

        double s = std::sqrt(c) * gasdev(seed);
        for (int j = 1; j <= kFounderAlleles; j++)
            alpha[j] = std::sqrt(0.5 * a) * gasdev(seed);

        for (int m = 1; m <= k; m++) {
            inherit[m][1] = ran2(seed) <= 0.5 ? 1 : 2;
            inherit[m][2] = ran2(seed) <= 0.5 ? 1 : 2;
        }

        // G_m = s + α_{f_m} + α_{2+h_m}; z_m = sqrt(b)·N
        for (int m = 1; m <= k; m++) {
            G[m] = s + alpha[inherit[m][1]] + alpha[2 + inherit[m][2]];
            z[m] = std::sqrt(b) * gasdev(seed);
        }

        // Polygenic effects L·z with L·Lᵀ = P[i], so of covariance b·P[i]:
        // G_m += L[m][m]·z_m, then L[m][j]·z_j for j = m−1 down to 1.
        for (int l = 1; l <= k; l++) {
            for (int m = 1; m <= k; m++) {
                double r = l == m ? 1.0 : kSibRelationship;
                P[i][(l - 1) * k + m] = r;
                rel[l][m] = r;
            }
        }
        if (k > 0)
            choldc(rel, k, rel_diag, work);
        for (int m = 1; m <= k; m++) {
            G[m] += rel_diag[m] * z[m];
            for (int j = m - 1; j >= 1; j--)
                G[m] += rel[m][j] * z[j];
        }

        // IBD proportion of a pair: one half for each parent whose allele
        // both members received.
        for (int l = 1; l <= k; l++) {
            M[i][(l - 1) * k + l] = 1.0;
            for (int m = 1; m < l; m++) {
                bool same_father = inherit[l][1] == inherit[m][1];
                bool same_mother = inherit[l][2] == inherit[m][2];
                double pi = same_father && same_mother ? 1.0 : (same_father || same_mother ? 0.5 : 0.0);
                M[i][(l - 1) * k + m] = pi;
                M[i][(m - 1) * k + l] = pi;
            }
            gasdev(seed);  // drawn and not used; kept so that a seed gives the same data
        }

        // y = β1·x1 + β2·x2 + G_m, then the residual sqrt(e)·N
        for (int m = 1; m <= k; m++) {
            double x1 = ran2(seed) <= 0.5 ? 0.0 : 1.0;
            double x2 = gasdev(seed);
            X[i][2 * m - 1] = x1;
            X[i][2 * m] = x2;
            double y = beta[1] * x1 + beta[2] * x2 + G[m];
            ran2(seed);  // drawn and not used, as above
            Y[i][m] = y + std::sqrt(e) * gasdev(seed);
        }
    }

    free_dvector(G, 1, kMax);
    free_dvector(rel_diag, 1, kMax);
    free_dmatrix(rel, 1, kMax, 1, kMax);
    free_dvector(z, 1, kMax);
    free_imatrix(inherit, 1, kMax, 1, 2);
    free_dvector(alpha, 1, kFounderAlleles);
}
