// The genome-wide LOD plot: the curves of all labels side by side on one
// axis, in the order of the labels' numbers, on alternating shades, with
// the thresholds drawn across the whole genome and the highest peak ringed
// and named (none where every label is flat).
#pragma once

#include <cstddef>
#include <vector>

#include <cairo.h>

#include "report/lod_plot.h"
#include "report/plot_canvas.h"
#include "report/report_names.h"
#include "report/scan_results.h"
#include "report/support_interval.h"

struct GenomePlotLayout {
    int width = 0;
    int height = 0;
    // x on the genome's scale: the labels' stretches one after another.
    PlotArea area;
    std::vector<std::size_t> order;  // indices into labels, in the order drawn
    // By place in order: where the label's stretch begins and ends on the
    // genome's scale, and what its own x (cM or counter) adds to reach it.
    std::vector<double> start, end, shift;
};

GenomePlotLayout genome_plot_layout(const std::vector<LabelScan>& labels, const std::vector<LodThreshold>& thresholds);

void draw_genome_plot(cairo_t* cr, const ScanResults& results, const ReportNames& names,
                      const std::vector<LabelScan>& labels, const std::vector<LodThreshold>& thresholds,
                      const GenomePlotLayout& layout);
