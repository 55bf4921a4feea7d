// The scan's handling of tied trait values: the trait value table as read
// (the transformation file's columns), the broken tables of --ties break, and
// per position the break whose LRT is reported.
#pragma once

#include <string>
#include <vector>

#include "scan/position_fit.h"
#include "scan/tie_break.h"

// How tied trait values enter the model: as they are, or broken at random.
enum class TieHandling { keep, break_ties };

struct TieScan {
    TieHandling ties = TieHandling::keep;
    long seed = 1;
    int breaks = 1;
    TieSummary summary;
    // The table as read: its distinct values and group sizes, [1..read_L].
    int read_L = 0;
    std::vector<double> read_values;
    std::vector<long> group_count;
    int** read_loc = nullptr;  // ElocY as read, kept when it gives way to the breaks
    // With break: breaks tables of broken ranks, [0..breaks-1], table k drawn
    // from seed + k; allocated once for the run like the rest of its storage.
    int*** tables = nullptr;
};

// Right after the trait value table is built: records it, and with break
// draws the breaks into tables of their own, points run's ElocY at the first
// and makes its EL the number of individuals, so that the model sees
// distinct values. ties, seed and tie_breaks as the command line gives them.
void prepare_ties(TieHandling ties, long seed, int tie_breaks, RunData& run, TieScan* t);

// Whether the table as read has tied values (and the diagnostic is due).
bool has_ties(const TieScan& t);

// The number of data sets a position is fitted on: K with break, else 1.
int tie_break_count(const TieScan* t);

// Fits one position as the ties ask, into out: with keep (or t null) as the
// table is; with break on each break's table in turn, the transformation
// line at the values as read, and for K > 1 the median break's console
// text and lines, with the smallest and largest LRT on standard error. At the
// first position of a tied trait the diagnostic goes to standard error too.
// A break whose fit failed (fit_position) has no LRT, and the position
// fails with it: its console text and lines are the first such break's.
// families and nulls as for fit_position; nulls, when not null, holds one
// store for each break (tie_break_count); units as for fit_position. The
// fits are w's: with break, w's trait table is pointed at each break's in
// turn (and left at the last), and its console buffer at each break's own
// buffer while it is fitted.
void fit_scan_position(FitWorkspace& w, const TieScan* t, int label, int position, bool first, double* x,
                       PositionOutput* out, const FitFunctions& model, FamilyContributions* families,
                       NullFitStore* nulls, const CovariateUnits* units = nullptr);

// The transformation file line of a fit on broken ranks (w's ELambda): per
// value as read the mean of log Λ over its ranks, shifted for the covariates
// as read (units and the fit's vector x, as for fit_position) when units is
// given.
std::string broken_transformation_line(const FitWorkspace& w, const TieScan& t, int label, int position,
                                      const CovariateUnits* units = nullptr, const double* x = nullptr);

// The break whose LRT is the median of lrt[0..K-1] (K odd): the middle one
// in increasing LRT, equal LRTs in the order of their breaks.
int median_break(const std::vector<double>& lrt);

// The line for standard error after a position scanned with K > 1 breaks.
std::string tie_breaks_line(int label, int position, const std::vector<double>& lrt);
