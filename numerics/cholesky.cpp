// Cholesky decomposition in place: the lower factor L of A = L·Lᵀ ends up below
// the diagonal of A and its diagonal in p; A's diagonal and upper triangle keep
// the input, so the input can be rebuilt from them.
#include <cmath>

#include "numerics/matrix.h"

thread_local constinit int flag = 0;

void choldc(double** a, int n, double* p)
{
    // L[j][i] = (A[i][j] − Σ_{k<i} L[i][k]·L[j][k]) / L[i][i], and
    // L[i][i] = sqrt(A[i][i] − Σ_{k<i} L[i][k]²); the sums run from k = i−1 down.
    for (int i = 1; i <= n; i++) {
        for (int j = i; j <= n; j++) {
            double sum = a[i][j];
            for (int k = i - 1; k >= 1; k--)
                sum -= a[i][k] * a[j][k];
            if (i == j) {
                // A step that is not positive means A is not positive
                // definite; the caller reads flag, the decomposition goes on.
                if (sum <= 0.0)
                    flag = 1;
                p[i] = std::sqrt(sum);
            } else {
                a[j][i] = sum / p[i];
            }
        }
    }
}
