// The scan's handling of tied trait values: the trait value table as read
// (the transformation file's columns), the broken tables of --ties break, and
// per position the break whose LRT is reported.
#pragma once

#include <string>
#include <vector>

#include "driver/scan_options.h"
#include "driver/tie_break.h"

struct TieScan {
    TieHandling ties = TieHandling::keep;
    long seed = 1;
    int breaks = 1;
    TieSummary summary;
    // The table as read: its distinct values and group sizes, [1..read_L].
    int read_L = 0;
    std::vector<double> read_values;
    std::vector<long> group_count;
    // With break: breaks tables of broken ranks, [0..breaks-1], table k drawn
    // from seed + k; allocated once for the run like the rest of its storage.
    int*** tables = nullptr;
};

// Right after the trait value table is built: records it, and with break
// draws the breaks into tables of their own, points ElocY at the first and
// makes EL the number of individuals, so that the model sees distinct values.
void prepare_ties(const ScanOptions& options, TieScan* t);

// Whether the table as read has tied values (and the diagnostic is due).
bool has_ties(const TieScan& t);

// The break whose LRT is the median of lrt[0..K-1] (K odd): the middle one
// in increasing LRT, equal LRTs in the order of their breaks.
int median_break(const std::vector<double>& lrt);

// The line for standard error after a position scanned with K > 1 breaks.
std::string tie_breaks_line(int label, int position, const std::vector<double>& lrt);
