// End-to-end tests of tvcreport: the table's and the console's bytes for a
// small fixture of two scans, every bad input and bad command line, and the
// LOD plot read back from its PNG.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/genome_plot.h"
#include "report/lod_plot.h"
#include "report/report_run.h"
#include "support/process.h"

namespace {

// Scan 1: label 1, two covariates, three distinct trait values. The LRTs
// are 0, the mixture's 5% and 1% points and a LOD of exactly 3 (to the
// six decimals the scan writes).
const char* const kLrt1 =
    "1 1 0.000000 0.500000 -0.250000 0.000000 0.800000 \n"
    "1 2 2.705543 0.510000 -0.240000 0.300000 0.700000 \n"
    "1 3 13.815511 0.520000 -0.230000 1.000000 0.500000 \n"
    "1 4 5.411894 0.530000 -0.220000 0.250000 0.750000 \n";
// The first line is the header: "0 0", then the distinct trait values in ascending order. Each
// later line holds a label, a position and one log Lambda per trait value, and it must name the
// same position as the line of kLrt1 it pairs with, so four LRT lines need five lines here.
const char* const kTrans1 =
    "0 0 1.000000 2.500000 4.000000 \n"
    "1 1 -1.000000 0.000000 1.000000 \n"
    "1 2 -1.100000 0.100000 1.200000 \n"
    "1 3 -1.200000 0.200000 1.400000 \n"
    "1 4 -1.300000 0.300000 1.600000 \n";
// Scan 2: label 2, its peak a LOD of 2 at position 2.
const char* const kLrt2 =
    "2 1 1.000000 0.400000 -0.200000 0.100000 0.900000 \n"
    "2 2 9.210340 0.410000 -0.210000 0.600000 0.400000 \n"
    "2 3 3.500000 0.420000 -0.220000 0.200000 0.800000 \n";
// Has the same two-part layout and the same trait values as kTrans1, with three positions to match
// the three lines of kLrt2.
const char* const kTrans2 =
    "0 0 1.000000 2.500000 4.000000 \n"
    "2 1 -1.000000 0.000000 1.000000 \n"
    "2 2 -0.900000 0.050000 1.100000 \n"
    "2 3 -0.800000 0.100000 1.200000 \n";
// Both labels in one map, label 2's lines first.
const char* const kMap =
    "2 1 0\n2 2 10\n2 3 30\n"
    "1 1 0\n1 2 12.5\n1 3 25\n1 4 40.25\n";

// The table's header for two covariates without a names file: one BETA column per covariate,
// numbered from 1. With names the suffixes become the covariates' names and a TRAIT column is
// added at the end.
const char* const kHeader = "LABEL\tPOS\tCM\tLRT\tLOD\tPVALUE\tBETA_1\tBETA_2\tS2M\tS2P\tH2_LOCUS\tH2_POLY\n";

// LOD = LRT / (2 ln 10); p = ½ erfc(√(LRT/2)), 1 at LRT = 0; H2_LOCUS =
// s2m / (s2m + s2p + 1) and H2_POLY = s2p / (s2m + s2p + 1), e.g. 1 / 2.5 and
// 0.5 / 2.5 at label 1 position 3.
const char* const kRows1 =
    "1\t1\t0\t0.000000\t0.000000\t1\t0.500000\t-0.250000\t0.000000\t0.800000\t0.000000\t0.444444\n"
    "1\t2\t12.5\t2.705543\t0.587501\t0.05\t0.510000\t-0.240000\t0.300000\t0.700000\t0.150000\t0.350000\n"
    "1\t3\t25\t13.815511\t3.000000\t0.000100832\t0.520000\t-0.230000\t1.000000\t0.500000\t0.400000\t0.200000\n"
    "1\t4\t40.25\t5.411894\t1.175178\t0.01\t0.530000\t-0.220000\t0.250000\t0.750000\t0.125000\t0.375000\n";
const char* const kRows2 =
    "2\t1\t0\t1.000000\t0.217147\t0.158655\t0.400000\t-0.200000\t0.100000\t0.900000\t0.050000\t0.450000\n"
    "2\t2\t10\t9.210340\t2.000000\t0.00120326\t0.410000\t-0.210000\t0.600000\t0.400000\t0.300000\t0.200000\n"
    "2\t3\t30\t3.500000\t0.760015\t0.0306844\t0.420000\t-0.220000\t0.200000\t0.800000\t0.100000\t0.400000\n";

// The outputs expected of a plain run. The genome-wide pair is left out because a report on a
// single label does not announce one; the test with two labels adds it.
const char* const kSuffixes[] = {".tsv", ".lod.png", ".lod.svg", ".transform.png", ".transform.svg"};

// Puts five input files into the folder. Tests that count or compare the folder's content rely on
// this number, and tests of bad input overwrite or remove single files afterwards.
void write_fixture(const TempDir& dir)
{
    write_file(dir.file("lrt1.txt"), kLrt1);
    write_file(dir.file("trans1.txt"), kTrans1);
    write_file(dir.file("lrt2.txt"), kLrt2);
    write_file(dir.file("trans2.txt"), kTrans2);
    write_file(dir.file("map.txt"), kMap);
}

// Gives the bare names of the folder's entries, without descending into subfolders. A set makes
// two listings comparable whatever order the file system returns them in; it shows files that
// appeared or vanished, not changed contents.
std::set<std::string> files_in(const std::string& dir)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

// Builds the command line in the order program, options, pairs of LRT and transformation files,
// prefix. Callers depend on this layout: they insert further options at begin() + 1 and replace
// the prefix through back().
std::vector<std::string> report_args(const TempDir& dir, bool map, bool two_scans)
{
    std::vector<std::string> args = {TVCREPORT_BINARY};
    if (map)
        args.insert(args.end(), {"--map", dir.file("map.txt")});
    args.insert(args.end(), {dir.file("lrt1.txt"), dir.file("trans1.txt")});
    if (two_scans)
        args.insert(args.end(), {dir.file("lrt2.txt"), dir.file("trans2.txt")});
    args.push_back(dir.file("report"));
    return args;
}

// The console lines common to reports on one and on several labels. The genome-wide line follows
// them only in the expected text for two labels, so the caller adds it.
std::string file_list(const std::string& prefix)
{
    return "Table: " + prefix + ".tsv\nLOD plot: " + prefix + ".lod.png, " + prefix + ".lod.svg\n";
}

// Compares the table and the console text byte for byte, then checks that the images exist, that
// each SVG is a whole document and that the folder holds nothing unexpected.
TEST(Tvcreport, TwoScansWithAMap)
{
    TempDir dir;
    write_fixture(dir);
    RunResult r = run_program(report_args(dir, true, true));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("report.tsv")), std::string(kHeader) + kRows1 + kRows2);
    // Intervals by hand: label 1's level 2 is crossed at 25 − 12.5 · 1 /
    // (3 − 0.587501) = 19.82 and 25 + 15.25 · 1 / (3 − 1.175178) = 33.36 cM.
    std::string prefix = dir.file("report");
    // Label 2's interval works out the same way from its level of 1: 10 − 10 · 1 / (2 − 0.217147)
    // = 4.39 and 10 + 20 · 1 / (2 − 0.760015) = 26.13 cM, printed with one decimal.
    EXPECT_EQ(r.out,
              "label 1: peak at position 3 (25 cM), LOD 3.000, p = 0.000101; 1-LOD support interval 19.8 to 33.4 cM\n"
              "label 2: peak at position 2 (10 cM), LOD 2.000, p = 0.0012; 1-LOD support interval 4.4 to 26.1 cM\n" +
                  file_list(prefix) + "Genome-wide LOD plot: " + prefix + ".genome.png, " + prefix + ".genome.svg\n" +
                  "Transformation at the highest peak (label 1 position 3): " + prefix + ".transform.png, " + prefix +
                  ".transform.svg\n" +
                  "Positions: 7 (label 1: 4, positions 1 to 4; label 2: 3, positions 1 to 3); not checked against the "
                  "scans' mibd files (--mibd)\n");
    for (const char* suffix : kSuffixes)
        EXPECT_TRUE(file_exists(prefix + suffix)) << suffix;
    for (const char* svg : {".lod.svg", ".transform.svg", ".genome.svg"}) {
        std::string text = read_file(prefix + svg);
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // test for a prefix. Together with the closing tag below it shows that the SVG was written
        // from start to end.
        EXPECT_EQ(text.rfind("<?xml", 0), 0u) << svg;
        EXPECT_NE(text.find("</svg>"), std::string::npos) << svg;
    }
    // Nothing but the seven outputs (the genome-wide plot for two labels)
    // beside the inputs: no temporary file left.
    EXPECT_EQ(files_in(dir.path).size(), 5u + 7u);
}

// The same label 1 as in the run with a map, so differences in the output come from the missing
// map and the missing second scan: no cM in the table or on the console, and no genome-wide plot
// line.
TEST(Tvcreport, OneScanWithoutAMap)
{
    TempDir dir;
    write_fixture(dir);
    RunResult r = run_program(report_args(dir, false, false));
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // CM is NA, the x scale is the position counter: level 2 is crossed at
    // 3 − 1 / (3 − 0.587501) = 2.59 and 3 + 1 / (3 − 1.175178) = 3.55.
    std::string rows = kRows1;
    // Turns the expected cM fields into NA. The tabs on both sides make the search match whole
    // fields, and the first match for 0 is the CM field of the first row, since the LRT beside it
    // is written 0.000000.
    for (const char* cm : {"\t0\t", "\t12.5\t", "\t25\t", "\t40.25\t"})
        rows.replace(rows.find(cm), std::string(cm).size(), "\tNA\t");
    EXPECT_EQ(read_file(dir.file("report.tsv")), kHeader + rows);
    std::string prefix = dir.file("report");
    // On the position scale the interval is printed with two decimals and the word "positions"
    // before it, where the cM scale uses one decimal and the unit after it.
    EXPECT_EQ(r.out, "label 1: peak at position 3, LOD 3.000, p = 0.000101; 1-LOD support interval positions 2.59 to "
                     "3.55\n" + file_list(prefix) + "Transformation at the highest peak (label 1 position 3): " +
                         prefix + ".transform.png, " + prefix + ".transform.svg\n" +
                         "Positions: 4 (label 1: 4, positions 1 to 4); not checked against the scans' mibd files "
                         "(--mibd)\n");
}

// The LODs are 9.210340 / 4.605170 = 2.000 and 8 / 4.605170 = 1.737. The level is 1, below both,
// so the curve is not crossed on either side and the interval runs from the first position to the
// last.
TEST(Tvcreport, AnIntervalReachingAnEndSaysSo)
{
    TempDir dir;
    // Six fields a line mean a single covariate: label, position, LRT, one beta, s2m and s2p. The
    // table's header checked at the end of the test therefore has BETA_1 and no BETA_2.
    write_file(dir.file("lrt.txt"), "3 1 9.210340 0.1 0.2 0.3 \n3 2 8.000000 0.1 0.2 0.3 \n");
    write_file(dir.file("trans.txt"), "0 0 1.0 2.0 \n3 1 0.0 1.0 \n3 2 0.0 1.0 \n");
    RunResult r = run_program({TVCREPORT_BINARY, dir.file("lrt.txt"), dir.file("trans.txt"), dir.file("r")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "label 3: peak at position 1, LOD 2.000, p = 0.0012; 1-LOD support interval positions 1.00 to 2.00 "
              "(reaches both ends of the scan)");
    std::string table = read_file(dir.file("r.tsv"));
    EXPECT_EQ(table.substr(0, table.find('\n')), "LABEL\tPOS\tCM\tLRT\tLOD\tPVALUE\tBETA_1\tS2M\tS2P\tH2_LOCUS\tH2_POLY");
}

// The colour of the LOD curve and nothing else in the plot: blue well above
// red and green, also where the curve's edge is blended with the background.
bool curve_pixel(std::uint32_t rgb)
{
    // The channels are taken out as signed ints, so the differences may be negative without
    // wrapping. White, black and grey pixels have equal channels; both differences are then 0 and
    // the pixel is refused.
    int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
    return b > 120 && b - r > 60 && b - g > 25;
}

// Finds the topmost curve pixel of each panel in the written PNG and compares it with the place
// where the layout functions put the known peak. It ties the drawn image to the numbers without
// storing a reference picture.
TEST(Tvcreport, ThePngShowsEachCurvesHighestPointAtItsPeak)
{
    TempDir dir;
    write_fixture(dir);
    RunResult r = run_program(report_args(dir, true, true));
    ASSERT_EQ(r.exit_status, 0) << r.err;

    // Where the plot puts each panel, as the program worked it out.
    ReportOptions options;
    // The same inputs as on the command line are loaded again inside the test. The layout worked
    // out from them matches the image only as long as both lists name the same files in the same
    // order.
    options.map_paths = {dir.file("map.txt")};
    options.scans = {{dir.file("lrt1.txt"), dir.file("trans1.txt")}, {dir.file("lrt2.txt"), dir.file("trans2.txt")}};
    Report report;
    std::string error;
    ASSERT_TRUE(load_report(options, &report, error)) << error;
    LodPlotLayout layout = lod_plot_layout(report.labels, report.thresholds);

    cairo_surface_t* png = cairo_image_surface_create_from_png(dir.file("report.lod.png").c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    // The pixel positions below are taken straight from the layout, so the image must have exactly
    // the layout's size, without scaling.
    EXPECT_EQ(cairo_image_surface_get_width(png), layout.width);
    EXPECT_EQ(cairo_image_surface_get_height(png), layout.height);
    const unsigned char* data = cairo_image_surface_get_data(png);
    // Rows are stepped by the stride in bytes, not by width times four, because cairo may pad a
    // row. The pointer is therefore advanced as bytes first and cast to 32-bit pixels afterwards.
    const int stride = cairo_image_surface_get_stride(png);
    ASSERT_EQ(report.labels.size(), 2u);
    // Label 1 peaks at 25 cM, label 2 at 10 cM.
    const double peak_cm[] = {25.0, 10.0};
    for (std::size_t i = 0; i < report.labels.size(); i++) {
        const PlotArea& a = layout.panels[i];
        int top_row = -1, top_column = -1;
        // Scans the panel from the top row down and each row from left to right, so the first hit
        // is the curve's highest row and its leftmost column there. The inner loop ends by break,
        // the outer one through top_row < 0.
        for (int y = static_cast<int>(a.top); y < static_cast<int>(a.top + a.height) && top_row < 0; y++) {
            const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            // The columns at the left and right edge of the area are skipped, so that what is
            // drawn on the boundary does not take part in the search.
            for (int x = static_cast<int>(a.left) + 2; x < static_cast<int>(a.left + a.width) - 1; x++) {
                if (curve_pixel(row[x])) {
                    top_row = y;
                    top_column = x;
                    break;
                }
            }
        }
        const LabelScan& l = report.labels[i];
        // The peak's cM is written by hand while its LOD is looked up: l.peak.peak is an index
        // into l.lod, the label's points in plot order.
        double column = x_pixel(a, peak_cm[i]);
        double row = y_pixel(a, l.lod[l.peak.peak]);
        // A few pixels of slack allow for the line's width and its blended edge. If no curve pixel
        // was found, both values are still −1 and the comparison fails.
        EXPECT_NEAR(top_column, column, 3.0) << "label " << l.label;
        EXPECT_NEAR(top_row, row, 4.0) << "label " << l.label;
    }
    cairo_surface_destroy(png);
}

// The points of every path of the SVG drawn with one of the stroke
// colours, path by path in the order drawn.
std::vector<std::vector<std::pair<double, double>>> svg_paths(const std::string& svg,
                                                              const std::vector<std::string>& strokes)
{
    // Reads the SVG as plain text. For an element whose stroke matches, the path data is split at
    // blanks, the commands M and L are dropped and the remaining numbers are paired: "M 1 2 L 3 4"
    // becomes (1, 2) and (3, 4). Curves or other commands are not handled; std::stod would throw
    // on their letters.
    std::vector<std::vector<std::pair<double, double>>> paths;
    for (std::size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) {
        // The element reaches from "<path" to its closing "/>", so a stroke found in it belongs to
        // this path and not to a later one.
        std::string element = svg.substr(at, svg.find("/>", at) - at);
        bool wanted = false;
        for (const std::string& stroke : strokes)
            wanted = wanted || element.find("stroke:" + stroke + ";") != std::string::npos;
        if (!wanted)
            continue;
        // The blank in front of d keeps the search from stopping at an id attribute, which also
        // ends in d. The four characters skipped are the blank, the d, the equals sign and the
        // quote.
        std::string d = element.substr(element.find(" d=\"") + 4);
        d = d.substr(0, d.find('"'));
        std::vector<double> numbers;
        std::istringstream in(d);
        for (std::string token; in >> token;)
            if (token != "M" && token != "L")
                numbers.push_back(std::stod(token));
        paths.emplace_back();
        // The bound i + 1 keeps the pair complete; a lone number at the end would be left out
        // instead of read past the vector.
        for (std::size_t i = 0; i + 1 < numbers.size(); i += 2)
            paths.back().push_back({numbers[i], numbers[i + 1]});
    }
    return paths;
}

// The genome-wide plot read back from its SVG: one curve a label, in the
// order of their numbers (label 5 is given first), side by side from left
// to right in alternating colours, each point where the layout puts its cM
// and LOD; the two thresholds across the whole plot.
TEST(Tvcreport, TheGenomeWidePlotHoldsOneCurveALabelInTheirOrder)
{
    TempDir dir;
    write_fixture(dir);
    // Label 5 has two positions and is named first on the command line, so the order of appearance
    // (5, 1, 2) differs from the order of the numbers (1, 2, 5).
    write_file(dir.file("lrt5.txt"), "5 1 4.000000 0.4 -0.2 0.1 0.9 \n5 2 2.000000 0.4 -0.2 0.1 0.9 \n");
    write_file(dir.file("trans5.txt"), "0 0 1.0 2.5 4.0 \n5 1 -1 0 1 \n5 2 -1 0 1 \n");
    // Replaces the fixture's map with one that also lists label 5, since a scanned position that
    // is on no map is refused. Label 5 starts at 3 cM, not at 0.
    write_file(dir.file("map.txt"), std::string(kMap) + "5 1 3\n5 2 8\n");
    RunResult r = run_program({TVCREPORT_BINARY, "--map", dir.file("map.txt"), dir.file("lrt5.txt"),
                               dir.file("trans5.txt"), dir.file("lrt1.txt"), dir.file("trans1.txt"),
                               dir.file("lrt2.txt"), dir.file("trans2.txt"), dir.file("report")});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    ASSERT_TRUE(file_exists(dir.file("report.genome.png")));

    ReportOptions options;
    options.map_paths = {dir.file("map.txt")};
    // Label 5 comes first here too, because report.labels keeps the order in which the scans are
    // given and the expected layout order below consists of indices into it.
    options.scans = {{dir.file("lrt5.txt"), dir.file("trans5.txt")},
                     {dir.file("lrt1.txt"), dir.file("trans1.txt")},
                     {dir.file("lrt2.txt"), dir.file("trans2.txt")}};
    Report report;
    std::string error;
    ASSERT_TRUE(load_report(options, &report, error)) << error;
    GenomePlotLayout layout = genome_plot_layout(report.labels, report.thresholds);
    // The order holds indices into report.labels, sorted by label number: label 1 is at index 1,
    // label 2 at index 2 and label 5 at index 0.
    ASSERT_EQ(layout.order, (std::vector<std::size_t>{1, 2, 0}));

    std::string svg = read_file(dir.file("report.genome.svg"));
    // The two curve colours in the percent notation that the SVG uses. They must match the file's
    // text exactly, as svg_paths compares strings.
    const std::string first = "rgb(12.2%,46.7%,70.6%)", second = "rgb(3.1%,18.8%,42%)";
    auto curves = svg_paths(svg, {first, second});
    ASSERT_EQ(curves.size(), 3u);
    // Three curves in alternating colours give the first colour twice, for labels 1 and 5, and the
    // second once, for label 2. A run that used one colour throughout would still pass the count
    // of three above.
    EXPECT_EQ(svg_paths(svg, {first}).size(), 2u) << "the first and the third curve";
    // Carries the right end of the curve before from one pass to the next, so each curve must
    // begin to the right of where the last one ended.
    double right_of_last = 0.0;
    for (std::size_t k = 0; k < 3; k++) {
        const LabelScan& l = report.labels[layout.order[k]];
        // One path point per scanned position. The assertion also guards the loop below, which
        // uses the index i for both the curve and the label's points.
        ASSERT_EQ(curves[k].size(), l.x.size()) << "label " << l.label;
        EXPECT_GT(curves[k].front().first, right_of_last) << "label " << l.label;
        for (std::size_t i = 0; i < l.x.size(); i++) {
            // cairo keeps coordinates in 1/256 of a unit.
            EXPECT_NEAR(curves[k][i].first, x_pixel(layout.area, l.x[i] + layout.shift[k]), 0.01);
            EXPECT_NEAR(curves[k][i].second, y_pixel(layout.area, l.lod[i]), 0.01);
        }
        right_of_last = curves[k].back().first;
    }
    // The shifts must leave the last curve inside the plot; the 0.01 is the same allowance for
    // rounded coordinates as above.
    EXPECT_LT(right_of_last, layout.area.left + layout.area.width + 0.01);
    // The two threshold lines are found by their own colours, one each, apart from the curves.
    auto lines = svg_paths(svg, {"rgb(85%,55%,0%)", "rgb(80%,10%,10%)"});
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        // The ends are compared exactly, without the allowance used for the curves: a threshold
        // line must begin and end on the area's own edges.
        EXPECT_EQ(line.front().first, layout.area.left);
        EXPECT_EQ(line.back().first, layout.area.left + layout.area.width);
    }
}

// The glyphs of the SVG's text placed inside the area: in the genome-wide
// plot only the peak's label, as the names, ticks, titles and threshold
// labels stand around it.
int svg_glyphs_inside(const std::string& svg, const PlotArea& a)
{
    // Counts the "<use" elements whose origin lies strictly inside the area. Cairo places each
    // glyph of a text by such an element, so a label adds one to the count per character, blanks
    // included.
    int n = 0;
    for (std::size_t at = svg.find("<use"); at != std::string::npos; at = svg.find("<use", at + 1)) {
        std::string element = svg.substr(at, svg.find("/>", at) - at);
        // An element without both coordinates is passed over. The blank before the attribute's
        // name keeps longer names that end in x or y from matching.
        std::size_t x = element.find(" x=\""), y = element.find(" y=\"");
        if (x == std::string::npos || y == std::string::npos)
            continue;
        // Skips the four characters of the attribute's opening; std::stod then stops by itself at
        // the closing quote.
        double px = std::stod(element.substr(x + 4)), py = std::stod(element.substr(y + 4));
        n += px > a.left && px < a.left + a.width && py > a.top && py < a.top + a.height ? 1 : 0;
    }
    return n;
}

// The genome-wide plot rings and names its highest peak only where the
// console says it is one: a flat label beside peaks leaves the ring on
// the highest, labels that are all flat have none (label 3's highest LOD
// is 0.0043, label 4's 0.0022).
TEST(Tvcreport, TheGenomeWidePlotMarksNoPeakWhereEveryLabelIsFlat)
{
    // The highest LRT of label 3 is 0.02, a LOD of 0.02 / 4.605170 = 0.0043; that of label 4 is
    // 0.01, a LOD of 0.0022. Both stay below the 0.01 at which a label counts as having a peak.
    const char* const kFlat3 = "3 1 -0.000001 0.5 -0.25 0.0 0.8 \n3 2 0.000000 0.5 -0.25 0.0 0.8 \n"
                               "3 3 0.020000 0.5 -0.25 0.0 0.8 \n";
    const char* const kFlat4 = "4 1 0.010000 0.5 -0.25 0.0 0.8 \n4 2 0.000000 0.5 -0.25 0.0 0.8 \n";
    struct Case {
        const char* name;
        std::vector<int> scans;  // lrtK.txt and transK.txt
        bool peak;
    };
    // Both cases hold more than one label, which the genome-wide plot needs. They differ in
    // whether some label rises above the flat limit.
    const Case cases[] = {{"a flat label beside two peaks", {1, 2, 3}, true},
                          {"every label flat", {3, 4}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_fixture(dir);
        write_file(dir.file("lrt3.txt"), kFlat3);
        write_file(dir.file("trans3.txt"), "0 0 1.0 2.5 4.0 \n3 1 -1 0 1 \n3 2 -1 0 1 \n3 3 -1 0 1 \n");
        write_file(dir.file("lrt4.txt"), kFlat4);
        write_file(dir.file("trans4.txt"), "0 0 1.0 2.5 4.0 \n4 1 -1 0 1 \n4 2 -1 0 1 \n");
        std::vector<std::string> args = {TVCREPORT_BINARY};
        ReportOptions options;
        // Fills the program's arguments and the options for load_report from the same list, so the
        // layout computed in the test describes the picture the program drew.
        for (int k : c.scans) {
            std::string lrt = dir.file("lrt" + std::to_string(k) + ".txt");
            std::string trans = dir.file("trans" + std::to_string(k) + ".txt");
            args.insert(args.end(), {lrt, trans});
            options.scans.push_back({lrt, trans});
        }
        args.push_back(dir.file("report"));
        RunResult r = run_program(args);
        ASSERT_EQ(r.exit_status, 0) << r.err;
        // The colon belongs to the search: a flat label's line reads "label 3: no peak", which
        // does not contain ": peak at".
        EXPECT_EQ(r.out.find(": peak at") != std::string::npos, c.peak) << r.out;

        Report report;
        std::string error;
        ASSERT_TRUE(load_report(options, &report, error)) << error;
        GenomePlotLayout layout = genome_plot_layout(report.labels, report.thresholds);
        std::string svg = read_file(dir.file("report.genome.svg"));
        // This grey is the stroke of the ring around the peak, so its presence anywhere in the SVG
        // tells whether a peak was marked.
        const bool ring = svg.find("stroke:rgb(35%,35%,35%);") != std::string::npos;
        EXPECT_EQ(ring, c.peak);
        // A glyph a character, spaces among them.
        const std::string label = "LOD 3 on label 1 at position 3";
        // The expected label has 30 characters, so 30 glyphs must lie inside the area when there
        // is a peak and none when there is not. The names, ticks and titles stand outside and do
        // not add to the count.
        EXPECT_EQ(svg_glyphs_inside(svg, layout.area), c.peak ? static_cast<int>(label.size()) : 0);
    }
}

// Each case starts from the good fixture, changes the listed files and expects exit status 1,
// empty standard output, a single line on standard error and an unchanged folder listing.
TEST(Tvcreport, BadInputIsOneLineNamingTheFileAndNothingIsWritten)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> files;  // replaced; nullptr removes it
        const char* expected;  // in the message; {} stands for the folder
    };
    // Marks a file to be deleted. It is different from an empty string, which writes a file of no
    // bytes and has an error of its own.
    const char* const kRemove = nullptr;
    // A map whose last line runs on in one endless number, as a damaged
    // file or a device may: refused at once, not read whole.
    const std::string endless_map = "2 1 0\n2 2 10\n2 3 " + std::string(3 << 20, '9');
    // The last map line is a field of 3 · 2^20 = 3145728 nines without a line break. The message
    // must come from the limit of 512 bytes, not from the missing line break, and quote just the
    // first 40 characters. Both strings are named variables because the case keeps pointers into
    // them, which must stay valid through the loop.
    const std::string endless_map_error =
        "{}/map.txt line 3: a field is longer than 512 bytes (it starts \"" + std::string(40, '9') + "...\")";
    const Case cases[] = {
        {"missing LRT file", {{"lrt1.txt", kRemove}}, "cannot read {}/lrt1.txt: No such file or directory"},
        {"missing transformation file", {{"trans2.txt", kRemove}}, "cannot read {}/trans2.txt: No such file"},
        {"missing map file", {{"map.txt", kRemove}}, "cannot read {}/map.txt: No such file"},
        {"LRT not a number",
         {{"lrt1.txt", "1 1 0.0 0.5 -0.25 0.0 0.8 \n1 2 abc 0.5 -0.25 0.0 0.8 \n"}},
         "{}/lrt1.txt line 2: the LRT is \"abc\", not a finite number"},
        {"LRT not finite", {{"lrt2.txt", "2 1 nan 0.4 -0.2 0.1 0.9 \n"}}, "{}/lrt2.txt line 1: the LRT is \"nan\""},
        {"LRT line short",
         {{"lrt1.txt", "1 1 0.0 0.5 -0.25 0.0 0.8 \n\n1 2 2.7 0.5 -0.25 0.0 \n"}},
         "{}/lrt1.txt line 3: 6 numbers, but line 1 has 7"},
        {"LRT line of too few fields", {{"lrt1.txt", "1 1 0.0 0.5 \n"}},
         "{}/lrt1.txt line 1: expected the scan label, the position, the LRT, beta, s2m and s2p (at least 5 "
         "numbers), found 4"},
        {"position not a whole number", {{"lrt1.txt", "1 1.5 0.0 0.5 -0.25 0.0 0.8 \n"}},
         "{}/lrt1.txt line 1: the position is \"1.5\", not a whole number"},
        {"negative variance", {{"lrt2.txt", "2 1 1.0 0.4 -0.2 0.1 -0.9 \n"}},
         "{}/lrt2.txt line 1: s2p is negative"},
        {"empty LRT file", {{"lrt1.txt", ""}}, "{}/lrt1.txt: the file holds no positions"},
        {"empty transformation file", {{"trans1.txt", "\n"}}, "{}/trans1.txt: the file is empty"},
        {"transformation header", {{"trans1.txt", "1 1 -1.0 0.0 1.0 \n"}},
         "{}/trans1.txt line 1: expected the header \"0 0\""},
        {"trait values out of order", {{"trans2.txt", "0 0 1.0 3.0 2.5 \n"}},
         "{}/trans2.txt line 1: trait value 3 is below the one before"},
        {"lines that disagree",
         {{"trans1.txt", "0 0 1.0 2.5 4.0 \n1 1 -1.0 0.0 1.0 \n1 7 -1.1 0.1 1.2 \n"}},
         "{}/trans1.txt line 3: label 1 position 7, but {}/lrt1.txt line 2 holds label 1 position 2"},
        {"transformation file short", {{"trans1.txt", "0 0 1.0 2.5 4.0 \n1 1 -1.0 0.0 1.0 \n1 2 -1.1 0.1 1.2 \n"}},
         "{}/trans1.txt: the file ends after 2 positions, but {}/lrt1.txt line 3 holds label 1 position 3"},
        {"transformation file long",
         {{"trans2.txt", "0 0 1.0 2.5 4.0 \n2 1 -1 0 1 \n2 2 -1 0 1 \n2 3 -1 0 1 \n2 4 -1 0 1 \n"}},
         "{}/trans2.txt line 5: a position after the last one of {}/lrt2.txt (line 3)"},
        {"transformation values missing",
         {{"trans2.txt", "0 0 1.0 2.5 4.0 \n2 1 -1 0 1 \n2 2 -1 0 \n2 3 -1 0 1 \n"}},
         "{}/trans2.txt line 3: 2 values of log Lambda, but the header has 3 trait values"},
        {"transformation value malformed",
         {{"trans2.txt", "0 0 1.0 2.5 4.0 \n2 1 -1 0 1 \n2 2 -1 0 1 \n2 3 -1 x 1 \n"}},
         "{}/trans2.txt line 4: log Lambda 2 is \"x\", not a finite number"},
        {"map line of two fields", {{"map.txt", "2 1 0\n2 2\n"}},
         "{}/map.txt line 2: expected three fields (label, position, cM), found 2"},
        {"map cM malformed", {{"map.txt", "2 1 0\n2 2 10\n2 3 cM\n"}},
         "{}/map.txt line 3: the cM is \"cM\", not a finite number"},
        {"map lists a position twice", {{"map.txt", "2 1 0\n2 2 10\n\n2 1 5\n"}},
         "{}/map.txt line 4: label 2 position 1 is also on line 1 of {}/map.txt"},
        {"position absent from the map", {{"map.txt", "2 1 0\n2 2 10\n2 3 30\n1 1 0\n1 2 12.5\n1 3 25\n"}},
         "{}/lrt1.txt line 4: label 1 position 4 is on no map"},
        {"a position in two scans",
         {{"lrt2.txt", "2 1 1.0 0.4 -0.2 0.1 0.9 \n1 3 9.2 0.4 -0.2 0.6 0.4 \n"}},
         "{}/lrt2.txt line 2: label 1 position 3 is also on line 3 of {}/lrt1.txt"},
        {"a position twice in one scan",
         {{"lrt2.txt", "2 1 1.0 0.4 -0.2 0.1 0.9 \n2 1 9.2 0.4 -0.2 0.6 0.4 \n"}},
         "{}/lrt2.txt line 2: label 2 position 1 is also on line 1 of {}/lrt2.txt"},
        {"covariates differ between scans", {{"lrt2.txt", "2 1 1.0 0.4 0.1 0.9 \n"}},
         "{}/lrt2.txt line 1: 1 covariates, but {}/lrt1.txt has 2"},
        // Damaged files: the last line cut in the middle of a number, a map
        // that goes back along a label.
        {"LRT file cut mid-number", {{"lrt2.txt", "2 1 1.000000 0.4 -0.2 0.1 0.9 \n2 2 9.21"}},
         "{}/lrt2.txt line 2: the last line ends without a line break; the file is cut short"},
        {"transformation file cut mid-number",
         {{"trans1.txt", "0 0 1.0 2.5 4.0 \n1 1 -1 0 1 \n1 2 -1 0 1 \n1 3 -1 0 1 \n1 4 -1.300000 0.300000 1.6"}},
         "{}/trans1.txt line 5: the last line ends without a line break; the file is cut short"},
        {"map of an endless number", {{"map.txt", endless_map.c_str()}}, endless_map_error.c_str()},
        {"map going back along a label", {{"map.txt", "2 1 0\n2 2 10\n2 3 5\n1 1 0\n1 2 12.5\n1 3 25\n1 4 40\n"}},
         "{}/map.txt line 3: label 2 position 3 is at 5 cM, below the 10 cM of position 2 (line 2); the cM must "
         "not decrease along a label"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_fixture(dir);
        // The remaining files keep their good contents, so the message can only stem from the
        // files changed here.
        for (const auto& [name, text] : c.files) {
            if (text == nullptr)
                std::filesystem::remove(dir.file(name));
            else
                write_file(dir.file(name), text);
        }
        // Taken after the changes and before the run, so the comparison at the end shows exactly
        // what the program added or removed.
        std::set<std::string> before = files_in(dir.path);
        RunResult r = run_program(report_args(dir, true, true));
        std::string expected = c.expected;
        // Puts the folder's path in place of each {}. Some messages name two files, so the search
        // is repeated until no placeholder is left.
        for (std::size_t at; (at = expected.find("{}")) != std::string::npos;)
            expected.replace(at, 2, dir.path);
        EXPECT_EQ(r.exit_status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind("tvcreport: ", 0), 0u) << c.name << ": " << r.err;
        // Looks for the expected text as a part of the line, since some cases give just the
        // beginning of the message; the program's name in front is checked separately above.
        EXPECT_NE(r.err.find(expected), std::string::npos) << c.name << ": " << r.err << "expected: " << expected;
        // Exactly one line break: a second message, or one that ran over several lines, would fail
        // here.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        EXPECT_EQ(files_in(dir.path), before) << c.name << ": an output was written";
    }
}

// First a prefix in a folder that does not exist, then names already taken by something other than
// a regular file. In both the run must end with status 1 and leave nothing behind.
TEST(Tvcreport, AnOutputThatCannotBeWrittenLeavesNoFile)
{
    TempDir dir;
    write_fixture(dir);
    std::vector<std::string> args = report_args(dir, true, true);
    // The prefix is the last argument. Its folder is missing, so the first output, the table, is
    // the one named in the message.
    args.back() = dir.file("missing/report");
    RunResult r = run_program(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tvcreport: cannot create " + dir.file("missing/report") + ".tsv: No such file or directory\n");

    // A name in the way that is no regular file (a folder, a pipe, a
    // device) is refused before anything is written: renamed over, it
    // would itself be replaced.
    struct InTheWay {
        const char* suffix;
        const char* kind;
    };
    // The three kinds sit under three different outputs: a plot, the table and the transformation
    // plot. If the names were checked one by one while writing, the outputs before the blocked one
    // would already exist, and the comparison of the folder would fail.
    for (const InTheWay& w : {InTheWay{".lod.svg", "a folder"}, InTheWay{".tsv", "a pipe"},
                              InTheWay{".transform.png", "a device"}}) {
        SCOPED_TRACE(w.kind);
        TempDir other;
        write_fixture(other);
        std::string in_the_way = other.file("report") + w.suffix;
        if (std::string(w.kind) == "a folder") {
            std::filesystem::create_directory(in_the_way);
            // An entry inside makes the folder non-empty, so a plain removal of the directory
            // could not clear it out of the way.
            std::filesystem::create_directory(in_the_way + "/x");
        } else if (std::string(w.kind) == "a pipe") {
            // Opening a pipe for writing waits until something reads from it. The program has to
            // look at the kind of file before it opens it, or this run would hang.
            ASSERT_EQ(mkfifo(in_the_way.c_str(), 0600), 0);
        } else {
            // Through a link, so that even a faulty run could not replace the device itself.
            std::filesystem::create_symlink("/dev/full", in_the_way);
        }
        args = report_args(other, true, true);
        args.back() = other.file("report");
        // The listing includes the entry in the way, so the check after the run covers both a new
        // output and a blocked name that vanished.
        std::set<std::string> before = files_in(other.path);
        r = run_program(args);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, "tvcreport: " + in_the_way + " is " + w.kind + ", not a regular file; it is not replaced\n");
        EXPECT_EQ(files_in(other.path), before);
        // symlink_status looks at the entry itself and does not follow a link. The link to the
        // device must therefore still be a link; a regular file here would mean that an output was
        // renamed over it.
        std::filesystem::file_status st = std::filesystem::symlink_status(in_the_way);
        EXPECT_NE(st.type(), std::filesystem::file_type::regular);
    }
}

TEST(Tvcreport, AnOutputThatWouldReplaceAnInputIsRefused)
{
    TempDir dir;
    write_fixture(dir);
    // The LRT file under the table's name, which the rename would remove;
    // then an input reached through a link, refused too, as most likely a
    // prefix mistyped.
    std::filesystem::rename(dir.file("lrt1.txt"), dir.file("scan.tsv"));
    // The second transformation file gets a second name that equals an output of the prefix
    // "other". Writing that output would replace the link, not the file behind it, and it is
    // refused all the same.
    std::filesystem::create_symlink(dir.file("trans2.txt"), dir.file("other.lod.svg"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The first prefix contains "/./", so the output's path differs as text from the input's
    // although both lead to one file. The check cannot rest on comparing strings. The messages
    // show the output as the prefix spells it and the input as the command line gave it.
    const Case cases[] = {
        {{dir.file("scan.tsv"), dir.file("trans1.txt"), dir.path + "/./scan"},
         "tvcreport: Fail to write the output file for the report " + dir.path + "/./scan.tsv: it is the LRT file " +
             dir.file("scan.tsv") + ", an input of this run\n"},
        {{dir.file("scan.tsv"), dir.file("trans1.txt"), dir.file("lrt2.txt"), dir.file("trans2.txt"),
          dir.file("other")},
         "tvcreport: Fail to write the output file for the report " + dir.file("other.lod.svg") +
             ": it is the transformation file " + dir.file("trans2.txt") + ", an input of this run\n"},
    };
    for (const Case& c : cases) {
        std::set<std::string> before = files_in(dir.path);
        // Read anew for each case, so that the check afterwards proves the contents and not just
        // the name survived the run.
        std::string kept = read_file(dir.file("scan.tsv"));
        std::vector<std::string> argv = {TVCREPORT_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        RunResult r = run_program(argv);
        EXPECT_EQ(r.exit_status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(files_in(dir.path), before);
        EXPECT_EQ(read_file(dir.file("scan.tsv")), kept);
        // Read under its real name, not through the link, so a write that went through the link to
        // the file would show.
        EXPECT_EQ(read_file(dir.file("trans2.txt")), kTrans2);
    }
}

// Errors in the command line itself end with status 2 and a pointer to --help; a command line that
// parses but names a missing file ends with status 1 and no such hint.
TEST(Tvcreport, CommandLine)
{
    TempDir dir;
    write_fixture(dir);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the whole of standard error
    };
    const std::string hint = " (tvcreport --help lists the options)\n";
    // The file names a, b and c do not exist in the folder. As the expected messages are about the
    // options, the options must be judged before a file is opened. Four paths are refused because
    // pairs plus one prefix make an odd number.
    const Case cases[] = {
        {{"--frobnicate", "a", "b", "c"}, 2, "tvcreport: unknown option \"--frobnicate\"" + hint},
        {{"--map"}, 2, "tvcreport: --map needs a value" + hint},
        {{"--html=yes", "a", "b", "c"}, 2, "tvcreport: --html takes no value" + hint},
        {{"--support-drop", "0", "a", "b", "c"}, 2, "tvcreport: --support-drop needs a LOD above 0, not \"0\"" + hint},
        {{"--support-drop", "x", "a", "b", "c"}, 2, "tvcreport: --support-drop needs a LOD above 0, not \"x\"" + hint},
        {{"--names"}, 2, "tvcreport: --names needs a value" + hint},
        {{"--names=", "a", "b", "c"}, 2, "tvcreport: --names needs a file name" + hint},
        {{"--trait", "a\tb", "a", "b", "c"}, 2, "tvcreport: --trait needs a name without tabs or line breaks" + hint},
        {{"a", "b"}, 2, "tvcreport: expected LRT_FILE TRANSFORMATION_FILE PREFIX" + hint},
        {{"a", "b", "c", "d"}, 2,
         "tvcreport: expected pairs of LRT and transformation files, then PREFIX; found 4 paths" + hint},
        {{}, 2, "tvcreport: expected LRT_FILE TRANSFORMATION_FILE PREFIX" + hint},
        // After "--" a name that starts with '-' is a path.
        {{"--", "-lrt.txt", "trans1.txt", "report"}, 1, "tvcreport: cannot read -lrt.txt: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {TVCREPORT_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // Runs inside the fixture's folder, which is where the relative names in the cases are
        // looked up.
        RunResult r = run_program(argv, dir.path);
        std::string shown = ::testing::PrintToString(c.args);
        EXPECT_EQ(r.exit_status, c.status) << shown;
        EXPECT_EQ(r.err, c.err) << shown;
        EXPECT_EQ(r.out, "") << shown;
    }
    // The unknown option after --help brings no error: the help is printed to standard output and
    // the exit status is 0. The text is compared with report_usage(), so it need not be repeated
    // here.
    RunResult help = run_program({TVCREPORT_BINARY, "--help", "--frobnicate"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_EQ(help.out, report_usage());
    EXPECT_EQ(help.err, "");
    // --map=FILE works as --map FILE, and relative paths are taken from the
    // working folder.
    RunResult r = run_program({TVCREPORT_BINARY, "--map=map.txt", "lrt1.txt", "trans1.txt", "--x"}, dir.path);
    // The last argument, --x, follows the paths and is taken as the prefix instead of being
    // refused as an unknown option.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(read_file(dir.file("--x.tsv")), std::string(kHeader) + kRows1);
}

// --- Names of the study, numbers as people read them.

// Pixels of the LOD plot in rows [top, bottom) and columns [left, right).
std::vector<std::uint32_t> png_block(const std::string& path, int left, int top, int right, int bottom)
{
    // Collects the pixels row by row as 24-bit colours; the mask drops the top byte, which carries
    // no colour. Two blocks are equal only if they have the same number of pixels and the same
    // colours in the same order. An image that cannot be read gives an empty block.
    std::vector<std::uint32_t> block;
    cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(png) != CAIRO_STATUS_SUCCESS)
        return block;
    const unsigned char* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    for (int y = top; y < bottom; y++) {
        const std::uint32_t* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
        for (int x = left; x < right; x++)
            block.push_back(row[x] & 0xffffff);
    }
    cairo_surface_destroy(png);
    return block;
}

// Runs the fixture three times, with a names file, with --trait added and without names, and
// compares the table, the console text, the page and the pixels of the LOD plot.
TEST(Tvcreport, NamesFromTheImportAndTheCommandLine)
{
    TempDir dir;
    write_fixture(dir);
    // Label 1 came from the map's chromosome chr1; label 2 has no name.
    write_file(dir.file("names.tsv"), "FIELD\tINDEX\tNAME\ntrait\t1\tQT\ncovariate\t1\tAGE\ncovariate\t2\tsex\n"
                                      "chromosome\t1\tchr1\n");
    std::vector<std::string> args = report_args(dir, true, true);
    // The options go directly behind the program's name, so they stand before the paths.
    args.insert(args.begin() + 1, {"--names", dir.file("names.tsv"), "--html"});
    args.back() = dir.file("named");
    RunResult r = run_program(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The columns keep their places and the covariates their names; TRAIT
    // comes last.
    std::string rows = std::string(kRows1) + kRows2, named_rows;
    // Appends a tab and the trait's name to each expected row. The step to end + 1 jumps over the
    // line break, and the loop ends when no further break is found, so the rows must end with one.
    for (std::size_t at = 0, end; (end = rows.find('\n', at)) != std::string::npos; at = end + 1)
        named_rows += rows.substr(at, end - at) + "\tQT\n";
    EXPECT_EQ(read_file(dir.file("named.tsv")),
              "LABEL\tPOS\tCM\tLRT\tLOD\tPVALUE\tBETA_AGE\tBETA_sex\tS2M\tS2P\tH2_LOCUS\tH2_POLY\tTRAIT\n" + named_rows);
    // Cuts the console text before the list of files, leaving the two label lines. Label 1 now
    // reads "chromosome 1", while label 2, which the names file does not mention, keeps its plain
    // form.
    EXPECT_EQ(r.out.substr(0, r.out.find("Table:")),
              "chromosome 1: peak at position 3 (25 cM), LOD 3.000, p = 0.000101; 1-LOD support interval 19.8 to "
              "33.4 cM\n"
              "label 2: peak at position 2 (10 cM), LOD 2.000, p = 0.0012; 1-LOD support interval 4.4 to 26.1 cM\n");
    EXPECT_NE(r.out.find("Transformation at the highest peak (chromosome 1 position 3)"), std::string::npos) << r.out;
    std::string page = read_file(dir.file("named.html"));
    EXPECT_NE(page.find("<title>tvcscan report: QT</title>"), std::string::npos);
    EXPECT_NE(page.find("LOD score along chromosome 1, "), std::string::npos);
    EXPECT_NE(page.find("LOD score along label 2, "), std::string::npos);
    EXPECT_NE(page.find("covariates</dt><dd>2: AGE, sex"), std::string::npos);
    EXPECT_NE(page.find(">BETA_AGE<"), std::string::npos);

    // --trait names the trait over the names file's.
    args.insert(args.begin() + 1, {"--trait", "body mass index"});
    // A new prefix keeps the first report's files in place; named.lod.png is compared further
    // down. --trait also stands before --names here and still wins, so the result does not hang on
    // which comes last.
    args.back() = dir.file("renamed");
    r = run_program(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The tab before and the line break after show that the name fills the whole last column of a
    // row.
    EXPECT_NE(read_file(dir.file("renamed.tsv")).find("\tbody mass index\n"), std::string::npos);
    EXPECT_NE(read_file(dir.file("renamed.html")).find("<title>tvcscan report: body mass index</title>"),
              std::string::npos);

    // The plot: the panel titles (above each panel's area) say the names;
    // the curves are the unnamed report's, pixel for pixel.
    ReportOptions options;
    options.map_paths = {dir.file("map.txt")};
    options.scans = {{dir.file("lrt1.txt"), dir.file("trans1.txt")}, {dir.file("lrt2.txt"), dir.file("trans2.txt")}};
    options.names_paths = {dir.file("names.tsv")};
    Report report;
    std::string error;
    ASSERT_TRUE(load_report(options, &report, error)) << error;
    ASSERT_EQ(report.labels.size(), 2u);
    EXPECT_EQ(report.labels[0].title, "Chromosome 1");
    EXPECT_EQ(report.labels[1].title, "Label 2");
    // Writes the report without names into the same folder under the prefix "report", as the
    // picture to compare with.
    ASSERT_EQ(run_program(report_args(dir, true, true)).exit_status, 0);
    // One layout, taken from the named report, serves both pictures. The comparison therefore also
    // requires that names do not move or resize the panels.
    LodPlotLayout layout = lod_plot_layout(report.labels, report.thresholds);
    const PlotArea& a = layout.panels[0];
    const int left = static_cast<int>(a.left), right = static_cast<int>(a.left + a.width);
    const int top = static_cast<int>(a.top), bottom = static_cast<int>(a.top + a.height);
    // The strip from 30 to 2 pixels above the panel, 120 pixels wide, covers the title. It must
    // differ, as one picture says "Chromosome 1" and the other does not.
    EXPECT_NE(png_block(dir.file("named.lod.png"), left, top - 30, left + 120, top - 2),
              png_block(dir.file("report.lod.png"), left, top - 30, left + 120, top - 2));
    // The panel's area itself must be the same in both pictures, so the title did not spill into
    // it.
    EXPECT_EQ(png_block(dir.file("named.lod.png"), left, top, right, bottom),
              png_block(dir.file("report.lod.png"), left, top, right, bottom));
    // The second panel is the control: label 2 has no name in the file, so its title strip has to
    // be equal in both pictures.
    const PlotArea& b = layout.panels[1];
    EXPECT_EQ(png_block(dir.file("named.lod.png"), static_cast<int>(b.left), static_cast<int>(b.top) - 30,
                        static_cast<int>(b.left) + 120, static_cast<int>(b.top) - 2),
              png_block(dir.file("report.lod.png"), static_cast<int>(b.left), static_cast<int>(b.top) - 30,
                        static_cast<int>(b.left) + 120, static_cast<int>(b.top) - 2));
}

// Covers a missing header, an unknown field, two files that contradict each other and covariates
// that do not fit the scans. Each must give status 1, one exact line on standard error and no
// table.
TEST(Tvcreport, BadNamesFilesAreOneLine)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;  // names files in order
        std::string err;                 // after "tvcreport: {dir}/"
    };
    // The files use blanks between the fields, where the other tests use tabs; the cases with a
    // good header get past it either way. A fault that belongs to one line names that line, while
    // a wrong count or a gap, which shows only once the whole file is read, names just the file.
    const Case cases[] = {
        {"no header", {"trait 1 QT\n"}, "n1: the first line must be the header FIELD INDEX NAME"},
        {"unknown field", {"FIELD INDEX NAME\nmarker 1 D1S1\n"},
         "n1 line 2: \"marker\" 1 is none of trait 1, covariate 1, 2, … and chromosome LABEL"},
        {"two trait names", {"FIELD INDEX NAME\ntrait 1 QT\n", "FIELD INDEX NAME\ntrait 1 BMI\n"},
         "n2 line 2: the trait is \"BMI\" here but \"QT\" before"},
        {"a covariate too many", {"FIELD INDEX NAME\ncovariate 1 A\ncovariate 2 B\ncovariate 3 C\n"},
         "n1 names 3 covariates, but the scans have 2"},
        {"a gap in the covariates", {"FIELD INDEX NAME\ncovariate 2 B\n"},
         "n1: covariate 1 has no name, while covariate 2 has one"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_fixture(dir);
        std::vector<std::string> args = report_args(dir, true, true);
        for (std::size_t k = 0; k < c.files.size(); k++) {
            std::string name = "n" + std::to_string(k + 1);
            write_file(dir.file(name), c.files[k]);
            // Inserting at the front reverses the order: after two files the arguments are
            // program, --names, n2, --names, n1. The values are at places 2 and 4, and swapping
            // them puts n1 first again, which the case with two trait names needs because its
            // message blames the second file.
            args.insert(args.begin() + 1, {"--names", dir.file(name)});
        }
        // Later files after earlier ones.
        if (c.files.size() == 2)
            std::swap(args[2], args[4]);
        RunResult r = run_program(args);
        EXPECT_EQ(r.exit_status, 1) << c.what;
        EXPECT_EQ(r.err, "tvcreport: " + dir.path + "/" + c.err + "\n") << c.what;
        EXPECT_FALSE(file_exists(dir.file("report.tsv"))) << c.what;
    }
}

// A label whose LOD stays at or below 0.01 is reported without a peak on the console, on the page
// and in the plot, and small negative LRTs are not shown as a LOD of minus zero.
TEST(Tvcreport, AFlatLabelHasNoPeakAndNoMinusZero)
{
    // Label 3 never rises above LOD 0.01: its LRTs are rounding below 0, 0
    // and 0.02 (LOD 0.0043). The LRT column keeps what the scan wrote.
    TempDir dir;
    write_fixture(dir);
    write_file(dir.file("lrt3.txt"), "3 1 -0.000001 0.5 -0.25 0.0 0.8 \n3 2 0.000000 0.5 -0.25 0.0 0.8 \n"
                                     "3 3 0.020000 0.5 -0.25 0.0 0.8 \n");
    write_file(dir.file("trans3.txt"), "0 0 1.000000 2.500000 4.000000 \n3 1 -1 0 1 \n3 2 -1 0 1 \n3 3 -1 0 1 \n");
    std::vector<std::string> args = report_args(dir, false, true);
    // The third pair goes in before the last argument, which must remain the prefix.
    args.insert(args.end() - 1, {dir.file("lrt3.txt"), dir.file("trans3.txt")});
    args.insert(args.begin() + 1, "--html");
    RunResult r = run_program(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // The line break in front shows that the message is a line of its own, after those of the two
    // labels with peaks.
    EXPECT_NE(r.out.find("\nlabel 3: no peak (LOD at most 0.01 at every position)\n"), std::string::npos) << r.out;
    std::string table = read_file(dir.file("report.tsv"));
    // The LRT of −0.000001 is passed on as written, while its LOD is shown as 0.000000 without a
    // sign and its p as 1.
    EXPECT_NE(table.find("\n3\t1\tNA\t-0.000001\t0.000000\t1\t"), std::string::npos) << table;
    EXPECT_NE(table.find("\n3\t3\tNA\t0.020000\t0.004343\t"), std::string::npos) << table;
    // Six decimals would print a tiny negative LOD as -0.000000. The search covers the whole table
    // and does not hit the LRT column, whose value ends in 1.
    EXPECT_EQ(table.find("-0.000000"), std::string::npos) << table;
    std::string page = read_file(dir.file("report.html"));
    EXPECT_NE(page.find("<td>3</td><td>no peak (LOD at most 0.01)</td>"), std::string::npos);
    EXPECT_EQ(page.find("-0.000000"), std::string::npos);
    EXPECT_EQ(page.find("LOD -0"), std::string::npos);

    // The flat panel has no peak ring or drop line: none of the peak's grey.
    ReportOptions options;
    // Loads the scans in the order of the command line, so that label 3 has index 2 in
    // report.labels and in layout.panels.
    for (int k = 1; k <= 3; k++)
        options.scans.push_back({dir.file("lrt" + std::to_string(k) + ".txt"), dir.file("trans" + std::to_string(k) + ".txt")});
    Report report;
    std::string error;
    ASSERT_TRUE(load_report(options, &report, error)) << error;
    ASSERT_EQ(report.labels.size(), 3u);
    EXPECT_FALSE(report.labels[0].flat);
    EXPECT_TRUE(report.labels[2].flat);
    LodPlotLayout layout = lod_plot_layout(report.labels, report.thresholds);
    // Counts the pixels of a panel that are truly grey, with three equal channels between 80 and
    // 106. The area is taken in by one pixel on the left, the right and the bottom, to keep the
    // border out.
    auto grey = [&](std::size_t panel) {
        const PlotArea& a = layout.panels[panel];
        long n = 0;
        for (std::uint32_t rgb : png_block(dir.file("report.lod.png"), static_cast<int>(a.left) + 1,
                                           static_cast<int>(a.top), static_cast<int>(a.left + a.width) - 1,
                                           static_cast<int>(a.top + a.height) - 1)) {
            int red = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
            n += red == g && g == b && red >= 0x50 && red <= 0x6a ? 1 : 0;
        }
        return n;
    };
    // Panel 0 has a peak and serves as the counter-check: without it, a count of 0 in the flat
    // panel could also mean that the search does not recognise the grey.
    EXPECT_GT(grey(0), 30);
    EXPECT_EQ(grey(2), 0);
}

// A drop of 1.5 in place of 1 lowers the level from 2 to 1.5, so both crossings move outwards, and
// the console names the interval after the drop.
TEST(Tvcreport, SupportDropWidensTheInterval)
{
    TempDir dir;
    write_fixture(dir);
    std::vector<std::string> args = report_args(dir, true, false);
    // Inserted as two arguments, the option and its value, before the paths.
    args.insert(args.begin() + 1, {"--support-drop", "1.5"});
    RunResult r = run_program(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    // Level 1.5 is crossed at 25 − 12.5 · 1.5 / (3 − 0.587501) = 17.23 cM and
    // 25 + 15.25 · 1.5 / (3 − 1.175178) = 37.54 cM.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "label 1: peak at position 3 (25 cM), LOD 3.000, p = 0.000101; 1.5-LOD support interval 17.2 to 37.5 cM");
}

// The first count lines of text.
std::string first_lines(const std::string& text, int count)
{
    // After each step at is the index behind a line break, so the result keeps its last break and
    // does not look like a file cut in the middle of a line. The text must hold at least count
    // line breaks.
    std::size_t at = 0;
    for (int k = 0; k < count && at != std::string::npos; k++)
        at = text.find('\n', at) + 1;
    return text.substr(0, at);
}

// A scan that stopped early holds whole positions, fewer than its mibd file
// lists: with --mibd the report refuses it; without, its console and page
// say how many positions it holds.
TEST(Tvcreport, AScanThatStoppedEarlyIsRefusedWithItsMibdFile)
{
    // This test produces its input with the simulator and the scanner instead of fixed text, so
    // both programs must have been built.
    ASSERT_TRUE(file_exists(TVCSIM_BINARY) && file_exists(TVCSCAN_BINARY));
    TempDir dir;
    // The grid from 0 to 50 in steps of 10 gives six positions, and the fixed seed makes the
    // simulated data repeatable.
    RunResult sim = run_program({TVCSIM_BINARY, "--families", "20", "--grid", "0:50:10", "--seed", "3", dir.path});
    ASSERT_EQ(sim.exit_status, 0) << sim.err;
    RunResult scan = run_program({TVCSCAN_BINARY, "pheno_info.txt", "mibd.txt", "trans.txt", "lrt.txt"}, dir.path);
    ASSERT_EQ(scan.exit_status, 0) << scan.out << scan.err;
    const std::string lrt = read_file(dir.file("lrt.txt")), trans = read_file(dir.file("trans.txt"));
    // Confirms the six positions before the files are cut, because the messages below speak of 3
    // of 6.
    ASSERT_EQ(std::count(lrt.begin(), lrt.end(), '\n'), 6);

    // What a scan killed after its third position leaves.
    write_file(dir.file("lrt3.txt"), first_lines(lrt, 3));
    // Four lines, one more than from the LRT file, since the transformation file begins with its
    // header. The two files then agree with each other, and only the mibd file can reveal the
    // missing positions.
    write_file(dir.file("trans3.txt"), first_lines(trans, 4));
    const std::vector<std::string> killed = {"lrt3.txt", "trans3.txt", "out/report"};
    // The outputs get a folder of their own, so that an empty listing proves nothing was written,
    // whatever lies beside the inputs.
    std::filesystem::create_directory(dir.file("out"));
    // Builds the call as program, options, paths and runs it in the test's folder. That is why the
    // messages show relative names such as lrt3.txt.
    auto report = [&](std::vector<std::string> options, const std::vector<std::string>& paths) {
        options.insert(options.begin(), TVCREPORT_BINARY);
        options.insert(options.end(), paths.begin(), paths.end());
        return run_program(options, dir.path);
    };
    RunResult r = report({"--html", "--mibd", "mibd.txt"}, killed);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "tvcreport: lrt3.txt holds 3 of the 6 positions of label 1 that mibd.txt lists (positions 1 to "
                     "6); position 4 is missing: the scan did not finish\n");
    EXPECT_TRUE(files_in(dir.file("out")).empty());

    // Without the mibd file the report is written and says what it holds.
    r = report({"--html"}, killed);
    // The same short files are accepted here: without the mibd file the program cannot tell how
    // many positions there should be, so it states what it found and that it was not checked.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string said = "Positions: 3 (label 1: 3, positions 1 to 3); not checked against the scans' mibd files "
                             "(--mibd)\n";
    EXPECT_NE(r.out.find(said), std::string::npos) << r.out;
    EXPECT_NE(read_file(dir.file("out/report.html")).find("3 (label 1: 3, positions 1 to 3); not checked"),
              std::string::npos);

    // The whole scan passes; a mibd file of other positions does not.
    r = report({"--mibd", "mibd.txt"}, {"lrt.txt", "trans.txt", "out/report"});
    // The complete scan meets the mibd file it was computed from, and the last console line
    // changes from "not checked" to a confirmation.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.out.find("Positions: 6 (label 1: 6, positions 1 to 6); every position that the mibd files list\n"),
              std::string::npos)
        << r.out;
    struct Case {
        const char* what;
        const char* mibd;
        const char* err;
    };
    // Each file is a header alone: label, first position, last position and map size. In the first
    // case it lists positions 1 to 5, so the scan's sixth line is one too many; in the second it
    // lists a label that no scan holds; in the third two of the four integers are missing.
    const Case cases[] = {
        {"fewer positions listed", "1 1 5 60\n",
         "lrt.txt line 6: label 1 position 6 is not among the positions 1 to 5 that other.txt lists for label 1"},
        {"another label", "2 1 6 60\n", "no scan holds label 2, whose positions 1 to 6 other.txt lists"},
        {"no header", "1 1\n",
         "other.txt: the header must be four integers (scan label, first position, last position, map size), as "
         "tvcscan reads it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(dir.file("other.txt"), c.mibd);
        // The run that passed left its report in this folder. Emptying it before each case makes
        // the check below speak of this run alone.
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        r = report({"--mibd", "other.txt"}, {"lrt.txt", "trans.txt", "out/report"});
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, std::string("tvcreport: ") + c.err + "\n");
        EXPECT_TRUE(files_in(dir.file("out")).empty());
    }
}


// Hands a null model summary to the report and looks for its block on the page, then replaces the
// file with two malformed ones that must be refused.
TEST(Tvcreport, TheNullModelSummaryOnThePage)
{
    TempDir dir;
    write_fixture(dir);
    write_file(dir.file("names.tsv"), "FIELD\tINDEX\tNAME\ntrait\t1\tQT\ncovariate\t1\tAGE\ncovariate\t2\tsex\n");
    // Comment lines with a key and a value come first, then a header and one line per parameter.
    // WALD_P may be NA, as for S2P and H2.
    write_file(dir.file("null.tsv"), "# label 1\n# position 1\n# families 40\n# individuals 120\n# distinct_values 97\n"
                                     "PARAMETER\tESTIMATE\tSE\tWALD_P\nBETA_1\t0.471834\t0.275826\t0.0872\n"
                                     "BETA_2\t0.016501\t0.010851\t0.128\nS2P\t1.508556\t0.934299\tNA\n"
                                     "H2\t0.601364\t0.148470\tNA\n");
    std::vector<std::string> args = report_args(dir, true, true);
    args.insert(args.begin() + 1, {"--html", "--names", dir.file("names.tsv"), "--null-summary", dir.file("null.tsv")});
    RunResult r = run_program(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    std::string page = read_file(dir.file("report.html"));
    // The whole block is compared as one string, so the order of the entries counts too. The key
    // distinct_values appears as "distinct trait values".
    EXPECT_NE(page.find("<h2>The null model</h2>\n<dl>\n<dt>label</dt><dd>1</dd>\n<dt>position</dt><dd>1</dd>\n"
                        "<dt>families</dt><dd>40</dd>\n<dt>individuals</dt><dd>120</dd>\n<dt>distinct trait "
                        "values</dt><dd>97</dd>\n</dl>"),
              std::string::npos);
    // The estimates appear with the digits the file gives them. The rows for BETA_1 and BETA_2
    // gain the covariates' names from the names file; S2P and H2 belong to no covariate and stay
    // as they are.
    EXPECT_NE(page.find("<tr><td>BETA_1 (AGE)</td><td>0.471834</td><td>0.275826</td><td>0.0872</td></tr>\n"
                        "<tr><td>BETA_2 (sex)</td><td>0.016501</td><td>0.010851</td><td>0.128</td></tr>\n"
                        "<tr><td>S2P</td><td>1.508556</td><td>0.934299</td><td>NA</td></tr>\n"
                        "<tr><td>H2</td><td>0.601364</td><td>0.148470</td><td>NA</td></tr>"),
              std::string::npos);

    // Another file under the name is refused with its place.
    write_file(dir.file("null.tsv"), "# label 1\nPARAMETER\tESTIMATE\tSE\tWALD_P\nBETA_1\t0.47\tbig\t0.08\n");
    // The first run already wrote files under the prefix "report". With a new prefix the last
    // check can tell that the refused runs wrote no table.
    args.back() = dir.file("bad");
    r = run_program(args);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tvcreport: " + dir.file("null.tsv") + " line 3: expected a parameter and three numbers (or NA)\n");
    write_file(dir.file("null.tsv"), "LABEL\tPOS\n");
    r = run_program(args);
    // A file without the expected header is refused as a whole, so the message names the file and
    // the header it looked for, but no line.
    EXPECT_EQ(r.err, "tvcreport: " + dir.file("null.tsv") + ": not a tvcscan null model summary (no header PARAMETER "
                     "ESTIMATE SE WALD_P after its comment lines)\n");
    EXPECT_FALSE(file_exists(dir.file("bad.tsv")));
}

}  // namespace
