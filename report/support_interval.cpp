// Peaks of LOD curves and their support intervals, by linear interpolation.
#include "report/support_interval.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "report/lod_score.h"

namespace {

// Where the segment from (x_in, lod_in) inside the interval to (x_out,
// lod_out) below the level crosses it: x_in + (level − lod_in) /
// (lod_out − lod_in) · (x_out − x_in).
double crossing(double x_in, double lod_in, double x_out, double lod_out, double level)
{
    // lod_in is at or above the level and lod_out below it, so the divisor is not zero and the
    // result stays on the segment. From (10, 3.0) to (12, 1.0) at level 2.5 the fraction is -0.5 /
    // -2.0 = 0.25, which gives 10.5.
    return x_in + (level - lod_in) / (lod_out - lod_in) * (x_out - x_in);
}

}  // namespace

PeakInterval find_peak_interval(const std::vector<double>& x, const std::vector<double>& lod, double drop)
{
    PeakInterval r;
    const std::size_t n = lod.size();
    for (std::size_t i = 1; i < n; i++) {
        if (lod[i] > lod[r.peak])
            r.peak = i;
    }
    const double level = lod[r.peak] - drop;
    std::size_t i = r.peak;
    // Stops at the first point below the level, so a second hump beyond a dip stays outside: with
    // LODs 2.8, 1.9, 3.0 and a drop of 1, the 1.9 ends the walk although 2.8 is above the level
    // 2.0.
    while (i > 0 && lod[i - 1] >= level)
        i--;
    if (i == 0) {
        r.low = x[0];
        r.low_at_end = true;
    } else {
        r.low = crossing(x[i], lod[i], x[i - 1], lod[i - 1], level);
    }
    std::size_t j = r.peak;
    while (j + 1 < n && lod[j + 1] >= level)
        j++;
    // No point to the right lies below the level, so there is no segment to interpolate.
    if (j + 1 == n) {
        r.high = x[n - 1];
        r.high_at_end = true;
    } else {
        r.high = crossing(x[j], lod[j], x[j + 1], lod[j + 1], level);
    }
    return r;
}

std::vector<LabelScan> label_scans(const ScanResults& results, double drop)
{
    std::vector<LabelScan> labels;
    for (std::size_t k = 0; k < results.positions.size(); k++) {
        const ScanPosition& p = results.positions[k];
        // A new label goes to the end of the list, which keeps the order of first appearance.
        auto found = std::find_if(labels.begin(), labels.end(), [&](const LabelScan& l) { return l.label == p.label; });
        if (found == labels.end()) {
            labels.push_back(LabelScan{});
            labels.back().label = p.label;
            found = labels.end() - 1;
        }
        found->rows.push_back(k);
    }
    for (LabelScan& l : labels) {
        auto place = [&](std::size_t k) {
            const ScanPosition& p = results.positions[k];
            return results.has_map ? p.cm : static_cast<double>(p.position);
        };
        // Along the map; positions at one cM keep their order in the files.
        std::stable_sort(l.rows.begin(), l.rows.end(), [&](std::size_t a, std::size_t b) { return place(a) < place(b); });
        // rows, x and lod are filled in the same order, so one index serves all three; the peak
        // search needs x ascending.
        for (std::size_t k : l.rows) {
            l.x.push_back(place(k));
            l.lod.push_back(lod_from_lrt(results.positions[k].lrt));
        }
        l.peak = find_peak_interval(l.x, l.lod, drop);
        l.drop = drop;
        // Written as a negation so that a NaN at the peak also counts as flat.
        l.flat = !(l.lod[l.peak.peak] > kFlatLod);
    }
    return labels;
}

// Needs at least one label with its peak already found. The strict comparison keeps the earlier
// label on a tie, and rows turns the peak's place in the curve into an index of positions.
std::size_t overall_peak(const std::vector<LabelScan>& labels)
{
    std::size_t best = labels[0].rows[labels[0].peak.peak];
    double best_lod = labels[0].lod[labels[0].peak.peak];
    for (const LabelScan& l : labels) {
        if (l.lod[l.peak.peak] > best_lod) {
            best_lod = l.lod[l.peak.peak];
            best = l.rows[l.peak.peak];
        }
    }
    return best;
}

std::string interval_text(const PeakInterval& peak, bool has_map)
{
    char buf[128];
    if (has_map)
        std::snprintf(buf, sizeof buf, "%.1f to %.1f cM", peak.low, peak.high);
    else
        std::snprintf(buf, sizeof buf, "positions %.2f to %.2f", peak.low, peak.high);
    return buf;
}

std::string drop_words(double drop)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%g-LOD", drop);
    return buf;
}
