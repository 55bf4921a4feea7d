// The scan's command line: options before the four paths, "--" ends them.
#pragma once

#include <string>

#include "io/command_line.h"
#include "scan/tie_scan.h"

enum class MinimizerKind { dense, lbfgs };

struct ScanOptions {
    // Worker threads for the positions; 0 until chosen from the machine.
    int threads = 0;
    // How tied trait values enter the model, and the draws that break them.
    TieHandling ties = TieHandling::keep;
    long seed = 1;
    int tie_breaks = 1;
    // The minimiser of both fits, and the stored pairs of the limited-memory one.
    MinimizerKind minimizer = MinimizerKind::dense;
    int lbfgs_memory = 10;
    // Progress on standard error: -1 when standard error is a terminal, 0 off, 1 on.
    int progress = -1;
    // Per-family log-likelihood contributions, written when not empty.
    std::string per_family_path;
    // The null model's estimates and standard errors at the first position,
    // written when not empty; with no_null_summary not formed at all.
    std::string null_summary_path;
    bool no_null_summary = false;
    // The four paths, as given.
    std::string info_path;
    std::string mibd_path;
    std::string trans_path;
    std::string lrt_path;
};

// Reads argv into options. bad: error holds the one line for standard error
// (without the program name), or is empty when fewer than four paths were
// given and the usage line is the message; help and version: print them with
// finish_command_line(scan_program(), ...).
CommandParse parse_scan_options(int argc, const char* const* argv, ScanOptions* options, std::string& error);

// The scan's table of options, for its help and its messages.
const ProgramSpec& scan_program();
