// Reading the per-family file for the peaks, the table of the largest shares
// and the plot of the shares at one position.
#include "report/family_shares_report.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "io/line_reader.h"
#include "io/text_input.h"
#include "scan/per_family.h"
#include "report/plot_canvas.h"
#include "report/report_table.h"

namespace {

// The first four fields are whole numbers and the last three are decimals; read_one_file picks
// them by index, so this count and its name arrays have to change together.
constexpr std::size_t kFields = 7;
// A row is seven fields of at most kMaxTokenLength bytes and their tabs: a
// longer line is a damaged file, refused before it is read whole.
constexpr std::size_t kMaxRowLength = kFields * (kMaxTokenLength + 1);

// Splits at each tab and keeps empty fields, so a line with n tabs gives n + 1 fields: "a\t\tb"
// gives three, and an empty line gives one empty field. That lets the caller tell a missing column
// from an empty one by the count alone. The views point into the caller's line and are valid only
// until that line is changed.
std::vector<std::string_view> tab_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t at = 0;
    for (;;) {
        std::size_t tab = line.find('\t', at);
        if (tab == std::string_view::npos) {
            fields.push_back(line.substr(at));
            return fields;
        }
        fields.push_back(line.substr(at, tab - at));
        at = tab + 1;
    }
}

std::string place(const std::string& path, long long line)
{
    return path + " line " + std::to_string(line) + ": ";
}

std::string position_name(int label, int position)
{
    return "label " + std::to_string(label) + " position " + std::to_string(position);
}

}  // namespace

// For 100 families this is 2 · (5e-7 + 5e-9) = 1.01e-6; the LRT's rounding outweighs that of the
// shares until there are about 10,000 families.
double share_sum_tolerance(std::size_t families)
{
    // 5·10⁻⁷ for the LRT's rounding, 5·10⁻¹¹ for each share's, and as much
    // again for the rounding of the sums themselves.
    return 2.0 * (5e-7 + 5e-11 * static_cast<double>(families));
}

namespace {

// Appends the rows of one file to the entries of found that index points to. It is called once for
// each path with the same found, so the family numbers of a position go on from where an earlier
// file left them: a second file that starts the same position again at family 1 is refused.
bool read_one_file(const std::string& path, const std::map<std::pair<int, int>, std::size_t>& index,
                   std::vector<PositionShares>* found, std::string& error)
{
    LineReader in;
    std::string why;
    if (!open_lines(path, &in, why)) {
        error = "cannot read the per-family file " + path;
        return false;
    }
    // Set before the first next_line, so that the limit covers the header line too.
    in.max_line = kMaxRowLength;

    std::string line;
    long long number = 0;
    // The last character of kPerFamilyHeader is left off, and line must equal the rest exactly.
    const std::string header(kPerFamilyHeader, std::char_traits<char>::length(kPerFamilyHeader) - 1);
    while (next_line(&in, line, why)) {
        number++;
        if (number == 1) {
            // An exact match fixes the order of the columns, which is what allows the fields below
            // to be read by index.
            if (line != header) {
                std::string names = header;
                // Tabs become spaces so that the column names read well inside a one-line message.
                for (char& c : names)
                    c = c == '\t' ? ' ' : c;
                error = place(path, 1) + "the header is not that of a tvcscan per-family file (" + names +
                        ", tab-separated)";
                return false;
            }
            continue;
        }
        std::vector<std::string_view> f = tab_fields(line);
        // This check has to come before the loops below, which read f[0] to f[6] without looking
        // at the size again.
        if (f.size() != kFields) {
            error = place(path, number) + std::to_string(f.size()) + " tab-separated fields, not " +
                    std::to_string(kFields);
            return false;
        }
        int label = 0, position = 0;
        FamilyShare row;
        const char* const names[] = {"LABEL", "POSITION", "FAMILY", "SIZE"};
        // Runs parallel to names: the i-th field is parsed into the i-th target and reported under
        // the i-th name.
        int* ints[] = {&label, &position, &row.family, &row.size};
        for (std::size_t i = 0; i < 4; i++) {
            if (parse_int(f[i], ints[i]) != IntParse::ok) {
                error = place(path, number) + names[i] + " is " + quoted_token(f[i]) + ", not a whole number";
                return false;
            }
        }
        // The same scheme for the last three fields, which start at f[4].
        double* numbers[] = {&row.null_li, &row.full_li, &row.share};
        const char* const number_names[] = {"NULL_LOGLIK", "FULL_LOGLIK", "SHARE"};
        for (std::size_t i = 0; i < 3; i++) {
            if (!parse_number(f[4 + i], numbers[i])) {
                error = place(path, number) + number_names[i] + " is " + quoted_token(f[4 + i]) + ", not a number";
                return false;
            }
        }
        // Rows of other positions are dropped only here, after all their fields have been parsed,
        // so a damaged row is reported even where its position is not wanted.
        auto at = index.find({label, position});
        if (at == index.end())
            continue;
        PositionShares& p = (*found)[at->second];
        // With families 1 and 2 stored, only family 3 is accepted, which rules out gaps, repeats
        // and a changed order in one test. It also keeps family k at families[k - 1] and every
        // family number at 1 or more, as the lookups in ids need.
        if (row.family != static_cast<int>(p.families.size()) + 1) {
            error = place(path, number) + "family " + std::to_string(row.family) + " of " +
                    position_name(label, position) + " where family " + std::to_string(p.families.size() + 1) +
                    " comes next";
            return false;
        }
        p.families.push_back(row);
    }
    // The loop ends on a failed read as well as at the end of the file; a message in why tells the
    // two apart.
    if (!why.empty()) {
        error = why;
        return false;
    }
    // Not even a header was read. A file with a header and no rows passes here, and the caller
    // then reports any wanted position that is left without families.
    if (number == 0) {
        error = path + " is empty, not a tvcscan per-family file";
        return false;
    }
    return true;
}

}  // namespace

// Each entry of found starts as a copy of the wanted one without its families, so label, position
// and LRT carry over and the order stays that of wanted. The sums are checked only after all files
// are read. On failure found may be partly filled and should not be used.
bool read_position_shares(const std::vector<std::string>& paths, const std::vector<PositionShares>& wanted,
                          std::vector<PositionShares>* found, std::string& error)
{
    std::map<std::pair<int, int>, std::size_t> index;
    found->assign(wanted.begin(), wanted.end());
    for (std::size_t k = 0; k < wanted.size(); k++) {
        (*found)[k].families.clear();
        // The wanted positions must be distinct: for a repeated one the map keeps the last entry,
        // and the earlier entry would get no rows and fail the check below.
        index[{wanted[k].label, wanted[k].position}] = k;
    }
    for (const std::string& path : paths) {
        if (!read_one_file(path, index, found, error))
            return false;
    }
    const std::string files = paths.size() == 1 ? paths[0] : "the per-family files";
    for (const PositionShares& p : *found) {
        if (p.families.empty()) {
            error = files + " hold" + (paths.size() == 1 ? "s" : "") + " no rows for " +
                    position_name(p.label, p.position) + ", a peak of the scans";
            return false;
        }
        // Summed in family order, as tvcscan sums the contributions.
        double sum = 0.0;
        for (const FamilyShare& s : p.families)
            sum = sum + s.share;
        // Written as a negated <= so that a NaN sum is refused too, since any comparison with NaN
        // is false. An infinite share fails as well, so the shares that pass are finite and can be
        // sorted.
        if (!(std::fabs(sum - p.lrt) <= share_sum_tolerance(p.families.size()))) {
            error = files + ": the shares at " + position_name(p.label, p.position) + " add up to " + fixed_cell(sum) +
                    ", not to its LRT " + fixed_cell(p.lrt) + ": not a per-family file of these scans";
            return false;
        }
    }
    return true;
}

// Sorts indices and leaves p as it is: shares 1.0, 3.0, 1.0 give 1, 0, 2. The comparison needs
// shares without NaN, which the sum check in read_position_shares ensures.
std::vector<std::size_t> families_by_share(const PositionShares& p)
{
    std::vector<std::size_t> order(p.families.size());
    for (std::size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return p.families[a].share > p.families[b].share; });
    return order;
}

std::string top_families_text(const std::vector<PositionShares>& peaks, const std::vector<std::string>& ids)
{
    std::string text = std::string("LABEL\tPOS\tLRT\tRANK\tFAMILY\tSIZE\tSHARE\tPERCENT_OF_LRT") +
                       (ids.empty() ? "\n" : "\tPEDIGREE_FAMILY\n");
    for (const PositionShares& p : peaks) {
        std::vector<std::size_t> order = families_by_share(p);
        // r is the rank from 0 and order[r] the family's place in p.families; a position with
        // fewer than kTopFamilies families just gives fewer rows.
        for (std::size_t r = 0; r < order.size() && r < kTopFamilies; r++) {
            const FamilyShare& s = p.families[order[r]];
            // A share of 2.5 in an LRT of 10 gives 25.00. Shares may be negative, so a percentage
            // can be below 0, and that of another family above 100.
            text += std::to_string(p.label) + "\t" + std::to_string(p.position) + "\t" + fixed_cell(p.lrt) + "\t" +
                    std::to_string(r + 1) + "\t" + std::to_string(s.family) + "\t" + std::to_string(s.size) + "\t" +
                    fixed_cell(s.share) + "\t" + (p.lrt > 0.0 ? number_text("%.2f", 100.0 * s.share / p.lrt) : "NA");
            // ids must reach at least to the largest family number shown, as the index is not
            // checked here.
            if (!ids.empty())
                text += "\t" + ids[static_cast<std::size_t>(s.family) - 1];
            text += "\n";
        }
    }
    return text;
}

namespace {

constexpr Color kTextColor{0.1, 0.1, 0.1};
constexpr Color kGainColor{0.122, 0.467, 0.706};  // a share for the locus
constexpr Color kLossColor{0.85, 0.45, 0.0};      // a share against it
constexpr Color kLrtColor{0.8, 0.1, 0.1};
constexpr double kMarginLeft = 80.0;
constexpr double kMarginRight = 30.0;
// Leaves room for the title at y = 26 and the line of named families at y = 50.
constexpr double kMarginTop = 70.0;
constexpr double kMarginBottom = 62.0;
// Families named in the plot's subtitle.
constexpr std::size_t kNamedFamilies = 5;
constexpr std::size_t kMinFamilySlots = 10;

// Adds 5% of the range at both ends, so 0 to 10 becomes -0.5 to 10.5. The pad is worked out before
// either end moves, which keeps the two sides equal.
void pad_range(double* lo, double* hi)
{
    widen_range(lo, hi);
    double pad = 0.05 * (*hi - *lo);
    *lo -= pad;
    *hi += pad;
}

}  // namespace

// Both panels use the one order from families_by_share, so the i-th bar on the left is the i-th
// step of the curve on the right. With no families the axes and the LRT line are still drawn.
void draw_share_plot(cairo_t* cr, const PositionShares& p, const std::string& where, const std::vector<std::string>& ids)
{
    std::vector<std::size_t> order = families_by_share(p);
    const std::size_t n = order.size();
    // Since the shares are in falling order, the running sum climbs through the positive ones and
    // then drops: 3, 1, -0.5 gives 3, 4, 3.5.
    std::vector<double> sorted(n), running(n);
    double sum = 0.0;
    for (std::size_t i = 0; i < n; i++) {
        sorted[i] = p.families[order[i]].share;
        sum += sorted[i];
        running[i] = sum;
    }

    set_color(cr, kTextColor);
    set_font(cr, 15.0, true);
    draw_text(cr, 20.0, 26.0, "Families' shares of the LRT at " + where + ": LRT " + short_number(p.lrt, 4), Align::left);
    std::string named = "largest: ";
    for (std::size_t i = 0; i < n && i < kNamedFamilies; i++)
        named += (i ? ", " : "") + std::string("family ") +
                 (ids.empty() ? std::to_string(p.families[order[i]].family)
                              : ids[static_cast<std::size_t>(p.families[order[i]].family) - 1]) +
                 " (" +
                 short_number(sorted[i], 3) + ")";
    set_font(cr, 12.0);
    draw_text(cr, 20.0, 50.0, named, Align::left);

    const double panel = 0.5 * kSharePlotWidth;
    PlotArea left;
    left.left = kMarginLeft;
    left.top = kMarginTop;
    left.width = panel - kMarginLeft - kMarginRight;
    left.height = kSharePlotHeight - kMarginTop - kMarginBottom;
    // Room for at least kMinFamilySlots bars, so that the ticks fall on whole
    // numbers of families.
    left.x_min = 0.5;
    // Bar i covers i + 0.5 to i + 1.5 and so is centred on the whole number i + 1; three families
    // still get an axis up to 10.5.
    left.x_max = static_cast<double>(std::max(n, kMinFamilySlots)) + 0.5;
    // The last sorted share is the smallest and the first the largest. Zero is always within the
    // range because the bars stand on it.
    double lo = std::min(0.0, sorted.empty() ? 0.0 : sorted.back());
    double hi = std::max(0.0, sorted.empty() ? 0.0 : sorted.front());
    pad_range(&lo, &hi);
    left.y_min = lo;
    left.y_max = hi;
    draw_axes(cr, left, "families, largest share first", "share of the LRT");
    // One bar a family, from 0 to its share.
    const double bar = x_pixel(left, 1.0) - x_pixel(left, 0.0);
    // Bars of 4 pixels or less are drawn without gaps, which would otherwise take up much of their
    // width; the floor of 0.5 below keeps the thinnest ones visible.
    const double gap = bar > 4.0 ? 0.15 * bar : 0.0;
    for (std::size_t i = 0; i < n; i++) {
        double x0 = x_pixel(left, static_cast<double>(i) + 0.5) + gap;
        double y0 = y_pixel(left, 0.0), y1 = y_pixel(left, sorted[i]);
        set_color(cr, sorted[i] >= 0.0 ? kGainColor : kLossColor);
        // The smaller y is the upper edge, so the same call serves bars above and below zero.
        cairo_rectangle(cr, x0, std::min(y0, y1), std::max(bar - 2.0 * gap, 0.5), std::fabs(y1 - y0));
        cairo_fill(cr);
    }

    PlotArea right = left;
    right.left = panel + kMarginLeft;
    // The curve starts at 0 families with a sum of 0, half a unit to the left of where the bars
    // begin.
    right.x_min = 0.0;
    // The range has to hold zero, the LRT and every running sum, as the sum can rise above its
    // final value before the negative shares bring it down.
    double r_lo = std::min({0.0, p.lrt}), r_hi = std::max({0.0, p.lrt});
    for (double v : running) {
        r_lo = std::min(r_lo, v);
        r_hi = std::max(r_hi, v);
    }
    pad_range(&r_lo, &r_hi);
    right.y_min = r_lo;
    right.y_max = r_hi;
    draw_axes(cr, right, "number of families, largest share first", "running sum of the shares");
    cairo_save(cr);
    cairo_rectangle(cr, right.left, right.top, right.width, right.height);
    cairo_clip(cr);
    set_color(cr, kLrtColor);
    const double dashes[] = {7.0, 4.0};
    cairo_set_dash(cr, dashes, 2, 0.0);
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, right.left, y_pixel(right, p.lrt));
    cairo_line_to(cr, right.left + right.width, y_pixel(right, p.lrt));
    cairo_stroke(cr);
    // Back to a solid line, or the running sum would be dashed as well.
    cairo_set_dash(cr, nullptr, 0, 0.0);
    set_color(cr, kGainColor);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, x_pixel(right, 0.0), y_pixel(right, 0.0));
    for (std::size_t i = 0; i < n; i++)
        cairo_line_to(cr, x_pixel(right, static_cast<double>(i) + 1.0), y_pixel(right, running[i]));
    cairo_stroke(cr);
    cairo_restore(cr);
    // cairo_restore has brought back the earlier colour and removed the clip, so the colour is set
    // again and the label may reach past the panel.
    set_color(cr, kLrtColor);
    set_font(cr, 12.0);
    // Below the line, midway, where the running sum of a peak stands above it.
    draw_text(cr, right.left + 0.5 * right.width, y_pixel(right, p.lrt) + 16.0, "LRT " + short_number(p.lrt, 4),
              Align::center);
}
