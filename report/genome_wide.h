// Empirical genome-wide significance from null replicates: each replicate's
// largest LRT on each chromosome, as the workflow's null maxima file holds
// them, gives genome-wide p-values and LOD thresholds.
#pragma once

#include <string>
#include <vector>

struct NullMaxima {
    int replicates = 0;
    std::vector<double> genome;       // [replicate] largest LRT over all labels
    std::vector<double> chromosomes;  // every replicate's largest LRT on every label
};

// Reads a file of a header "REPLICATE LABEL LRT LOD" and one line per
// replicate and label. Every replicate must hold each of labels once, and
// no other. False with one line naming the file and line otherwise.
bool read_null_maxima(const std::string& path, const std::vector<int>& labels, NullMaxima* maxima,
                      std::string& error);

// (1 + #{replicates whose genome-wide largest LRT ≥ lrt}) / (R + 1).
double genome_wide_p(const NullMaxima& maxima, double lrt);

// The genome-wide p as a reader takes it: "<= 1/(R + 1)" (as "<= 1/21") where
// no replicate reached the LRT, the smallest value R replicates can give;
// otherwise the value with three significant digits.
std::string genome_wide_p_words(const NullMaxima& maxima, double lrt);

// The smallest of values that at most numerator / denominator of them
// exceed; false when none qualifies (no values).
bool smallest_exceeded_at_most(std::vector<double> values, long long numerator, long long denominator,
                               double* threshold);

struct GenomeWideThresholds {
    bool known = false;             // false without replicates
    double five_percent = 0;        // LRT that at most 5% of the genome-wide maxima exceed
    // False also with one label: a false peak per genome scan is counted
    // over the peaks of several chromosomes, and one chromosome's peak is
    // the genome's maximum itself.
    bool suggestive_known = false;
    double suggestive = 0;          // LRT that chromosome peaks exceed at most once per replicate
};

GenomeWideThresholds genome_wide_thresholds(const NullMaxima& maxima);
