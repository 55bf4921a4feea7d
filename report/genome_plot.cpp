// Drawing the genome-wide LOD plot with cairo.
#include "report/genome_plot.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "report/lod_score.h"

namespace {

constexpr int kWidth = 1200;
constexpr int kHeight = 360;
constexpr double kAreaLeft = 75.0;
constexpr double kAreaRight = 140.0;  // room for the threshold labels
constexpr double kAreaTop = 40.0;
constexpr double kAreaBottom = 62.0;
// The gap between two labels' stretches, and the stretch of a label with a
// single position, as shares of all the labels' stretches together.
constexpr double kGapShare = 0.01;
constexpr double kPointShare = 0.01;

constexpr Color kTextColor{0.1, 0.1, 0.1};
constexpr Color kPeakColor{0.35, 0.35, 0.35};
// Every other label's stretch is shaded and its curve drawn darker.
constexpr Color kShadeColor{0.93, 0.93, 0.93};
constexpr Color kSecondCurveColor{0.031, 0.188, 0.42};

}  // namespace

// Lays the labels end to end on one x scale. start, end and shift are indexed by place in the
// drawing order, not by index into labels; order[k] leads from one to the other. Each label needs
// at least one position, since its first and last x are read.
GenomePlotLayout genome_plot_layout(const std::vector<LabelScan>& labels, const std::vector<LodThreshold>& thresholds)
{
    GenomePlotLayout layout;
    layout.width = kWidth;
    layout.height = kHeight;
    for (std::size_t i = 0; i < labels.size(); i++)
        layout.order.push_back(i);
    // Only the indices are sorted: labels numbered 3, 1, 2 give the order 1, 2, 0.
    std::stable_sort(layout.order.begin(), layout.order.end(),
                     [&](std::size_t a, std::size_t b) { return labels[a].label < labels[b].label; });

    double total = 0.0;
    for (const LabelScan& l : labels)
        total += l.x.back() - l.x.front();
    // When every label has a single position the total is 0, and the stretches and gaps taken as
    // shares of it would vanish; 1 gives them a width.
    if (!(total > 0.0))
        total = 1.0;
    double at = 0.0;
    for (std::size_t k = 0; k < layout.order.size(); k++) {
        const LabelScan& l = labels[layout.order[k]];
        // With labels of 150 and 50 the total is 200 and the gap 2, so they run from 0 to 150 and
        // from 152 to 202. The floor also applies to labels with several positions whose own range
        // is under 1% of the total.
        double span = std::max(l.x.back() - l.x.front(), kPointShare * total);
        if (k > 0)
            at += kGapShare * total;
        // A single position stands in the middle of its stretch.
        double middle_shift = 0.5 * (span - (l.x.back() - l.x.front()));
        layout.start.push_back(at);
        layout.end.push_back(at + span);
        // Adding the shift to a label's own x gives the genome's x. A lone position at 30 in a
        // stretch from 152 to 154 gets 152 + 1 - 30 = 123 and lands at 153.
        layout.shift.push_back(at + middle_shift - l.x.front());
        at += span;
    }

    PlotArea& a = layout.area;
    a.left = kAreaLeft;
    a.top = kAreaTop;
    a.width = kWidth - kAreaLeft - kAreaRight;
    a.height = kHeight - kAreaTop - kAreaBottom;
    a.x_min = 0.0;
    // No gap is added after the last label, so this is the end of its stretch.
    a.x_max = at;
    widen_range(&a.x_min, &a.x_max);
    lod_range(labels, thresholds, &a.y_min, &a.y_max);
    // An x on this scale is a sum over several labels and means nothing as a number;
    // draw_genome_plot writes the labels' names there instead.
    a.x_ticks = false;
    return layout;
}

// The layout must come from genome_plot_layout with the same labels, of which there must be at
// least one, because the highest peak is looked up without a check. What is drawn later covers
// what came before: shades, axes, thresholds, curves, ring, then the texts.
void draw_genome_plot(cairo_t* cr, const ScanResults& results, const ReportNames& names,
                      const std::vector<LabelScan>& labels, const std::vector<LodThreshold>& thresholds,
                      const GenomePlotLayout& layout)
{
    const PlotArea& a = layout.area;
    // Starts at the second label and takes every other one; the curves below switch colour by the
    // same parity of k.
    for (std::size_t k = 1; k < layout.order.size(); k += 2) {
        set_color(cr, kShadeColor);
        double left = x_pixel(a, layout.start[k]), right = x_pixel(a, layout.end[k]);
        cairo_rectangle(cr, left, a.top, std::max(right - left, 1.0), a.height);
        cairo_fill(cr);
    }
    draw_axes(cr, a,
              results.has_map ? "chromosome (scan label), in cM along each"
                              : "chromosome (scan label), by position counter along each",
              "LOD");

    // Each label's name under the middle of its stretch, where it fits
    // beside the one before.
    set_color(cr, kTextColor);
    set_font(cr, 12.0);
    // The leftmost pixel a name may start at. A name 20 pixels wide centred on 100 ends at 110, so
    // the next must begin at 114 or later; one that does not fit is left out and does not move the
    // limit.
    double free_from = a.left;
    for (std::size_t k = 0; k < layout.order.size(); k++) {
        std::string name = label_short(names, labels[layout.order[k]].label);
        double middle = x_pixel(a, 0.5 * (layout.start[k] + layout.end[k]));
        // Measured in the font set above, which must be the one the name is drawn with.
        double w = text_width(cr, name);
        if (middle - 0.5 * w < free_from)
            continue;
        draw_text(cr, middle, a.top + a.height + 17.0, name, Align::center);
        free_from = middle + 0.5 * w + 4.0;
    }

    // Keeps the threshold lines, curves and ring inside the plot area until the restore below.
    cairo_save(cr);
    cairo_rectangle(cr, a.left, a.top, a.width, a.height);
    cairo_clip(cr);
    draw_threshold_lines(cr, a, thresholds);

    // One curve a label; a label of one position is a dot.
    cairo_set_line_width(cr, 2.0);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    for (std::size_t k = 0; k < layout.order.size(); k++) {
        const LabelScan& l = labels[layout.order[k]];
        set_color(cr, k % 2 == 0 ? kLodCurveColor : kSecondCurveColor);
        // A path with only a starting point would leave no mark when stroked, hence the filled
        // circle.
        if (l.x.size() == 1) {
            cairo_arc(cr, x_pixel(a, l.x[0] + layout.shift[k]), y_pixel(a, l.lod[0]), 2.5, 0.0,
                      2.0 * std::numbers::pi);
            cairo_fill(cr);
            continue;
        }
        for (std::size_t i = 0; i < l.x.size(); i++) {
            double x = x_pixel(a, l.x[i] + layout.shift[k]), y = y_pixel(a, l.lod[i]);
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_stroke(cr);
    }

    // The highest peak of all, ringed and named, unless its label is flat:
    // then no label has a peak, as the panels and the console say.
    std::size_t top = 0;
    for (std::size_t k = 1; k < layout.order.size(); k++) {
        const LabelScan& l = labels[layout.order[k]];
        const LabelScan& best = labels[layout.order[top]];
        // The comparison is strict, so of equal peaks the leftmost label keeps the ring. peak.peak
        // is an index into the label's own lod, x and rows.
        if (l.lod[l.peak.peak] > best.lod[best.peak.peak])
            top = k;
    }
    const LabelScan& best = labels[layout.order[top]];
    double px = x_pixel(a, best.x[best.peak.peak] + layout.shift[top]), py = y_pixel(a, best.lod[best.peak.peak]);
    if (!best.flat) {
        set_color(cr, kPeakColor);
        cairo_arc(cr, px, py, 7.0, 0.0, 2.0 * std::numbers::pi);
        cairo_stroke(cr);
    }
    // The clip ends before the texts, which may extend beyond the plot area.
    cairo_restore(cr);

    if (!best.flat) {
        // rows leads from the point on the curve back to its entry in results.positions, which
        // holds the cM and position as scanned, without the shift.
        const ScanPosition& at_top = results.positions[best.rows[best.peak.peak]];
        draw_peak_label(cr, a, px, py,
                        "LOD " + short_number(best.lod[best.peak.peak], 3) + " on " + label_words(names, best.label) +
                            " at " +
                            (results.has_map ? short_number(at_top.cm) + " cM"
                                             : "position " + std::to_string(at_top.position)));
    }
    draw_threshold_labels(cr, a, thresholds);

    set_color(cr, kTextColor);
    set_font(cr, 14.0, true);
    // A single label without a chromosome name is enough to make the title say "labels".
    bool all_named = true;
    for (const LabelScan& l : labels)
        all_named = all_named && names.chromosomes.count(l.label) != 0;
    draw_text(cr, a.left, a.top - 14.0,
              "LOD over the genome: " + std::to_string(labels.size()) + (all_named ? " chromosomes" : " labels") +
                  " side by side",
              Align::left);
}
