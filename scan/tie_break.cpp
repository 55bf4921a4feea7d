// Tied trait values: random breaks of the ties into distinct consecutive
// ranks, the transformation reported back at the values as read, and the
// diagnostic of how much the ties compress the fitted transformation.
#include "scan/tie_break.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "model/parameters.h"

namespace {

// SplitMix64's increment (2⁶⁴ divided by the golden ratio, made odd) and the
// multipliers of its mixing function.
constexpr std::uint64_t kGoldenGamma = 0x9E3779B97F4A7C15ULL;
constexpr std::uint64_t kMix1 = 0xBF58476D1CE4E5B9ULL;
constexpr std::uint64_t kMix2 = 0x94D049BB133111EBULL;

std::string format_line(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string format_line(const char* format, ...)
{
    char buf[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

}  // namespace

TieBreakGenerator tie_break_generator(long seed)
{
    TieBreakGenerator g;
    g.state = static_cast<std::uint64_t>(seed);
    return g;
}

std::uint64_t next_bits(TieBreakGenerator& g)
{
    g.state += kGoldenGamma;
    std::uint64_t z = g.state;
    z = (z ^ (z >> 30)) * kMix1;
    z = (z ^ (z >> 27)) * kMix2;
    return z ^ (z >> 31);
}

std::uint64_t uniform_below(TieBreakGenerator& g, std::uint64_t n)
{
    // 2⁶⁴ mod n values at the bottom of the range would make the small
    // residues more likely; rejecting them leaves whole blocks of n.
    std::uint64_t reject_below = (0 - n) % n;
    for (;;) {
        std::uint64_t r = next_bits(g);
        if (r >= reject_below)
            return r % n;
    }
}

void tie_group_sizes(int n, const int* ki, int* const* loc, int L, long* count)
{
    for (int l = 1; l <= L; l++)
        count[l] = 0;
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= ki[i]; j++)
            count[loc[i][j]]++;
}

TieSummary summarise_ties(int n, const int* ki, int* const* loc, int L)
{
    std::vector<long> count(static_cast<std::size_t>(L) + 1);
    tie_group_sizes(n, ki, loc, L, count.data());
    TieSummary s;
    s.distinct = L;
    for (int l = 1; l <= L; l++) {
        s.individuals += count[l];
        if (count[l] > s.largest_group)
            s.largest_group = count[l];
        if (count[l] >= 2)
            s.tied_individuals += count[l];
    }
    return s;
}

void break_ties(int n, const int* ki, int* const* loc, int L, long seed, int** broken)
{
    std::vector<long> count(static_cast<std::size_t>(L) + 1);
    tie_group_sizes(n, ki, loc, L, count.data());
    // first[l]: the place of group l's first member in a list of all
    // individuals ordered by group, and its lowest rank.
    std::vector<long> first(static_cast<std::size_t>(L) + 2);
    first[1] = 1;
    for (int l = 1; l <= L; l++)
        first[l + 1] = first[l] + count[l];
    const long N = first[L + 1] - 1;

    // The members of each group in file order, as (family, member) pairs.
    std::vector<int> family(static_cast<std::size_t>(N) + 1), member(static_cast<std::size_t>(N) + 1);
    std::vector<long> next(first.begin(), first.end());
    for (int i = 1; i <= n; i++)
        for (int j = 1; j <= ki[i]; j++) {
            long at = next[loc[i][j]]++;
            family[at] = i;
            member[at] = j;
        }

    // rank[first[l] .. first[l] + n_l − 1] = a random permutation of those
    // same numbers: Fisher–Yates, each place t from the last down swapped
    // with a place drawn uniformly from the group's places up to t.
    std::vector<long> rank(static_cast<std::size_t>(N) + 1);
    for (long at = 1; at <= N; at++)
        rank[at] = at;
    TieBreakGenerator g = tie_break_generator(seed);
    for (int l = 1; l <= L; l++) {
        for (long t = count[l] - 1; t >= 1; t--) {
            long u = static_cast<long>(uniform_below(g, static_cast<std::uint64_t>(t) + 1));
            long a = first[l] + t, b = first[l] + u;
            long keep = rank[a];
            rank[a] = rank[b];
            rank[b] = keep;
        }
    }
    for (long at = 1; at <= N; at++)
        broken[family[at]][member[at]] = static_cast<int>(rank[at]);
}

void group_mean_transformation(int L, const long* count, const double* Lambda, double* column)
{
    long r = 0;
    for (int l = 1; l <= L; l++) {
        // (log Λ(c_l + 1) + … + log Λ(c_l + n_l)) / n_l.
        double sum = 0.0;
        for (long t = 1; t <= count[l]; t++)
            sum += std::log(Lambda[++r]);
        column[l] = sum / static_cast<double>(count[l]);
    }
}

double mean_squared_standardised_residual(FitWorkspace& w)
{
    const RunData& d = *w.run;
    const int p = d.Ep;
    long N = 0;
    double total = 0.0;
    std::vector<double> r(static_cast<std::size_t>(d.Ekmax) + 1);
    for (int i = 1; i <= d.En; i++) {
        setup_family(w, i);
        const int k = d.Eki[i];
        // r = Xβ − log Λ(y), the sum over covariates in increasing order.
        for (int j = 1; j <= k; j++) {
            double h = std::log(w.ELambda[w.ElocY[i][j]]);
            if (p == 0) {
                r[j] = -h;
            } else {
                double xb = w.EXi[j][1] * w.Ebeta[1];
                for (int c = 2; c <= p; c++)
                    xb = xb + w.EXi[j][c] * w.Ebeta[c];
                r[j] = xb - h;
            }
        }
        // rᵀΣ⁻¹r over all k² pairs, row by row.
        double q = 0.0;
        for (int c = 1; c <= k; c++)
            for (int a = 1; a <= k; a++)
                q = q + r[c] * w.EinvSigmai[c][a] * r[a];
        total += q;
        N += k;
    }
    return total / static_cast<double>(N);
}

TieCost tie_cost(const TieSummary& s, double residual)
{
    const double n = static_cast<double>(s.individuals);
    const double untied = n > kUntiedDeficit ? 1.0 - kUntiedDeficit / n : 0.0;
    const double ratio = untied > 0.0 ? residual / untied : residual;
    if (!(ratio >= kTieCollapseRatio))
        return TieCost::collapse;
    return ratio < kTieCostRatio ? TieCost::power : TieCost::none;
}

bool tie_warning_needed(const TieSummary& s, double residual)
{
    return tie_cost(s, residual) != TieCost::none;
}

std::string tie_diagnostic_kept(const TieSummary& s, double residual)
{
    TieCost cost = tie_cost(s, residual);
    if (cost == TieCost::none)
        return "";
    std::string text = format_line(
        "tvcscan: warning: the trait has %d distinct values among %ld individuals (up to %ld share one); the "
        "fit compresses such ties (mean squared standardised residual %.3f at the null fit, about %.3f for an "
        "untied trait of this size)\n",
        s.distinct, s.individuals, s.largest_group, residual,
        s.individuals > kUntiedDeficit ? 1.0 - kUntiedDeficit / static_cast<double>(s.individuals) : 0.0);
    if (cost == TieCost::collapse)
        text += "tvcscan: with ties like these the LRT is 0 or nearly so at every position, with a locus or "
                "without: this scan cannot show linkage. --ties break would give tied values distinct ranks in a "
                "random order (from --seed) and scan those; in simulations that kept the 5% level and most of "
                "the power\n";
    else
        text += "tvcscan: with ties like these the scan is conservative and loses power, most at strict "
                "thresholds. --ties break would give tied values distinct ranks in a random order (from --seed) "
                "and scan those; in simulations that kept the 5% level and the power\n";
    return text;
}

std::string tie_diagnostic_broken(const TieSummary& s, double residual, long seed)
{
    return format_line(
        "tvcscan: ties broken at random (seed %ld): %ld of %ld individuals shared a value with others (%d "
        "distinct values, up to %ld sharing one) and are scanned as distinct ranks; mean squared standardised "
        "residual at the null fit %.3f\n",
        seed, s.tied_individuals, s.individuals, s.distinct, s.largest_group, residual);
}
