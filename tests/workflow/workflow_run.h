// Test support for the Snakemake workflow: running it on the bundled example
// config, and reading the tables it writes.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/process.h"

// True when snakemake is on the PATH; the workflow tests skip otherwise.
bool snakemake_available();

// The command line that runs the example config in folder dir with the
// programs of this build and further config entries such as
// "replicates=4", followed by extra arguments.
std::vector<std::string> example_command(const std::string& dir, const std::vector<std::string>& extra,
                                         const std::vector<std::string>& config = {});

// Every file under dir/results and dir/example_data with its bytes, keyed by
// the path relative to dir; logs (which hold run times) left out.
std::map<std::string, std::string> result_files(const std::string& dir);

// The lines of a text file split at tabs or blanks, comment lines included.
std::vector<std::vector<std::string>> table_rows(const std::string& text);

// Traits and chromosome labels of the example config.
extern const std::vector<std::string> kExampleTraits;
extern const std::vector<std::string> kExampleLabels;
constexpr int kExampleReplicates = 20;
