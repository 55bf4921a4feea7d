// tvcreport --per-family: which families make each peak, from the per-family
// file of tvcscan --per-family; a table of the largest shares at each peak and
// a plot of all shares at the highest one.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <cairo.h>

struct FamilyShare {
    int family = 0;
    int size = 0;
    double null_li = 0.0;
    double full_li = 0.0;
    double share = 0.0;
};

// The rows of one position, in family order.
struct PositionShares {
    int label = 0;
    int position = 0;
    double lrt = 0.0;  // from the LRT file, for the check and the percentages
    std::vector<FamilyShare> families;
};

// Reads per-family files, keeping the rows of the positions wanted (label,
// position, LRT); every line is checked. Each wanted position must be in one
// of them, its families numbered 1, 2, … in order, and its shares must add
// up to its LRT within what the written decimals allow, or the files are not
// of these scans. False with one line naming the file and line, or the
// position.
bool read_position_shares(const std::vector<std::string>& paths, const std::vector<PositionShares>& wanted,
                          std::vector<PositionShares>* found, std::string& error);

// Slack on |Σ shares − LRT|: the LRT file's six decimals, ten for each share.
double share_sum_tolerance(std::size_t families);

// Indices into p.families by share, largest first; equal shares in family order.
std::vector<std::size_t> families_by_share(const PositionShares& p);

// Rows shown per peak in the table.
constexpr std::size_t kTopFamilies = 10;

// LABEL POS LRT RANK FAMILY SIZE SHARE PERCENT_OF_LRT, tab-separated, up to
// kTopFamilies rows per position in the order given; the percentage is NA
// where the LRT is not positive. With family identifiers (ids[k − 1] for
// family k) a last column PEDIGREE_FAMILY gives each family's.
std::string top_families_text(const std::vector<PositionShares>& peaks, const std::vector<std::string>& ids = {});

constexpr int kSharePlotWidth = 1100;
constexpr int kSharePlotHeight = 440;

// Two panels at one position: every family's share, largest first, the top
// ones named; and the running sum of the shares so ordered, which ends at the
// LRT, against the number of families.
// Families are named by ids[k − 1] when ids is not empty.
void draw_share_plot(cairo_t* cr, const PositionShares& p, const std::string& where,
                     const std::vector<std::string>& ids = {});
