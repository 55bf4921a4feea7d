// The peak of a LOD curve along one label and its 1-LOD support interval.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "report/scan_results.h"

// The support interval is the stretch around the peak where the LOD stays
// at or above the peak's LOD less this drop.
constexpr double kSupportDrop = 1.0;

struct PeakInterval {
    std::size_t peak = 0;      // index of the highest point (the first, on a plateau)
    double low = 0.0;          // ends of the support interval on the x scale
    double high = 0.0;
    bool low_at_end = false;   // the interval reaches the first or last point
    bool high_at_end = false;  // without dropping below the level
};

// For points (x[i], lod[i]) in ascending x, at least one: the highest point,
// and the interval around it where lod ≥ lod[peak] − drop. Each end lies
// where the straight line between the last point inside and the first point
// outside crosses that level, or at the first or last point when the curve
// never drops below it on that side.
PeakInterval find_peak_interval(const std::vector<double>& x, const std::vector<double>& lod,
                                double drop = kSupportDrop);

// The positions of one label, ordered along the map (or by position counter
// without one), with their LODs and peak.
struct LabelScan {
    int label = 0;
    std::vector<std::size_t> rows;  // indices into ScanResults::positions
    std::vector<double> x;          // cM, or the position counter
    std::vector<double> lod;
    PeakInterval peak;
    std::string peak_note;          // more on the peak for the panel's title, such as "; genome-wide p = 0.05"
    bool flat = false;              // no LOD above kFlatLod: no peak to mark
    double drop = kSupportDrop;     // of the support interval
    std::string title;              // "Chromosome 7"; empty: "Label 7"
};

// A label whose LOD stays at or below this everywhere has no peak: its
// highest point is rounding, not linkage.
constexpr double kFlatLod = 0.01;

// One LabelScan per label, in the order the labels first appear, each with
// its support interval for the drop.
std::vector<LabelScan> label_scans(const ScanResults& results, double drop = kSupportDrop);

// "1-LOD", "1.5-LOD": the drop as the support interval's name says it.
std::string drop_words(double drop);

// "46.0 to 53.1 cM" with a map (one decimal), "positions 9.35 to 12.80"
// without (two), as the console and the plot show an interval.
std::string interval_text(const PeakInterval& peak, bool has_map);

// Index into ScanResults::positions of the highest LOD of all labels (the
// first of equals).
std::size_t overall_peak(const std::vector<LabelScan>& labels);
