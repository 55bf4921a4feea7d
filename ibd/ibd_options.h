// tvcibd's command line: options before the output file, "--" ends them.
#pragma once

#include <string>

struct IbdCommand {
    std::string ped_path;
    std::string dat_path;
    std::string map_path;
    std::string freq_path;      // empty: frequencies counted from the data
    std::string chromosome;     // empty: the only one the map holds
    bool founder_frequencies = false;
    double grid = 0.0;          // 0: markers only
    int max_bits = 20;
    bool wipe_inconsistent = false;
    int threads = 0;            // 0: the cores the process may use
    std::string output;
};

enum class IbdParse { ok, help, bad };

// Reads argv into command; bad: error holds the line for standard error
// (without the program name).
IbdParse parse_ibd_options(int argc, const char* const* argv, IbdCommand* command, std::string& error);

const char* ibd_usage();
