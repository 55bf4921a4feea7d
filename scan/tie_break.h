// Tied trait values: random breaks of the ties into distinct consecutive
// ranks, the transformation reported back at the values as read, and the
// diagnostic of how much the ties compress the fitted transformation.
#pragma once

#include <cstdint>
#include <string>

#include "model/fit_workspace.h"

// SplitMix64 (Steele, Lea and Flood 2014): a 64-bit counter advanced by the
// golden-ratio increment and passed through a fixed mixing function. Its
// whole state is the counter, so a seed fixes every draw on every platform
// and no other generator's state is touched.
struct TieBreakGenerator {
    std::uint64_t state = 0;
};

// The generator of seed s: its counter starts at s.
TieBreakGenerator tie_break_generator(long seed);

// The next 64 random bits.
std::uint64_t next_bits(TieBreakGenerator& g);

// A whole number uniform on 0..n-1 (n >= 1), without the modulo bias: draws
// that fall in the incomplete last block of n values are rejected.
std::uint64_t uniform_below(TieBreakGenerator& g, std::uint64_t n);

// Counts of the trait value table as read.
struct TieSummary {
    long individuals = 0;       // N
    int distinct = 0;           // L
    long largest_group = 0;     // most individuals sharing one value
    long tied_individuals = 0;  // individuals in groups of two or more
};

// Summary of the table loc[i][1..ki[i]] (indices 1..L) of n families.
TieSummary summarise_ties(int n, const int* ki, int* const* loc, int L);

// Group sizes of the table: count[l] = individuals with index l, l = 1..L.
void tie_group_sizes(int n, const int* ki, int* const* loc, int L, long* count);

// The broken ranks of a table loc[i][1..ki[i]] with indices 1..L: the
// individuals of group l take the ranks c_l + 1 .. c_l + n_l, where c_l is
// the number of individuals with a smaller index, in an order drawn from the
// seed; broken[i][j] receives each rank (1..N, every one once). The members
// of a group are taken in file order (family by family, member by member)
// and the groups in increasing l, and each group's ranks are shuffled by
// Fisher–Yates from the last place down, so a group of one draws nothing and
// a table without ties gets its own indices back. broken may be loc itself.
void break_ties(int n, const int* ki, int* const* loc, int L, long seed, int** broken);

// The transformation at the values as read from a fit on broken ranks:
// column[l] = (Σ log Lambda[r] over the ranks r of group l) / n_l, the ranks
// of group l being c_l + 1 .. c_l + n_l (count[1..L] the group sizes), the
// sum taken in increasing r. A group of one gets log Lambda at its rank,
// exactly.
void group_mean_transformation(int L, const long* count, const double* Lambda, double* column);

// The mean squared standardised residual (Σ_i r_iᵀ Σ_i⁻¹ r_i) / N of the
// family model at w's parameters (Ebeta, Es2m, Es2p, ELambda) and trait
// table, r = Xβ − log Λ(y), each family's quadratic form over all k² pairs
// row by row as the likelihood takes it. Rewrites w's per-family scratch. At an optimum of the likelihood it equals Σ_j g(ΔH_j) / N with
// g(x) = x / (eˣ − 1) and ΔH_j = log Λ(y_j) − log Λ(y_j⁻) the jump of H at
// member j's value (0 for the smallest value): below 1 where the ties
// compress the transformation.
double mean_squared_standardised_residual(FitWorkspace& w);

// What keeping the ties costs, judged from the residual against that of an
// untied trait of the same size: untied ≈ 1 − kUntiedDeficit / N (measured:
// 0.930 at N = 51, 0.959 at 99, 0.978 at 201, 0.983 at 300, 0.995 at 999).
// Sibships of 3 cut into K equal tie classes (300 individuals, 4,000 null
// and 1,000 locus replicates) gave, as residual / untied: 0.65 and 0.80 at
// K = 6 and 12, no type I error and power 0–0.11 against 0.47–0.56 broken;
// 0.85 to 0.94 at K = 18 to 50, a level of 1.6–5.6% and power at the 0.1%
// point of 0.004–0.10 against 0.12–0.13 broken; 0.96 and above at K = 75
// and more, the broken scan's level and power.
constexpr double kUntiedDeficit = 4.5;
constexpr double kTieCollapseRatio = 0.82;  // below: the LRT collapses to 0
constexpr double kTieCostRatio = 0.95;      // below: conservative, less power

enum class TieCost { none, power, collapse };

// The cost of the kept ties at this residual; a NaN residual (a failed fit)
// counts as a collapse.
TieCost tie_cost(const TieSummary& s, double residual);

// Whether a scan with the ties kept gets the warning: where they cost
// anything.
bool tie_warning_needed(const TieSummary& s, double residual);

// The lines for standard error, each with its line break: with the ties kept,
// nothing where they cost nothing, else the warning in plain words with what
// --ties break would do; with the ties broken from seed, what was done.
std::string tie_diagnostic_kept(const TieSummary& s, double residual);
std::string tie_diagnostic_broken(const TieSummary& s, double residual, long seed);
