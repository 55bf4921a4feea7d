// The scan over positions: each position's pairs read in order, its fits run
// on one of several worker threads, its output written in order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "scan/null_summary.h"
#include "scan/position_fit.h"
#include "scan/tie_scan.h"

struct PositionScan {
    int label = 0;
    int first = 0;
    int last = -1;
    // The name listed for each position, first..last.
    const std::vector<std::string>* listed = nullptr;
    const char* mibd_path = "";
    int** map = nullptr;
    int map_size = 0;
    FILE* trans = nullptr;
    FILE* lrt = nullptr;
    // The per-family file; not null: every position's rows are written to it.
    FILE* per_family = nullptr;
    int threads = 1;
    FitFunctions model = kFamilyModelFit;
    // How tied trait values are fitted; null: the run's table as it is.
    const TieScan* ties = nullptr;
    // Not null: the null model at the first position is summarised here,
    // and its block goes to standard error after that position's lines.
    NullSummary* null_summary = nullptr;
    // How the model's covariates differ from those read; null: not at all.
    const CovariateUnits* units = nullptr;
    // Writes a position's lines for standard error, on the main thread right
    // after its output; null: straight to standard error.
    void (*message)(const std::string& text) = nullptr;
    // Called on the main thread after each position's output is written.
    void (*written)() = nullptr;
    // Ends the run with this line on the console and the cause, when not
    // empty, on standard error; must not return.
    void (*fail)(const std::string& line, const std::string& cause) = nullptr;
    // Called on the main thread just before a fatal error of the kit in a fit
    // ends the run, when not null.
    void (*ending)() = nullptr;
};

// Within-family pairs that had no record, over the scan, and at how many
// positions.
struct PairTotals {
    long missing_pairs = 0;
    long positions = 0;
    // Positions written without estimates (PositionOutput::failed).
    long failed_positions = 0;
};

// Runs positions first..last. The console and both files receive exactly what
// a run fitting one position after the other would write. A position whose
// pairs cannot be read ends the run through scan.fail once every earlier
// position is written; a fatal error of the kit in a fit ends it likewise, with
// that position's console text so far and the kit's three lines (exit 1).
PairTotals scan_positions(const PositionScan& scan);

// The number of workers when --threads is not given: the processors this
// process may run on, lowered so that that many inverse Hessians of a model
// with n parameters take at most half the physical memory (n = 0: no inverse
// Hessian, as with the limited-memory minimiser); at least 1.
int default_thread_count(long n);
