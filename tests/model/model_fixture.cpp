// Installs test family data as the run's data, sized as the scan
// sizes it, and makes random data sets and parameter vectors for the tests.
#include "model/model_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

#include "model/fit_workspace.h"
#include "numerics/arrays.h"

namespace {

// NaN carries through arithmetic, so a result computed from an unset element becomes NaN itself.
constexpr double kUnset = std::numeric_limits<double>::quiet_NaN();
// An int has no NaN, so a large negative number marks unset counts and indices instead.
constexpr int kUnsetInt = -999999;

// Extents of the installed arrays, kept for the release.
int g_n = 0;
int g_p = 0;
int g_kmax = 0;
// Tells release_data_set whether there is anything to free.
bool g_installed = false;
// The installed data set as a RunData, and the workspace the tests fit in.
RunData g_run;
double** g_sigma_m = nullptr;
double** g_sigma_p = nullptr;
FitWorkspace* g_workspace = nullptr;

// Starts at element 0 although the arrays are allocated from 1, so the storage passed in must have
// that slot.
void fill(double* v, long hi) { for (long i = 0; i <= hi; i++) v[i] = kUnset; }
void fill(int* v, long hi) { for (long i = 0; i <= hi; i++) v[i] = kUnsetInt; }
// Rows run from 1 but columns from 0, so row pointer 0 is not touched.
void fill(double** m, long rows, long cols)
{
    for (long i = 1; i <= rows; i++)
        for (long j = 0; j <= cols; j++)
            m[i][j] = kUnset;
}
void fill(int** m, long rows, long cols)
{
    for (long i = 1; i <= rows; i++)
        for (long j = 0; j <= cols; j++)
            m[i][j] = kUnsetInt;
}

}  // namespace

void install_data_set(const TestDataSet& data)
{
    // The globals hold one data set at a time; without this the pointers to the earlier arrays
    // would be lost when overwritten below.
    release_data_set();
    int n = static_cast<int>(data.families.size());
    int p = data.p;
    int kmax = 2;
    for (const TestFamily& fam : data.families)
        kmax = std::max(kmax, static_cast<int>(fam.y.size()));
    // Upper bound on the number of individuals, and so on the distinct trait values. The
    // two-family set has kmax 2 and n 2, giving 4 slots for 3 individuals; the fourth stays unset.
    long cap = static_cast<long>(kmax) * n;

    g_run.En = n;
    g_run.Ep = p;
    g_run.Epnorm = p + 1;
    g_run.Ekmax = kmax;

    // Phenotype input and the trait table.
    g_run.Eki = ivector(1, n);
    fill(g_run.Eki, n);
    g_run.EX = dmatrix(1, n, 1, kmax * p);
    fill(g_run.EX, n, kmax * p);
    g_run.EY = dmatrix(1, n, 1, kmax);
    fill(g_run.EY, n, kmax);
    g_run.Eid = imatrix(1, n, 1, kmax);
    fill(g_run.Eid, n, kmax);
    g_run.ElocY = imatrix(1, n, 1, kmax);
    fill(g_run.ElocY, n, kmax);
    g_run.EuniqY = dvector(1, cap);
    fill(g_run.EuniqY, cap);
    // Model storage, in the set-up's order.
    g_sigma_m = dmatrix(1, n, 1, kmax * kmax);
    fill(g_sigma_m, n, kmax * kmax);
    g_sigma_p = dmatrix(1, n, 1, kmax * kmax);
    fill(g_sigma_p, n, kmax * kmax);
    g_run.ElocY0 = ivector(1, cap);
    fill(g_run.ElocY0, cap);
    g_run.EY0 = dvector(1, cap);
    fill(g_run.EY0, cap);
    g_run.EX0 = dmatrix(1, cap, 1, p);
    fill(g_run.EX0, cap, p);

    // Kept apart from g_run because a test may change the counts there through installed_run,
    // while the release must pass the extents used to allocate.
    g_n = n;
    g_p = p;
    g_kmax = kmax;
    g_installed = true;

    std::vector<double> all;
    int id = 0;
    for (int i = 1; i <= n; i++) {
        const TestFamily& fam = data.families[i - 1];
        int k = static_cast<int>(fam.y.size());
        g_run.Eki[i] = k;
        for (int j = 1; j <= k; j++) {
            g_run.EY[i][j] = fam.y[j - 1];
            g_run.Eid[i][j] = ++id;
            all.push_back(fam.y[j - 1]);
            // Member j's covariates start after those of the j - 1 members before. With p = 2, j =
            // 2 and c = 1, element 3 of the row takes fam.x[2].
            for (int c = 1; c <= p; c++)
                g_run.EX[i][(j - 1) * p + c] = fam.x[(j - 1) * p + c - 1];
        }
        // Packed with the family's own size k as the row stride, not kmax. For k = 2 the entry in
        // row 2, column 1 is element 3, and elements past k * k stay unset.
        for (int t = 1; t <= k * k; t++) {
            g_sigma_m[i][t] = fam.M[t - 1];
            g_sigma_p[i][t] = fam.P[t - 1];
        }
    }

    std::vector<double> uniq = all;
    std::sort(uniq.begin(), uniq.end());
    uniq.erase(std::unique(uniq.begin(), uniq.end()), uniq.end());
    g_run.EL = static_cast<int>(uniq.size());
    for (int l = 1; l <= g_run.EL; l++)
        g_run.EuniqY[l] = uniq[l - 1];
    // Each trait value is present in uniq, so lower_bound lands exactly on it, and adding 1 gives
    // its index in EuniqY. With trait values 1, 2, 2 the distinct values are 1 and 2, and the
    // indices become 1, 2, 2.
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= g_run.Eki[i]; j++)
            g_run.ElocY[i][j] = static_cast<int>(
                std::lower_bound(uniq.begin(), uniq.end(), g_run.EY[i][j]) - uniq.begin()) + 1;

    // Pooled data of all individuals, sorted by trait value.
    std::vector<int> order(all.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts positions rather than values, so that one permutation selects both the trait value and
    // the covariate row of an individual.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return all[a] < all[b]; });
    std::vector<std::vector<double>> rows;
    // Must visit individuals in the same order as the loop that filled all, since order indexes
    // both.
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= g_run.Eki[i]; j++) {
            std::vector<double> row(p);
            for (int c = 1; c <= p; c++)
                row[c - 1] = g_run.EX[i][(j - 1) * p + c];
            // Only the pooled copy is rescaled; EX keeps the raw covariate. A raw 1.0 becomes -39
            // / 15 = -2.6 here.
            if (p >= 1)
                row[0] = (row[0] - 40.0) / 15.0;
            rows.push_back(row);
        }
    g_run.En0 = static_cast<int>(all.size());
    for (int k = 1; k <= g_run.En0; k++) {
        g_run.EY0[k] = all[order[k - 1]];
        for (int c = 1; c <= p; c++)
            g_run.EX0[k][c] = rows[order[k - 1]][c - 1];
        // The index rises only when the sorted value changes, so it matches the position in
        // EuniqY.
        g_run.ElocY0[k] = k == 1 ? 1 : (g_run.EY0[k] == g_run.EY0[k - 1] ? g_run.ElocY0[k - 1] : g_run.ElocY0[k - 1] + 1);
    }

    // The workspace, its parameters and scratch unset.
    g_workspace = new_fit_workspace(g_run);
    FitWorkspace& w = *g_workspace;
    // These are the same matrices, not copies; release_data_set frees them through g_sigma_m and
    // g_sigma_p.
    w.ESigmaM = g_sigma_m;
    w.ESigmaP = g_sigma_p;
    fill(w.Ebeta, p + 1);
    fill(w.EXi, kmax, p + 1);
    fill(w.ESigmai, kmax, kmax);
    fill(w.EinvSigmai, kmax, kmax);
    fill(w.ESigmaMi, kmax, kmax);
    fill(w.ESigmaPi, kmax, kmax);
    fill(w.Elambda, cap);
    fill(w.ELambda, cap);
    w.Es2m = w.Es2p = w.Es2eij = kUnset;
}

FitWorkspace* ws()
{
    return g_workspace;
}

RunData& installed_run()
{
    return g_run;
}

void release_data_set()
{
    // Makes a repeated release, or one before the first install, do nothing.
    if (!g_installed)
        return;
    int n = g_n;
    int p = g_p;
    int kmax = g_kmax;
    long cap = static_cast<long>(kmax) * n;
    // The workspace goes before the arrays it points to.
    delete_fit_workspace(g_workspace);
    g_workspace = nullptr;
    free_ivector(g_run.Eki, 1, n);
    free_dmatrix(g_run.EX, 1, n, 1, kmax * p);
    free_dmatrix(g_run.EY, 1, n, 1, kmax);
    free_imatrix(g_run.Eid, 1, n, 1, kmax);
    free_imatrix(g_run.ElocY, 1, n, 1, kmax);
    free_dvector(g_run.EuniqY, 1, cap);
    free_dmatrix(g_sigma_m, 1, n, 1, kmax * kmax);
    free_dmatrix(g_sigma_p, 1, n, 1, kmax * kmax);
    free_ivector(g_run.ElocY0, 1, cap);
    free_dvector(g_run.EY0, 1, cap);
    free_dmatrix(g_run.EX0, 1, cap, 1, p);
    g_run = RunData{};
    g_sigma_m = g_sigma_p = nullptr;
    g_installed = false;
}

TestDataSet single_member_data_set()
{
    TestDataSet data;
    data.p = 0;
    data.families.push_back({{1.0}, {}, {1.0}, {1.0}});
    return data;
}

TestDataSet two_family_data_set()
{
    TestDataSet data;
    data.p = 1;
    data.families.push_back({{1.0, 2.0}, {1.0, 0.0}, {1.0, 0.5, 0.5, 1.0}, {1.0, 0.5, 0.5, 1.0}});
    data.families.push_back({{2.0}, {0.5}, {1.0}, {1.0}});
    return data;
}

// The seed is the whole starting state, so equal seeds give equal sequences.
TestRandom::TestRandom(std::uint64_t seed) : state(seed) {}

double TestRandom::uniform()
{
    // splitmix64, then the top 53 bits as a fraction.
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z = z ^ (z >> 31);
    // Dropping 11 bits leaves at most 2^53 - 1, which a double holds exactly, so the scaled result
    // stays below 1.
    return static_cast<double>(z >> 11) * 0x1.0p-53;
}

double TestRandom::uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }

// Splits [0, 1) into hi - lo + 1 equal parts. For the range 1 to 5, a deviate of 0.75 scales to
// 3.75, truncates to 3 and returns 4.
int TestRandom::integer(int lo, int hi)
{
    int v = lo + static_cast<int>(uniform() * (hi - lo + 1));
    return v > hi ? hi : v;
}

TestDataSet random_data_set(std::uint64_t seed, int families, int min_size, int max_size,
                            int p, int levels)
{
    // One generator serves all draws in sequence, so adding or reordering a draw changes the data
    // every later draw produces for a given seed.
    TestRandom rng(seed);
    TestDataSet data;
    data.p = p;
    for (int i = 0; i < families; i++) {
        TestFamily fam;
        int k = rng.integer(min_size, max_size);
        for (int j = 0; j < k; j++) {
            // Multiples of 0.5 are exact in binary, so tied values compare equal. With 6 levels
            // they run from 0.5 to 3.0.
            fam.y.push_back(0.5 * rng.integer(1, levels));
            for (int c = 0; c < p; c++)
                fam.x.push_back(rng.uniform(-1.0, 1.0));
        }
        fam.M.assign(k * k, 1.0);
        fam.P.assign(k * k, 1.0);
        for (int a = 0; a < k; a++)
            for (int b = a + 1; b < k; b++) {
                // One draw fills both mirrored entries, which keeps the matrix symmetric. For k =
                // 3, a = 0 and b = 2 these are elements 2 and 6.
                fam.M[a * k + b] = fam.M[b * k + a] = rng.uniform(0.0, 0.5);
                fam.P[a * k + b] = fam.P[b * k + a] = rng.uniform(0.0, 0.25);
            }
        data.families.push_back(fam);
    }
    return data;
}

namespace {

// Reads the installed counts, so a data set must be installed first. With Ep = 1 and EL = 2 the
// full vector has entries 1 to 5 and the null vector 1 to 4.
std::vector<double> random_vector(std::uint64_t seed, bool with_s2m)
{
    TestRandom rng(seed);
    int n = g_run.Ep + g_run.EL + (with_s2m ? 2 : 1);
    std::vector<double> x(n + 1, 0.0);
    int j = 1;
    for (; j <= g_run.Ep; j++)
        x[j] = rng.uniform(-0.5, 0.5);
    // A null vector skips this draw, so for the same seed its later entries are not those of the
    // full vector.
    if (with_s2m)
        x[j++] = std::log(rng.uniform(0.05, 0.5));
    x[j++] = std::log(rng.uniform(0.05, 0.5));
    for (; j <= n; j++)
        x[j] = rng.uniform(-2.0, 0.5);
    return x;
}

}  // namespace

std::vector<double> random_full_vector(std::uint64_t seed) { return random_vector(seed, true); }
std::vector<double> random_null_vector(std::uint64_t seed) { return random_vector(seed, false); }

std::string format15(double v)
{
    // Fifteen digits with sign, point and exponent fit well within 64 characters.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}
