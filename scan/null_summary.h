// The null model summarised as users of variance-components programs read it
// first: the covariate effects, the polygenic variance and the heritability
// with their standard errors, from the observed information at the null
// optimum of the scan's first position.
#pragma once

#include <string>
#include <vector>

#include "model/fit_workspace.h"
#include "scan/covariate_units.h"
#include "scan/fit_functions.h"

// Largest null vector whose observed information is formed: a dense matrix
// of n² doubles, 128 MB here, and 2n gradient evaluations.
constexpr int kMaxSummaryParameters = 4000;

// Largest null vector whose observed information is formed unasked (without
// --null-summary FILE): beyond it its 2n gradient evaluations and its inverse
// cost more than a short scan itself (several times a 20-position scan of
// 1,000 families).
constexpr int kUnaskedSummaryParameters = 1000;

// Whether the summary of a null vector of n entries is formed; requested: a
// summary file was asked for.
inline bool summary_formed(long n, bool requested)
{
    return n <= (requested ? kMaxSummaryParameters : kUnaskedSummaryParameters);
}

// Below this s2p the null fit sits on its boundary 0, where the information
// on log s2p vanishes: the standard errors then hold s2p there.
constexpr double kBoundaryS2p = 1e-6;

struct NullSummary {
    bool computed = false;
    bool requested = false;  // a summary file was asked for
    std::string why_not;     // when not computed
    int label = 0;
    int position = 0;
    long families = 0;
    long individuals = 0;
    long distinct = 0;    // distinct trait values as read
    std::vector<double> beta, beta_se, beta_p;  // [0..p−1]; NaN: not known
    double s2p = 0.0, s2p_se = 0.0;
    double h2 = 0.0, h2_se = 0.0;               // s2p / (s2p + 1)
    std::string note;                           // why a standard error is not known
};

// Summarises the null model at w's pairs and trait table with model's
// functions, at estimates[1..p+L+1] (the scan's null fit there with model,
// PositionOutput::null_estimates) or, without them, at a fit of its own (the
// scan's fit, to the same bits). The console text of that fit is dropped:
// the scan's own null fit has written it already. With units
// (standardise_covariates) the betas are for the covariates as read. The
// observed information's columns are formed on up to threads threads (the
// calling one and helpers of its own, each with a workspace of its own), to
// the bits of one.
void summarise_null_model(FitWorkspace& w, const FitFunctions& model, int label, int position, long distinct_as_read,
                          NullSummary* summary, const CovariateUnits* units = nullptr,
                          const std::vector<double>* estimates = nullptr, int threads = 1);

// The block for standard error, lines ending in a line break.
std::string null_summary_block(const NullSummary& summary);

// The tab-separated file: comment lines "# label", "# position", "# families",
// "# individuals", "# distinct_values", then PARAMETER ESTIMATE SE WALD_P and
// rows BETA_1 … BETA_p, S2P and H2 ("NA" where a value is not known).
std::string null_summary_table(const NullSummary& summary);
