// tvcreport's command line: options before the paths, "--" ends them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "io/command_line.h"

struct ReportOptions {
    // Map files, together placing every position; none: no cM.
    std::vector<std::string> map_paths;
    // (LRT file, transformation file) of each scan, in the order given.
    std::vector<std::pair<std::string, std::string>> scans;
    // Output names: PREFIX.tsv, PREFIX.lod.png, ...
    std::string prefix;
    // Null replicates' largest LRTs per label; empty: no genome-wide values.
    std::string null_maxima_path;
    // tvcscan's per-family files of the scans (one per scan, or one for
    // several); none: no per-family report.
    std::vector<std::string> per_family_paths;
    // Also PREFIX.html, the whole report on one page.
    bool html = false;
    // The trait's name for titles and a TRAIT column; empty: from the names
    // files, or not named.
    std::string trait;
    // Files of names that tvcimport writes beside a data set (names.tsv).
    std::vector<std::string> names_paths;
    // The identifier file of the data set (ids.tsv): families by their
    // pedigree identifiers.
    std::string ids_path;
    // tvcscan's summary of the null model, shown on the page; empty: none.
    std::string null_summary_path;
    // The support interval: where the LOD is at least the peak's less this.
    double support_drop = 1.0;
    // The mibd files of the scans: every position they list must be in the
    // scans. None: the positions are counted, not checked.
    std::vector<std::string> mibd_paths;
};

// Reads argv into options. bad: error holds the one line for standard error
// (without the program name); help and version: print them with
// finish_command_line(report_program(), ...).
CommandParse parse_report_options(int argc, const char* const* argv, ReportOptions* options, std::string& error);

// tvcreport's table of options, and the help it gives.
const ProgramSpec& report_program();
std::string report_usage();
