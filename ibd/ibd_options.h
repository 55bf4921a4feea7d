// tvcibd's command line: options before the output file, "--" ends them.
#pragma once

#include <string>

#include "ibd/engine_options.h"
#include "io/command_line.h"

struct IbdCommand {
    std::string ped_path;
    std::string dat_path;
    std::string map_path;
    // sources.chromosome empty: the only one the map holds.
    IbdEngineOptions engine;
    std::string output;
};

// Reads argv into command; bad: error holds the line for standard error
// (without the program name); help and version: print them with
// finish_command_line(ibd_program(), ...).
CommandParse parse_ibd_options(int argc, const char* const* argv, IbdCommand* command, std::string& error);

// tvcibd's table of options, for its help and its messages.
const ProgramSpec& ibd_program();
