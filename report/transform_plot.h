// The transformation plot: the estimated transformation log Λ of the trait
// at one position beside the rank-based inverse-normal scores of the same
// trait values, the common fix it replaces.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <cairo.h>

#include "report/plot_canvas.h"
#include "report/scan_results.h"

// Inverse-normal scores z of the distinct trait values and the least-squares
// line a + b·z that puts them on the scale of log Λ at one position.
struct ScoreFit {
    std::vector<double> scores;
    double intercept = 0.0;
    double slope = 0.0;
};

ScoreFit fit_scores(const std::vector<double>& trait_values, const std::vector<double>& log_lambda);

constexpr int kTransformPlotWidth = 1100;
constexpr int kTransformPlotHeight = 440;

// Two panels: log Λ and the scaled scores against the trait value, and
// log Λ against the scores with the fitted line.
// where names the position in the title ("label 1, position 3 (25 cM)"),
// trait the trait (empty: not named) in the title and on the x axis.
void draw_transform_plot(cairo_t* cr, const ScanResults& results, std::size_t row, const std::string& where,
                         const std::string& trait);
