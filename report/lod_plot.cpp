// Drawing the LOD plot with cairo.
#include "report/lod_plot.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "report/lod_score.h"

namespace {

// Draws one panel per label in a grid worked out beforehand. lod_plot_layout chooses the grid and
// gives each panel a PlotArea, which holds both its pixel rectangle and its data ranges;
// draw_lod_plot then pairs labels and panels by index, so both calls need the same labels in the
// same order. Within a panel, later strokes cover earlier ones: interval band, axes, thresholds,
// peak marks, curve, then the text. Everything shares one cairo context whose colour, dash, font
// and clip persist between steps, so a step sets what it needs and undoes what would disturb the
// next.
constexpr int kPanelHeight = 300;
constexpr int kWidePanelWidth = 900;  // when the panels stand in one column
constexpr int kPanelWidth = 620;
constexpr double kAreaLeft = 75.0;    // margins of the plotting area in a panel
constexpr double kAreaRight = 140.0;  // room for the threshold labels
constexpr double kAreaTop = 40.0;
constexpr double kAreaBottom = 62.0;
// Headroom above the highest LOD or threshold, for the peak's label.
constexpr double kHeadroom = 1.15;
// The larger of the two margins counts, so the range is not empty even when the highest value is
// 0. At 1.9 the fixed margin wins (2.3 against 2.185), at 3.3 the factor does (3.795 against 3.7).
constexpr double kHeadroomMin = 0.4;
// Dots mark the positions themselves while they stand apart.
constexpr std::size_t kMaxDottedPositions = 200;

constexpr Color kTextColor{0.1, 0.1, 0.1};
constexpr Color kIntervalColor{0.85, 0.9, 0.96};
constexpr Color kPeakColor{0.35, 0.35, 0.35};

// Keeps the image from growing too tall: 8 panels make 2 columns of 4 rows, 9 make 3 by 3, and 22
// make 4 columns and 6 rows.
int panel_columns(std::size_t panels)
{
    return panels <= 3 ? 1 : panels <= 8 ? 2 : panels <= 15 ? 3 : 4;
}

}  // namespace

void draw_threshold_lines(cairo_t* cr, const PlotArea& a, const std::vector<LodThreshold>& thresholds)
{
    const double dashes[] = {6.0, 4.0};
    for (const LodThreshold& t : thresholds) {
        set_color(cr, t.color);
        cairo_set_line_width(cr, 1.5);
        cairo_set_dash(cr, dashes, 2, 0.0);
        double py = y_pixel(a, t.lod);
        cairo_move_to(cr, a.left, py);
        cairo_line_to(cr, a.left + a.width, py);
        cairo_stroke(cr);
    }
    // The dash pattern stays in the context, so without this reset solid lines drawn later would
    // come out dashed.
    cairo_set_dash(cr, nullptr, 0, 0.0);
}

void draw_threshold_labels(cairo_t* cr, const PlotArea& a, const std::vector<LodThreshold>& thresholds)
{
    set_font(cr, 12.0);
    for (const LodThreshold& t : thresholds) {
        set_color(cr, t.color);
        // Text is placed by its baseline; the 4 pixels downwards bring the middle of the letters
        // close to the line.
        draw_text(cr, a.left + a.width + 8.0, y_pixel(a, t.lod) + 4.0, t.name + " " + short_number(t.lod, 3),
                  Align::left);
    }
}

void draw_peak_label(cairo_t* cr, const PlotArea& a, double px, double py, const std::string& label)
{
    set_color(cr, kTextColor);
    set_font(cr, 12.0, true);
    double w = text_width(cr, label);
    // Half the text's width plus 4 pixels is kept free on either side. std::clamp needs its lower
    // bound not to exceed the upper one, so the label must be at least 8 pixels narrower than the
    // area.
    double tx = std::clamp(px, a.left + 0.5 * w + 4.0, a.left + a.width - 0.5 * w - 4.0);
    draw_text(cr, tx, std::max(py - 14.0, a.top + 14.0), label, Align::center);
}

std::vector<LodThreshold> standard_lod_thresholds()
{
    return {{1.9, "suggestive", {0.85, 0.55, 0.0}}, {3.3, "significant", {0.8, 0.1, 0.1}}};
}

std::string position_axis_title(const ScanResults& results)
{
    return results.has_map ? "position (cM)" : "position (counter, no map given)";
}

void lod_range(const std::vector<LabelScan>& labels, const std::vector<LodThreshold>& thresholds, double* lo,
               double* hi)
{
    *lo = 0.0;
    *hi = 0.0;
    // Both ends start at 0, so LOD 0 is in the range even if all values lie above it. Thresholds
    // raise only the upper end, which keeps their lines inside the panel however low the curves
    // are.
    for (const LodThreshold& t : thresholds)
        *hi = std::max(*hi, t.lod);
    for (const LabelScan& l : labels) {
        for (double v : l.lod) {
            *lo = std::min(*lo, v);
            *hi = std::max(*hi, v);
        }
    }
    *hi = std::max(*hi * kHeadroom, *hi + kHeadroomMin);
}

LodPlotLayout lod_plot_layout(const std::vector<LabelScan>& labels, const std::vector<LodThreshold>& thresholds)
{
    LodPlotLayout layout;
    const int columns = panel_columns(labels.size());
    // Rounds up, so that a last row that is only partly filled gets its height: 22 labels in 4
    // columns give 25 / 4 = 6 rows. No labels give 0 rows and an image of height 0.
    const int rows = static_cast<int>((labels.size() + columns - 1) / columns);
    const int panel_width = columns == 1 ? kWidePanelWidth : kPanelWidth;
    layout.width = columns * panel_width;
    layout.height = rows * kPanelHeight;
    double lo = 0.0, hi = 0.0;
    lod_range(labels, thresholds, &lo, &hi);

    for (std::size_t i = 0; i < labels.size(); i++) {
        const LabelScan& l = labels[i];
        PlotArea a;
        // Panels fill row by row: with 2 columns, index 5 lands in column 1 of row 2, both counted
        // from 0.
        int column = static_cast<int>(i) % columns, row = static_cast<int>(i) / columns;
        a.left = column * panel_width + kAreaLeft;
        a.top = row * kPanelHeight + kAreaTop;
        // The curve gets 900 − 75 − 140 = 685 pixels in a wide panel and 405 in a narrow one; the
        // height is always 300 − 40 − 62 = 198.
        a.width = panel_width - kAreaLeft - kAreaRight;
        a.height = kPanelHeight - kAreaTop - kAreaBottom;
        // Every label needs at least one position, and its x values must ascend, since the first
        // and last are taken as the range.
        a.x_min = l.x.front();
        a.x_max = l.x.back();
        // A label with a single position has an empty range, by which x_pixel would divide.
        widen_range(&a.x_min, &a.x_max);
        a.y_min = lo;
        a.y_max = hi;
        layout.panels.push_back(a);
    }
    return layout;
}

namespace {

std::string place_text(const ScanResults& results, double x)
{
    return results.has_map ? short_number(x) + " cM" : "position " + short_number(x);
}

void draw_panel(cairo_t* cr, const ScanResults& results, const LabelScan& l,
                const std::vector<LodThreshold>& thresholds, const PlotArea& a)
{
    const PeakInterval& peak = l.peak;
    const double peak_x = l.x[peak.peak];
    const double peak_lod = l.lod[peak.peak];
    // The peak's index counts within the label; l.rows turns it into an index into the positions
    // of the whole scan.
    const ScanPosition& at_peak = results.positions[l.rows[peak.peak]];

    // The support interval as a band behind everything else, unless it is
    // the whole label and would only tint the panel.
    const bool whole_label = peak.low_at_end && peak.high_at_end;
    if (!whole_label && !l.flat) {
        set_color(cr, kIntervalColor);
        double band_left = x_pixel(a, peak.low), band_right = x_pixel(a, peak.high);
        // At least one pixel wide, so that an interval of a single position can still be seen.
        cairo_rectangle(cr, band_left, a.top, std::max(band_right - band_left, 1.0), a.height);
        cairo_fill(cr);
    }

    // The position counter has no places between its whole numbers.
    PlotArea axes = a;
    axes.x_tick_spacing_min = results.has_map ? 0.0 : 1.0;
    draw_axes(cr, axes, position_axis_title(results), "LOD");

    // The clip holds lines and dots inside the area. It is set between save and restore because a
    // cairo clip can only be narrowed, and the labels drawn afterwards lie outside it.
    cairo_save(cr);
    cairo_rectangle(cr, a.left, a.top, a.width, a.height);
    cairo_clip(cr);
    draw_threshold_lines(cr, a, thresholds);

    // The peak: a dotted drop line and a ring under the curve, so that the
    // curve's own highest point stays visible. A flat curve has none.
    const double px = x_pixel(a, peak_x), py = y_pixel(a, peak_lod);
    if (!l.flat) {
        set_color(cr, kPeakColor);
        const double dots[] = {2.0, 3.0};
        cairo_set_dash(cr, dots, 2, 0.0);
        cairo_set_line_width(cr, 1.0);
        cairo_move_to(cr, px, a.top + a.height);
        cairo_line_to(cr, px, py);
        cairo_stroke(cr);
        cairo_set_dash(cr, nullptr, 0, 0.0);
        cairo_set_line_width(cr, 2.0);
        cairo_arc(cr, px, py, 7.0, 0.0, 2.0 * std::numbers::pi);
        cairo_stroke(cr);
    }

    set_color(cr, kLodCurveColor);
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (std::size_t i = 0; i < l.x.size(); i++) {
        double x = x_pixel(a, l.x[i]), y = y_pixel(a, l.lod[i]);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_stroke(cr);
    // With a single position the path above has a start but no line, so stroking it draws nothing
    // and this dot is the only mark of the curve.
    if (l.x.size() <= kMaxDottedPositions) {
        for (std::size_t i = 0; i < l.x.size(); i++) {
            // Each dot is filled before the next begins: filling clears the path, whereas an arc
            // added to an open path is joined to it by a line.
            cairo_arc(cr, x_pixel(a, l.x[i]), y_pixel(a, l.lod[i]), 2.5, 0.0, 2.0 * std::numbers::pi);
            cairo_fill(cr);
        }
    }
    cairo_restore(cr);

    if (!l.flat)
        draw_peak_label(cr, a, px, py, "LOD " + short_number(peak_lod, 3) + " at " + place_text(results, peak_x));
    draw_threshold_labels(cr, a, thresholds);

    // Title: the label, then the peak and its interval.
    set_color(cr, kTextColor);
    set_font(cr, 14.0, true);
    std::string title = l.title.empty() ? "Label " + std::to_string(l.label) : l.title;
    draw_text(cr, a.left, a.top - 14.0, title, Align::left);
    // Measured while the title's bold font is still selected; after the next line the width would
    // be that of the smaller font.
    double title_end = a.left + text_width(cr, title) + 14.0;
    set_font(cr, 12.0);
    std::string summary = l.flat ? "no peak: LOD at most " + short_number(kFlatLod, 3) + " at every position"
                                 : "peak at position " + std::to_string(at_peak.position) + ", p = " +
                                       short_number(mixture_p_value(at_peak.lrt), 3) + "; " + drop_words(l.drop) +
                                       " interval " +
                                       (whole_label ? std::string("the whole label")
                                                    : interval_text(peak, results.has_map)) +
                                       l.peak_note;
    draw_text(cr, title_end, a.top - 14.0, summary, Align::left);
}

}  // namespace

void draw_lod_plot(cairo_t* cr, const ScanResults& results, const std::vector<LabelScan>& labels,
                   const std::vector<LodThreshold>& thresholds, const LodPlotLayout& layout)
{
    for (std::size_t i = 0; i < labels.size(); i++)
        draw_panel(cr, results, labels[i], thresholds, layout.panels[i]);
}
