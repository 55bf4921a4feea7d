// The trait value table (distinct trait values and each member's index in
// it), the trait summary line's values, the model storage of the run and the
// pooled data of all individuals.
#include "input/trait_table.h"

#include <cmath>

#include "numerics/arrays.h"
#include "numerics/sort.h"

void data_managment(int n, int* ki, double** Y, int* L, double* uniq, int** loc)
{
    // The scratch list holds exactly the individuals there are.
    long N = 0;
    for (int i = 1; i <= n; i++)
        N += ki[i];
    *L = 0;
    if (N < 1)
        return;
    double* list = dvector(1, N);
    long k = 0;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= ki[i]; j++)
            list[++k] = Y[i][j];
    sort_vector(static_cast<int>(N), list);

    // Distinct values by exact equality: values that differ in any bit are
    // two entries.
    int count = 0;
    for (long s = 1; s <= N;) {
        uniq[++count] = list[s++];
        while (s <= N && list[s] == uniq[count])
            s++;
    }
    *L = count;

    for (int i = 1; i <= n; i++) {
        for (int j = 1; j <= ki[i]; j++) {
            double y = Y[i][j];
            int m = (count + 1) / 2;
            int position;
            if (y >= uniq[count])
                position = count;
            else if (uniq[m] <= y && y < uniq[m + 1])
                position = m;
            else if (y < uniq[m])
                position = locate_pos(uniq, 1, m - 1, y);
            else
                position = locate_pos(uniq, m + 1, count, y);
            loc[i][j] = position;
        }
    }
    free_dvector(list, 1, N);
}

int locate_pos(double* a, int lo, int hi, double y)
{
    for (;;) {
        if (y >= a[hi])
            return hi;
        if (hi <= lo)
            return lo;  // y < a[lo]: outside the contract, and no index below lo is read
        int m = lo + (hi - lo) / 2;
        for (;;) {
            if (a[m] <= y && y < a[m + 1])
                return m;
            if (y < a[m]) {
                hi = m - 1;
                break;
            }
            lo = m + 1;
            m = lo + (hi - lo) / 2;
        }
    }
}

void trait_summary(const RunData& run, double* mean, double* sd)
{
    // mean = (sum of y) / N, sd = sqrt(sum of (mean - y)^2 / (N - 1)), both
    // sums over families and their members in file order.
    long N = 0;
    double sum = 0.0;
    for (int i = 1; i <= run.En; i++)
        for (int j = 1; j <= run.Eki[i]; j++) {
            sum += run.EY[i][j];
            N++;
        }
    *mean = sum / static_cast<double>(N);
    double squares = 0.0;
    for (int i = 1; i <= run.En; i++)
        for (int j = 1; j <= run.Eki[i]; j++) {
            double d = *mean - run.EY[i][j];
            squares += d * d;
        }
    *sd = std::sqrt(squares / static_cast<double>(N - 1));
}

double* allocate_model_storage(RunData& run, PairMatrices* pairs)
{
    const long kn = static_cast<long>(run.Ekmax) * run.En;
    const long kk = static_cast<long>(run.Ekmax) * run.Ekmax;
    pairs->m = dmatrix(1, run.En, 1, kk);
    pairs->p = dmatrix(1, run.En, 1, kk);
    // A pair that no IBD record names keeps 0 rather than whatever the
    // allocation happened to hold.
    for (int i = 1; i <= run.En; i++)
        for (long c = 0; c <= kk; c++) {
            pairs->m[i][c] = 0.0;
            pairs->p[i][c] = 0.0;
        }
    run.ElocY0 = ivector(1, kn);
    run.EY0 = dvector(1, kn);
    run.EX0 = dmatrix(1, kn, 1, run.Ep);
    return dvector(1, kn + run.Ep + 2);
}

// Rescaling of the first covariate in the pooled data: (x - centre) / scale.
constexpr double kPooledCentre = 40.0;
constexpr double kPooledScale = 15.0;

void build_pooled_data(RunData& run)
{
    int k = 0;
    for (int i = 1; i <= run.En; i++)
        for (int j = 1; j <= run.Eki[i]; j++) {
            k++;
            run.EY0[k] = run.EY[i][j];
            for (int c = 1; c <= run.Ep; c++)
                run.EX0[k][c] = run.EX[i][(j - 1) * run.Ep + c];
            if (run.Ep >= 1)
                run.EX0[k][1] = (run.EX0[k][1] - kPooledCentre) / kPooledScale;
        }
    run.En0 = k;

    // The trait values are both the keys and the carried vector: the rows
    // follow their trait values.
    sort3(run.En0, run.EY0, run.Ep, run.EX0, run.EY0);

    // Dense ranks of the sorted values, which are their places in EuniqY.
    if (run.En0 < 1)
        return;
    run.ElocY0[1] = 1;
    for (int s = 2; s <= run.En0; s++)
        run.ElocY0[s] = run.EY0[s] == run.EY0[s - 1] ? run.ElocY0[s - 1] : run.ElocY0[s - 1] + 1;
}
