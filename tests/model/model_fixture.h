// Test fixture for the family model: installs a small family data set as the
// run's data, with every array allocated at the scan's extents, and a
// workspace to fit it in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/fit_workspace.h"

struct TestFamily {
    std::vector<double> y;  // trait value of each member
    std::vector<double> x;  // covariates, member-major: p values per member
    std::vector<double> M;  // k×k IBD proportions, row-major
    std::vector<double> P;  // k×k second pair coefficient, row-major
};

struct TestDataSet {
    int p = 0;  // number of covariates
    std::vector<TestFamily> families;
};

// Releases any data set installed before, then allocates every array of the
// run's data (installed_run) through the kit with the scan's extents (k_max
// is the largest family size but at least 2) and fills it: En, Ep, Epnorm,
// Ekmax, Eki, EY, EX, Eid (1, 2, … in file order), EL, EuniqY and ElocY
// (distinct values by exact equality), and the pooled En0, EY0, EX0 (first
// covariate as (x − 40)/15), ElocY0; and the pair matrices. Rows of equal trait
// value keep their input order in EY0/EX0, which need not be the order the
// scan's heap sort leaves. A workspace (ws) is made for the data set, its
// pair matrices ESigmaM and ESigmaP those of the data set. Every element outside the ranges filled
// here, and the workspace's parameters and scratch, start as NaN so that a
// read of an unset element shows in the results.
void install_data_set(const TestDataSet& data);

// The installed data set's workspace, the context of its objectives.
FitWorkspace* ws();
// The run's data that workspace reads, for a test to change a count.
RunData& installed_run();

// Frees everything install_data_set allocated and resets the state to empty.
void release_data_set();

// Installs on construction, releases on destruction.
struct InstalledDataSet {
    explicit InstalledDataSet(const TestDataSet& data) { install_data_set(data); }
    ~InstalledDataSet() { release_data_set(); }
    InstalledDataSet(const InstalledDataSet&) = delete;
    InstalledDataSet& operator=(const InstalledDataSet&) = delete;
};

// Deterministic uniform deviates in [0, 1) that do not depend on the standard
// library's distributions.
struct TestRandom {
    explicit TestRandom(std::uint64_t seed);
    double uniform();                       // [0, 1)
    double uniform(double lo, double hi);   // [lo, hi)
    int integer(int lo, int hi);            // lo..hi inclusive
    std::uint64_t state;
};

// One family of one member, p = 0, trait value 1, M = P = [1]: Σ = 3 at
// s2m = s2p = 1.
TestDataSet single_member_data_set();

// Two families, p = 1, trait values 1 < 2 (indices 1 and 2). Family 1: two
// members with trait indices 1 and 2, covariates 1.0 and 0.0, M = P =
// [[1, 0.5], [0.5, 1]]. Family 2: one member with trait index 2, covariate
// 0.5, M = P = [1].
TestDataSet two_family_data_set();

// A random data set of `families` families of min_size..max_size members and
// p covariates. Trait values are drawn from `levels` distinct values (ties are
// certain when levels is below the number of individuals). M and P are
// symmetric with unit diagonal, off-diagonal entries of M in [0, 0.5] and of P
// in [0, 0.25], so Σ = s2p·P + s2m·M + I is positive definite for s2m, s2p
// up to 0.5 and families of up to 5 members.
TestDataSet random_data_set(std::uint64_t seed, int families, int min_size, int max_size,
                            int p, int levels);

// A full parameter vector (entry 0 unused, entries 1..Ep+EL+2) for the
// installed data set: β in [−0.5, 0.5], log s2m and log s2p of values in
// [0.05, 0.5], log λ_l in [−2, 0.5].
std::vector<double> random_full_vector(std::uint64_t seed);

// A null vector (entries 1..Ep+EL+1) built the same way.
std::vector<double> random_null_vector(std::uint64_t seed);

// v formatted with "%.15g", the precision to which worked values must agree.
std::string format15(double v);
