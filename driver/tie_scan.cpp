// The scan's handling of tied trait values: the trait value table as read
// (the transformation file's columns), the broken tables of --ties break, and
// per position the break whose LRT is reported.
#include "driver/tie_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "model/state.h"
#include "numerics/arrays.h"

void prepare_ties(const ScanOptions& options, TieScan* t)
{
    t->ties = options.ties;
    t->seed = options.seed;
    t->breaks = options.ties == TieHandling::break_ties ? options.tie_breaks : 1;
    t->read_L = EL;
    t->read_values.assign(EuniqY, EuniqY + EL + 1);
    t->group_count.assign(static_cast<std::size_t>(EL) + 1, 0);
    tie_group_sizes(En, Eki, ElocY, EL, t->group_count.data());
    t->summary = summarise_ties(En, Eki, ElocY, EL);
    if (t->ties != TieHandling::break_ties)
        return;
    t->tables = new int**[t->breaks];
    for (int k = 0; k < t->breaks; k++) {
        t->tables[k] = imatrix(1, En, 1, Ekmax);
        break_ties(En, Eki, ElocY, t->read_L, t->seed + k, t->tables[k]);
    }
    ElocY = t->tables[0];
    EL = static_cast<int>(t->summary.individuals);
}

bool has_ties(const TieScan& t)
{
    return t.summary.distinct < t.summary.individuals;
}

int median_break(const std::vector<double>& lrt)
{
    std::vector<int> order(lrt.size());
    for (std::size_t k = 0; k < order.size(); k++)
        order[k] = static_cast<int>(k);
    // A failed fit's NaN sorts above every number, so the order stays strict.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return !std::isnan(lrt[a]) && (std::isnan(lrt[b]) || lrt[a] < lrt[b]);
    });
    return order[order.size() / 2];
}

std::string tie_breaks_line(int label, int position, const std::vector<double>& lrt)
{
    double lo = lrt[0], hi = lrt[0];
    for (double v : lrt) {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, "tvcscan: %d %d: LRT over %zu tie breaks from %f to %f, the median reported\n",
                  label, position, lrt.size(), lo, hi);
    return buf;
}
