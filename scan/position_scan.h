// The scan over positions: each position's pairs read in order, its fits run
// on one of several worker threads, its output written in order.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "input/ibd_input.h"
#include "scan/null_summary.h"
#include "scan/position_fit.h"
#include "scan/tie_scan.h"

// How each position is fitted.
struct ScanFits {
    int threads = 1;
    FitFunctions model = kFamilyModelFit;
    // How tied trait values are fitted; null: the run's table as it is.
    const TieScan* ties = nullptr;
    // Not null: the null model at the first position is summarised here,
    // and its block goes to standard error after that position's lines.
    NullSummary* null_summary = nullptr;
    // How the model's covariates differ from those read; null: not at all.
    const CovariateUnits* units = nullptr;
};

// What the run does beside the scan, on the main thread, each with context.
// Null hooks do nothing, but for message: straight to standard error.
struct ScanHooks {
    void* context = nullptr;
    // Writes a position's lines for standard error right after its output.
    void (*message)(void* context, const std::string& text) = nullptr;
    // After each position's output is written.
    void (*written)(void* context) = nullptr;
    // Ends the run with this line on the console and the cause, when not
    // empty, on standard error; must not return, for the workers may be in
    // the middle of later positions' fits.
    void (*fail)(void* context, const std::string& line, const std::string& cause) = nullptr;
    // Just before a fatal error of the kit in a fit ends the run.
    void (*ending)(void* context) = nullptr;
};

struct PositionScan {
    // The run's data, which the workers' workspaces read.
    const RunData* run = nullptr;
    // The positions first..last of the mibd file, their listed pair files
    // and the individual map.
    const ScanPairs* pairs = nullptr;
    ResultFiles files;
    ScanFits fits;
    ScanHooks hooks;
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
// pairs cannot be read ends the run through scan.hooks.fail once every earlier
// position is written; a fatal error of the kit in a fit ends it likewise, with
// that position's console text so far and the kit's three lines (exit 1).
PairTotals scan_positions(const PositionScan& scan);

// The number of workers when --threads is not given: the processors this
// process may run on, lowered so that that many inverse Hessians of a model
// with n parameters take at most half the physical memory (n = 0: no inverse
// Hessian, as with the limited-memory minimiser); at least 1.
int default_thread_count(long n);
