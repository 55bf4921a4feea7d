// Tests of the peak and its 1-LOD support interval on small hand-made curves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/support_interval.h"
#include "support/show.h"

namespace {

// Feeds curves straight to find_peak_interval and checks the peak's index, both interval ends and
// the two end-reached flags. In the first case the peak is 3, so the level is 2; the curve falls
// through it between x 10 (LOD 2.5) and x 20 (LOD 1.5), which gives 10 + (2 − 2.5) / (1.5 − 2.5) ·
// 10 = 15. To the left of the peak there is no point, so low is the first x and low_at_end is
// true.
TEST(SupportInterval, HandMadeCurves)
{
    struct Case {
        const char* name;
        std::vector<double> x, lod;
        std::size_t peak;
        double low, high;
        bool low_at_end, high_at_end;
    };
    // Level = peak − 1; an end between points p (inside) and q (outside)
    // lies at x_p + (level − lod_p) / (lod_q − lod_p) · (x_q − x_p).
    const Case cases[] = {
        {"peak at the first point", {0, 10, 20, 30}, {3, 2.5, 1.5, 0.5}, 0, 0, 15, true, false},
        {"peak at the last point", {0, 10, 20, 30}, {0.5, 1, 2, 4}, 3, 25, 30, false, true},
        {"plateau: the first of its points, the whole of it inside", {0, 10, 20, 30, 40, 50}, {0, 2, 3, 3, 3, 1}, 2,
         10, 45, false, false},
        {"two peaks parted by a dip below the level", {0, 10, 20, 30, 40}, {0, 3, 1.5, 4, 0.5}, 3, 26,
         30 + 10.0 / 3.5, false, false},
        {"two peaks joined above the level", {0, 10, 20, 30, 40}, {0, 3.5, 3.2, 4, 0}, 3, 10 - 5.0 / 3.5, 32.5,
         false, false},
        {"two equal peaks: the first", {0, 10, 20, 30, 40}, {1, 4, 1, 4, 1}, 1, 10 - 10.0 / 3, 10 + 10.0 / 3, false, false},
        {"a point exactly at the level is inside", {0, 5, 25}, {1, 3, 4}, 2, 5, 25, false, true},
        {"first and last points exactly at the level: both ends reached", {0, 10, 20}, {3, 4, 3}, 1, 0, 20, true,
         true},
        {"uneven spacing", {0, 1, 2, 12}, {0.2, 2.2, 2.4, 0.4}, 2, 0.6, 7, false, false},
        {"one point", {7}, {2}, 0, 7, 7, true, true},
        {"flat everywhere", {0, 1, 2}, {0, 0, 0}, 0, 0, 2, true, true},
    };
    for (const Case& c : cases) {
        PeakInterval r = find_peak_interval(c.x, c.lod);
        std::string shown = std::string(c.name) + ": x " + show(c.x) + ", LOD " + show(c.lod);
        EXPECT_EQ(r.peak, c.peak) << shown;
        // The ends come from interpolation in floating point, so they are compared within 1e-12
        // instead of bit for bit.
        EXPECT_NEAR(r.low, c.low, 1e-12) << shown;
        EXPECT_NEAR(r.high, c.high, 1e-12) << shown;
        EXPECT_EQ(r.low_at_end, c.low_at_end) << shown;
        EXPECT_EQ(r.high_at_end, c.high_at_end) << shown;
    }
}

TEST(SupportInterval, LabelsInOrderOfAppearanceAndPositionsAlongTheMap)
{
    // Label 2 comes first; label 1's map places position 3 before position 2.
    ScanResults r;
    r.has_map = true;
    // Appends one row. The order of the calls fixes each row's index in r.positions, and the
    // expected rows below are those indices.
    auto add = [&](int label, int position, double cm, double lrt) {
        ScanPosition p;
        p.label = label;
        p.position = position;
        p.cm = cm;
        p.lrt = lrt;
        r.positions.push_back(p);
    };
    add(2, 1, 0.0, 1.0);
    add(1, 1, 0.0, 2.0);
    add(1, 2, 20.0, 9.0);
    add(1, 3, 10.0, 4.0);
    add(2, 2, 5.0, 30.0);
    std::vector<LabelScan> labels = label_scans(r);
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0].label, 2);
    EXPECT_EQ(labels[1].label, 1);
    // The rows of label 1 are sorted by cM: row 1 at 0, row 3 at 10, row 2 at 20. The peak index
    // checked below counts along this sorted order, so 2 means row 2 with its LRT of 9.
    EXPECT_EQ(labels[1].rows, (std::vector<std::size_t>{1, 3, 2}));
    EXPECT_EQ(labels[1].x, (std::vector<double>{0.0, 10.0, 20.0}));
    EXPECT_EQ(labels[1].peak.peak, 2u);
    // The overall peak is an index into r.positions, not a place within its label's own rows.
    EXPECT_EQ(overall_peak(labels), 4u);  // label 2 position 2, LRT 30
    // Without a map the position counter orders them.
    r.has_map = false;
    labels = label_scans(r);
    EXPECT_EQ(labels[1].rows, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(labels[1].x, (std::vector<double>{1.0, 2.0, 3.0}));
}

}  // namespace
