// The LOD plot: the LOD curve of every label in a panel of its own, with
// horizontal threshold lines, the peak and its support interval.
#pragma once

#include <string>
#include <vector>

#include <cairo.h>

#include "report/plot_canvas.h"
#include "report/scan_results.h"
#include "report/support_interval.h"

// A horizontal line across every panel, labelled with its name and LOD.
struct LodThreshold {
    double lod = 0.0;
    std::string name;
    Color color{0.0, 0.0, 0.0};
};

// Suggestive (LOD 1.9) and significant (LOD 3.3) linkage in the usual
// genome-wide sense for a dense map.
std::vector<LodThreshold> standard_lod_thresholds();

// The thresholds as dashed lines across the area, in their colours.
void draw_threshold_lines(cairo_t* cr, const PlotArea& a, const std::vector<LodThreshold>& thresholds);
// Each threshold's name and LOD to the right of the area, in its colour.
void draw_threshold_labels(cairo_t* cr, const PlotArea& a, const std::vector<LodThreshold>& thresholds);
// The peak's label centred above its point (px, py) in pixels, moved only as
// far as keeps it inside the area.
void draw_peak_label(cairo_t* cr, const PlotArea& a, double px, double py, const std::string& label);

// The curve's colour, which nothing else in the plot uses.
constexpr Color kLodCurveColor{0.122, 0.467, 0.706};

struct LodPlotLayout {
    int width = 0;
    int height = 0;
    std::vector<PlotArea> panels;  // one per label, in the order of labels
};

// The LOD range of every plot of these labels: from 0 (or the lowest LOD)
// to above the highest LOD or threshold, with room for the peak's label.
void lod_range(const std::vector<LabelScan>& labels, const std::vector<LodThreshold>& thresholds, double* lo,
               double* hi);

// The image size and where each label's curve is drawn: all panels share
// one LOD range, so that their heights compare at a glance.
LodPlotLayout lod_plot_layout(const std::vector<LabelScan>& labels, const std::vector<LodThreshold>& thresholds);

void draw_lod_plot(cairo_t* cr, const ScanResults& results, const std::vector<LabelScan>& labels,
                   const std::vector<LodThreshold>& thresholds, const LodPlotLayout& layout);

// The plot's x-axis title: cM with a map, the position counter without.
std::string position_axis_title(const ScanResults& results);
