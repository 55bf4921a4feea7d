// Drawing the transformation plot with cairo.
#include "report/transform_plot.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "report/lod_score.h"
#include "report/normal_scores.h"

// Draws the transformation estimated at one scan position as two panels with a common vertical
// scale: log Λ against the trait values, and against their inverse-normal scores. fit_scores
// computes the scores and the least-squares line from them to log Λ. draw_transform_plot uses that
// one fit twice, to put the scores on the log Λ scale for the dashed curve on the left and to draw
// the dashed line on the right. The trait values come from the scan that the position belongs to,
// one for each log Λ value.
ScoreFit fit_scores(const std::vector<double>& trait_values, const std::vector<double>& log_lambda)
{
    ScoreFit fit;
    fit.scores = inverse_normal_scores(trait_values);
    // Least squares: b = Σ (z − z̄)(h − h̄) / Σ (z − z̄)², a = h̄ − b z̄.
    const std::size_t n = log_lambda.size();
    // The sums pair scores and log_lambda by index and divide by their number, so both need the
    // same length of at least one; read_scan ensures this for the trait values and log Λ.
    double z_mean = 0.0, h_mean = 0.0;
    for (std::size_t i = 0; i < n; i++) {
        z_mean += fit.scores[i];
        h_mean += log_lambda[i];
    }
    z_mean /= static_cast<double>(n);
    h_mean /= static_cast<double>(n);
    double szh = 0.0, szz = 0.0;
    for (std::size_t i = 0; i < n; i++) {
        szh += (fit.scores[i] - z_mean) * (log_lambda[i] - h_mean);
        szz += (fit.scores[i] - z_mean) * (fit.scores[i] - z_mean);
    }
    // Scores -1, 0, 1 with log Λ 1, 3, 5 give szh = 4 and szz = 2, so slope 2 and intercept 3.
    // When all scores are equal, as with a single value, szz is 0 and the line is flat at the
    // mean.
    fit.slope = szz > 0.0 ? szh / szz : 0.0;
    fit.intercept = h_mean - fit.slope * z_mean;
    return fit;
}

namespace {

constexpr Color kTextColor{0.1, 0.1, 0.1};
constexpr Color kEstimateColor{0.122, 0.467, 0.706};
constexpr Color kScoreColor{0.85, 0.45, 0.0};
constexpr double kMarginLeft = 80.0;
constexpr double kMarginRight = 30.0;
// Leaves room above the panels for the title at 26 and the legend at 52.
constexpr double kMarginTop = 70.0;
constexpr double kMarginBottom = 62.0;
// Dots mark the distinct values while they stand apart.
constexpr std::size_t kMaxDottedValues = 300;

// Widens a range that the caller has already set, normally from the first value, so that several
// calls can cover several series.
void range_of(const std::vector<double>& v, double* lo, double* hi)
{
    for (double x : v) {
        *lo = std::min(*lo, x);
        *hi = std::max(*hi, x);
    }
}

void pad_range(double* lo, double* hi)
{
    widen_range(lo, hi);
    // The pad is computed once, before either end moves, so both get the same: a span of 10 gains
    // 0.4 at each end.
    double pad = 0.04 * (*hi - *lo);
    *lo -= pad;
    *hi += pad;
}

void draw_series(cairo_t* cr, const PlotArea& a, const std::vector<double>& x, const std::vector<double>& y,
                 Color color, bool dashed, bool line, bool dots)
{
    // Confines the clip, colour and line settings to this series. Without the matching restore,
    // text drawn later outside the panel would be cut off.
    cairo_save(cr);
    cairo_rectangle(cr, a.left, a.top, a.width, a.height);
    cairo_clip(cr);
    set_color(cr, color);
    if (line) {
        const double dashes[] = {7.0, 4.0};
        // A count of 0 switches dashing off and gives a solid line.
        cairo_set_dash(cr, dashes, dashed ? 2 : 0, 0.0);
        cairo_set_line_width(cr, 2.0);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        // All points go into one path that is stroked once, so the dashes run on across the points
        // and the corners are rounded.
        for (std::size_t i = 0; i < x.size(); i++) {
            if (i == 0)
                cairo_move_to(cr, x_pixel(a, x[i]), y_pixel(a, y[i]));
            else
                cairo_line_to(cr, x_pixel(a, x[i]), y_pixel(a, y[i]));
        }
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    if (dots) {
        for (std::size_t i = 0; i < x.size(); i++) {
            cairo_arc(cr, x_pixel(a, x[i]), y_pixel(a, y[i]), 2.5, 0.0, 2.0 * std::numbers::pi);
            // Filling clears the path; otherwise the next arc would be joined to this one by a
            // line.
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);
}

// The dash is reset at the end, but colour, line width and font stay changed, so code that follows
// has to set its own.
void legend_entry(cairo_t* cr, double x, double y, Color color, bool dashed, const std::string& text)
{
    set_color(cr, color);
    const double dashes[] = {7.0, 4.0};
    cairo_set_dash(cr, dashes, dashed ? 2 : 0, 0.0);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, x, y - 4.0);
    cairo_line_to(cr, x + 28.0, y - 4.0);
    cairo_stroke(cr);
    cairo_set_dash(cr, nullptr, 0, 0.0);
    set_color(cr, kTextColor);
    set_font(cr, 12.0);
    draw_text(cr, x + 34.0, y, text, Align::left);
}

}  // namespace

void draw_transform_plot(cairo_t* cr, const ScanResults& results, std::size_t row, const std::string& where,
                         const std::string& trait)
{
    const ScanPosition& p = results.positions[row];
    const std::vector<double>& y = results.scans[p.scan].trait_values;
    const std::vector<double>& h = p.log_lambda;
    ScoreFit fit = fit_scores(y, h);
    // The scores moved onto the log Λ scale by the fitted line, so that both curves fit one axis.
    std::vector<double> scaled(fit.scores.size());
    for (std::size_t i = 0; i < scaled.size(); i++)
        scaled[i] = fit.intercept + fit.slope * fit.scores[i];

    set_color(cr, kTextColor);
    set_font(cr, 15.0, true);
    draw_text(cr, 20.0, 26.0,
              (trait.empty() ? std::string() : trait + ": ") + "Estimated transformation at the peak, " + where +
                  ": LOD " + short_number(lod_from_lrt(p.lrt), 3),
              Align::left);

    const double panel = 0.5 * kTransformPlotWidth;
    // Covers the estimate and the scaled scores; both panels use this range, which keeps their
    // heights comparable.
    double h_lo = h.front(), h_hi = h.front();
    range_of(h, &h_lo, &h_hi);
    range_of(scaled, &h_lo, &h_hi);
    pad_range(&h_lo, &h_hi);

    PlotArea left;
    left.left = kMarginLeft;
    left.top = kMarginTop;
    left.width = panel - kMarginLeft - kMarginRight;
    left.height = kTransformPlotHeight - kMarginTop - kMarginBottom;
    // The first and last values are the smallest and largest, because read_scan refuses a header
    // that descends.
    left.x_min = y.front();
    left.x_max = y.back();
    pad_range(&left.x_min, &left.x_max);
    left.y_min = h_lo;
    left.y_max = h_hi;
    draw_axes(cr, left, trait.empty() ? std::string("trait value") : trait, "log \u039b (transformed trait)");
    const bool dots = y.size() <= kMaxDottedValues;
    // Drawn first so that the estimate lies on top where the two meet.
    draw_series(cr, left, y, scaled, kScoreColor, true, true, false);
    draw_series(cr, left, y, h, kEstimateColor, false, true, dots);
    legend_entry(cr, left.left, 52.0, kEstimateColor, false, "estimated log \u039b");
    legend_entry(cr, left.left + 170.0, 52.0, kScoreColor, true,
                 "rank-based inverse-normal scores, scaled to log \u039b");

    // The copy keeps the size, the top and the vertical range; the left edge and the horizontal
    // range are replaced below.
    PlotArea right = left;
    right.left = panel + kMarginLeft;
    double z_lo = fit.scores.front(), z_hi = fit.scores.front();
    range_of(fit.scores, &z_lo, &z_hi);
    pad_range(&z_lo, &z_hi);
    right.x_min = z_lo;
    right.x_max = z_hi;
    draw_axes(cr, right, "rank-based inverse-normal score", "log \u039b (transformed trait)");
    // Two points are enough for a straight line. They lie at the padded ends, so it spans the
    // panel, and draw_series clips what leaves the vertical range.
    std::vector<double> line_x = {z_lo, z_hi};
    std::vector<double> line_y = {fit.intercept + fit.slope * z_lo, fit.intercept + fit.slope * z_hi};
    draw_series(cr, right, line_x, line_y, kScoreColor, true, true, false);
    draw_series(cr, right, fit.scores, h, kEstimateColor, false, false, true);
    set_color(cr, kTextColor);
    set_font(cr, 12.0);
    draw_text(cr, right.left, 52.0,
              "dashed: least-squares line, slope " + short_number(fit.slope, 3) +
                  "; points on it: log \u039b matches the scores",
              Align::left);
}
