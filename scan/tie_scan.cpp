// The scan's handling of tied trait values: the trait value table as read
// (the transformation file's columns), the broken tables of --ties break, and
// per position the break whose LRT is reported.
#include "scan/tie_scan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "numerics/arrays.h"

// Turns the trait table into the tables a scan fits, and writes each position's result back in
// terms of the values as read. prepare_ties runs once before any fit: it stores the read table and
// its group sizes in TieScan and, when ties are broken, builds one rank table per break and points
// the run at the first. fit_scan_position then takes one position through a fit with ties kept, a
// fit of one break, or a fit of every break with the median LRT reported. It reads TieScan without
// changing it and does its work in the caller's workspace.
void prepare_ties(TieHandling ties, long seed, int tie_breaks, RunData& run, TieScan* t)
{
    t->ties = ties;
    t->seed = seed;
    t->breaks = ties == TieHandling::break_ties ? tie_breaks : 1;
    t->read_L = run.EL;
    t->read_loc = run.ElocY;
    // Copies from index 0 as well, so read_values keeps the 1-based indices of the table.
    t->read_values.assign(run.EuniqY, run.EuniqY + run.EL + 1);
    t->group_count.assign(static_cast<std::size_t>(run.EL) + 1, 0);
    tie_group_sizes(run.En, run.Eki, run.ElocY, run.EL, t->group_count.data());
    t->summary = summarise_ties(run.En, run.Eki, run.ElocY, run.EL);
    if (t->ties != TieHandling::break_ties)
        return;
    t->tables = new int**[t->breaks];
    for (int k = 0; k < t->breaks; k++) {
        t->tables[k] = imatrix(1, run.En, 1, run.Ekmax);
        // Break k draws from seed + k: seed 7 with 3 breaks uses seeds 7, 8 and 9.
        break_ties(run.En, run.Eki, run.ElocY, t->read_L, t->seed + k, t->tables[k]);
    }
    // Only after the loop, because every break is drawn from the read table that run.ElocY still
    // points to. EL becomes N, since broken ranks run over 1..N, each once.
    run.ElocY = t->tables[0];
    run.EL = static_cast<int>(t->summary.individuals);
}

bool has_ties(const TieScan& t)
{
    return t.summary.distinct < t.summary.individuals;
}

// Returns the index of a break, not an LRT; lrt must not be empty.
int median_break(const std::vector<double>& lrt)
{
    std::vector<int> order(lrt.size());
    for (std::size_t k = 0; k < order.size(); k++)
        order[k] = static_cast<int>(k);
    // A failed fit's NaN sorts above every number, so the order stays strict.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return !std::isnan(lrt[a]) && (std::isnan(lrt[b]) || lrt[a] < lrt[b]);
    });
    // With an even count this is the upper of the two middle breaks, so the result is one real fit
    // and not an average: LRTs 3.1, 0.4, 2.2, 1.0 order as breaks 1, 3, 2, 0, and order[2] gives
    // break 2.
    return order[order.size() / 2];
}

std::string tie_breaks_line(int label, int position, const std::vector<double>& lrt)
{
    double lo = lrt[0], hi = lrt[0];
    for (double v : lrt) {
        // fmin and fmax pass over a NaN when the other argument is a number, so a failed break
        // doesn't spoil the range.
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    char buf[256];
    std::snprintf(buf, sizeof buf, "tvcscan: %d %d: LRT over %zu tie breaks from %f to %f, the median reported\n",
                  label, position, lrt.size(), lo, hi);
    return buf;
}

// Reads w.ELambda by rank, so it must run before the next fit in w. With group sizes 2 and 1, the
// first column is the mean of log Λ at ranks 1 and 2, the second log Λ at rank 3.
std::string broken_transformation_line(const FitWorkspace& w, const TieScan& t, int label, int position,
                                      const CovariateUnits* units, const double* x)
{
    std::vector<double> column(static_cast<std::size_t>(t.read_L) + 1);
    group_mean_transformation(t.read_L, t.group_count.data(), w.ELambda, column.data());
    if (units != nullptr && units->any) {
        const double shift = transformation_shift(units, x);
        for (int l = 1; l <= t.read_L; l++)
            column[l] = column[l] + shift;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d %d ", label, position);
    std::string line = buf;
    for (int l = 1; l <= t.read_L; l++) {
        std::snprintf(buf, sizeof buf, "%f ", column[l]);
        line += buf;
    }
    line += "\n";
    return line;
}

int tie_break_count(const TieScan* t)
{
    return t != nullptr && t->ties == TieHandling::break_ties ? t->breaks : 1;
}

void fit_scan_position(FitWorkspace& w, const TieScan* t, int label, int position, bool first, double* x,
                       PositionOutput* out, const FitFunctions& model, FamilyContributions* families,
                       NullFitStore* nulls, const CovariateUnits* units)
{
    const bool diagnose = first && t != nullptr && has_ties(*t);
    if (t == nullptr || t->ties != TieHandling::break_ties) {
        FitReport report;
        report.measure_null_residual = diagnose;
        fit_position(w, label, position, x, out, model, &report, families, nulls, units);
        if (diagnose)
            out->err += tie_diagnostic_kept(t->summary, report.null_residual);
        return;
    }

    // One break fits straight into out, so that a fatal error of the kit
    // leaves its console text where the worker looks for it.
    const int K = t->breaks;
    if (K == 1) {
        w.ElocY = t->tables[0];
        FitReport report;
        report.measure_null_residual = diagnose;
        fit_position(w, label, position, x, out, model, &report, families, nulls, units);
        // Assigned, not appended: the line must have one column per value as read, not one per
        // rank.
        out->trans = report.failed ? failed_line(label, position, t->read_L) + "\n"
                                   : broken_transformation_line(w, *t, label, position, units, x);
        if (diagnose)
            out->err += tie_diagnostic_broken(t->summary, report.null_residual, t->seed);
        return;
    }

    // Each break's fit fills buffers of its own, its console text (with any
    // singular-matrix line) included; the reported break's are kept.
    std::vector<PositionOutput> fits(static_cast<std::size_t>(K));
    std::vector<double> lrt(static_cast<std::size_t>(K));
    std::string diagnostics;
    std::string* console = w.kit.console_buffer;
    int failed = -1;  // the first break whose fit failed
    for (int k = 0; k < K; k++) {
        w.ElocY = t->tables[k];
        FitReport report;
        report.measure_null_residual = diagnose;
        w.kit.console_buffer = console != nullptr ? &fits[k].console : nullptr;
        // With several breaks nulls must point to one store per break.
        fit_position(w, label, position, x, &fits[k], model, &report, families,
                     nulls != nullptr ? &nulls[k] : nullptr, units);
        fits[k].trans = report.failed ? failed_line(label, position, t->read_L) + "\n"
                                      : broken_transformation_line(w, *t, label, position, units, x);
        lrt[k] = report.lrt;
        if (report.failed && failed < 0)
            failed = k;
        if (diagnose)
            diagnostics += tie_diagnostic_broken(t->summary, report.null_residual, t->seed + k);
        diagnostics += fits[k].err;
    }
    // The buffers in fits end with this call, so the workspace must not keep pointing at one.
    w.kit.console_buffer = console;
    // Without one break's LRT there is no median: the position fails with it.
    const int m = failed >= 0 ? failed : median_break(lrt);
    // If breaks 2 and 4 fail, m is 2 and that break's failure line is written.
    out->failed = failed >= 0;
    out->console += fits[m].console;
    out->trans += fits[m].trans;
    out->lrt += fits[m].lrt;
    out->per_family += fits[m].per_family;
    out->err += diagnostics;
    out->err += tie_breaks_line(label, position, lrt);
    out->null_estimates = std::move(fits[0].null_estimates);
}
