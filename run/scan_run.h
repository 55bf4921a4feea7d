// tvcscan's run: its set-up from the command line's options (every input
// read and checked, the memory known to fit, the result files opened), the
// scan over its positions, and the console that reports on both.
#pragma once

#include <cstdio>
#include <string>

#include "input/ibd_input.h"
#include "run/progress.h"
#include "run/scan_options.h"
#include "scan/model_data.h"
#include "scan/null_summary.h"
#include "scan/position_fit.h"
#include "scan/position_scan.h"

// The console of a run: standard output, and the progress line on standard
// error, cleared before any last word.
struct RunConsole {
    Progress progress;
    // True once a position's text is on standard output: that text ends in
    // no line break, so a failure line must first end it to stand on its own.
    bool line_open = false;
};

// A run set up to scan. Its parts point at each other: it is made in place
// and never copied. Its storage lives as long as it does.
struct LoadedRun {
    ScanOptions options;
    ModelData model;
    ScanPairs pairs;
    long long positions = 0;
    ResultFiles files;
    // Written whole once the scan is complete; null when not asked for.
    FILE* null_summary_file = nullptr;
    NullSummary summary;
    // How each position is fitted: the workers, the minimiser, and the
    // model's ties, units and null summary above.
    ScanFits fits;

    LoadedRun() = default;
    // Frees the individual map; the model's data frees itself.
    ~LoadedRun();
    LoadedRun(const LoadedRun&) = delete;
    LoadedRun& operator=(const LoadedRun&) = delete;
};

// Sets the run up from options: the model's data (the trait summary line
// goes to standard output on the way), the mibd file and its listed names,
// the workers that fit in memory, then the result files, created only once
// every input is read and the memory is known to fit. Returns the line to
// print when the run cannot go on (an allocation that fails ends the
// process, numerics/fatal_error.h), else an empty string.
std::string load_run(const ScanOptions& options, LoadedRun* run);

// Scans the run's positions, each one's text on the console and lines in the
// result files, with the progress line while it runs. A position whose pairs
// cannot be read, or a result file that takes no more writes, ends the run
// there (the workers may be in the middle of later fits): its line on the
// console, exit status 1.
PairTotals run_scan(LoadedRun& run, RunConsole& console);

// After the scan: the line to print when a result file's buffered writes did
// not all reach it, else an empty string.
std::string check_results_written(const LoadedRun& run);

// Closes the run's files and writes the null model summary file (empty
// when there was no position); the line to print when one fails, else an
// empty string.
std::string close_results(LoadedRun& run);

// Ends the run for a failure: clears the progress and writes the line on
// the console; returns the exit status, 1.
int report_failure(RunConsole& console, const std::string& line);
