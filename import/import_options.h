// tvcimport's command line: options before the output folder, "--" ends them.
#pragma once

#include <string>
#include <vector>

#include "ibd/engine_options.h"
#include "io/command_line.h"

struct ImportOptions {
    std::string ped_path;
    std::string dat_path;
    std::string ibd_path;
    std::string map_path;  // empty: MARKER is the position in cM
    std::string trait;
    std::vector<std::string> covariates;
    // Tokens that mark a missing trait or covariate value: the usual codes of
    // linkage packages, then those of --missing, each once.
    std::vector<std::string> missing;
    int label = 1;
    bool label_given = false;
    bool all_chromosomes = false;  // --chromosome all: a data set per chromosome of the map
    // Without --ibd: the IBD engine's options, as tvcibd takes them (the
    // chromosome is set for each run).
    IbdEngineOptions engine;
    std::string folder;
};

// Reads argv into options; bad: error holds the line for standard error
// (without the program name); help and version: print them with
// finish_command_line(import_program(), ...).
CommandParse parse_import_options(int argc, const char* const* argv, ImportOptions* options, std::string& error);

// tvcimport's table of options, for its help and its messages.
const ProgramSpec& import_program();
