// The IBD engine's options as a command line gives them: their entries in a
// program's table of options and the one check of their values, so that
// every program that runs the engine takes them alike.
#pragma once

#include <string>
#include <vector>

#include "ibd/ibd_engine.h"
#include "ibd/ibd_setup.h"
#include "io/command_line.h"

// Where the positions and frequencies come from and how the run goes.
struct IbdEngineOptions {
    IbdSources sources;
    IbdOptions options{.threads = 0};  // threads 0: the cores the process may use
};

// The options' ids in a program's table, apart from any program's own.
enum IbdEngineOption {
    ibd_grid_option = 1000,
    ibd_freq_option,
    ibd_founder_frequencies_option,
    ibd_max_bits_option,
    ibd_wipe_inconsistent_option,
    ibd_threads_option,
};

// The entries for a program's table, in the order of the help.
std::vector<OptionSpec> ibd_engine_option_specs();

bool is_ibd_engine_option(int id);

// Checks the value of an engine option given on the command line and stores
// it into *engine; false with the line for the user in error.
bool set_ibd_engine_option(const GivenOption& given, IbdEngineOptions* engine, std::string& error);

// What the options given say together: false with the line for the user in
// error when they disagree.
bool check_ibd_engine_options(const IbdEngineOptions& engine, std::string& error);
